// What a console backend provides: the real terminal, or a scripted one for tests
// and the proof sheet. A program starts on the one its console library names as the
// default, and may start the console afresh on another.
#pragma once

#include <cstdint>

#include "codes.h"
#include "screen.h"

namespace console {

struct Backend {
    // Called at the first use of the console, with the screen it will show; may end
    // the program if it cannot run.
    void (*open)(const Screen& screen);
    // Shows the screen and returns the next key event (see key::kEvent), waiting for one.
    int (*read_key)(const Screen& screen);
    // Whether a key event waits, without waiting.
    bool (*key_waiting)(const Screen& screen);
    std::int64_t (*clock_seconds)();
    // Ends the program with `status`; does not return.
    void (*end)(const Screen& screen, int status);
    // Shows the screen a last time and hands the terminal back; end then only exits.
    void (*close)(const Screen& screen);
};

extern const Backend terminal_backend;
extern const Backend headless_backend;

// The backend a program starts on: the terminal, or the script in a scripted build.
const Backend& default_backend();

// Puts the console back as it was before its first use, a fresh screen and no key
// pending, on `backend`: for running the test's pages more than once in one process.
void reset_console(const Backend& backend = default_backend());

}  // namespace console
