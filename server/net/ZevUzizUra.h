#pragma once
// The HTTP engine's text, date and URL utilities, one header for all of them.
// Each lives in a unit of its own; include the one you need:
//   TextHelpers.h   comparing, trimming and cutting byte strings; numbers
//   HeaderParams.h  header lines, "name=value" parameters, quoted strings
//   DateTime.h      the date-time value, clocks, local time and GMT
//   HttpDate.h      dates as HTTP headers write them
//   Url.h           request targets and percent-encoding
//   HtmlEscape.h    text put into HTML
//   MimeTypes.h     Content-Type by file extension
//
// The engine's classes live beside them: HeaderList.h (THeaderList and
// cookies), HttpRequest.h (THttpRequest), SynHttpServer.h (TSynHttpServer).

#include "server/net/DateTime.h"
#include "server/net/HeaderParams.h"
#include "server/net/HtmlEscape.h"
#include "server/net/HttpDate.h"
#include "server/net/MimeTypes.h"
#include "server/net/TextHelpers.h"
#include "server/net/Url.h"
#include "server/net/udebug.h"
