#include "platform/TcpSocket.h"
