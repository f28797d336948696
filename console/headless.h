// A console without a terminal, for tests and fuzzing: keys come from a script, the
// clock from a list of readings, and every screen the program waits on can be dumped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screen.h"

namespace console::headless {

// The script-exhausted status: the program asked for a key the script did not have.
inline constexpr int kOutOfKeys = 99;

// A step of a key script past every key code (a plain code, or key::kEvent and one):
// where the program asks for its next key, it stops itself (SIGSTOP) until it is told
// to go on (SIGCONT), so that a test can act while the program waits at that screen.
inline constexpr int kPause = 0x200;

struct Script {
    std::vector<int> keys;             // key events: codes 0-255, or key::kEvent + code
    std::vector<std::int64_t> clock;   // successive readings; the last one repeats
    std::string dump_path;             // where frames are appended; empty for none
    std::function<void(int status)> on_end;  // must not return; by default the process exits
    std::function<void(const Screen& screen)> on_frame;  // each screen the program waits on
};

// Key script text: names Up Down PgUp PgDn Left Right Home End Enter Esc, decimal codes
// (65), extended codes (x75), each optionally repeated (PgDn*28), and Pause (kPause),
// separated by blanks.
bool parse_keys(const std::string& text, std::vector<int>& keys, std::string& error);

// Takes effect at the console's next first use (after reset_console, or at start).
// Without it the script comes from CONSOLE_KEYS, CONSOLE_CLOCK and CONSOLE_DUMP.
void configure(Script script);

}  // namespace console::headless
