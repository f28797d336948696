// What a console backend provides: the real terminal, or a scripted one for tests.
// Exactly one backend is linked into a program.
#pragma once

#include <cstdint>

#include "codes.h"
#include "screen.h"

namespace console::backend {

// Called at the first use of the console, with the screen it will show; may end the
// program if it cannot run.
void open(const Screen& screen);
// Shows the screen and returns the next key event (see key::kEvent), waiting for one.
int read_key(const Screen& screen);
// Whether a key event waits, without waiting.
bool key_waiting(const Screen& screen);
std::int64_t clock_seconds();
[[noreturn]] void end(const Screen& screen, int status);
// Shows the screen a last time and hands the terminal back; end then only exits.
void close(const Screen& screen);

}  // namespace console::backend

namespace console {
// Puts the console back as it was before its first use: a fresh screen, no key
// pending. For harnesses that run the program more than once in one process.
void reset_console();

}  // namespace console::backend
