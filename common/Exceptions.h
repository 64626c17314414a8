#pragma once
// Typed errors: the base class and the macro live with the lowest floor that
// raises them, so that the floors above share one kind of error.

#include "platform/Errors.h"
