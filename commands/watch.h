// `cstest status --watch`: the room drawn on the user's terminal, the way top draws,
// anew every two seconds until q or Ctrl-C.
#pragma once

#include <string>

#include "request.h"

namespace commands {

// How often the room is read and drawn again, in milliseconds.
inline constexpr int kWatchEveryMs = 2000;

// Watches the room of the record `path`; the exit status. Refused with kUsageError
// where standard input or output is not a terminal.
int watch_room(const Request& request, const std::string& path);

}  // namespace commands
