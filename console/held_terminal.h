// The user's terminal held in raw mode and handed back at every end: a return from
// main or exit, every signal whose default action ends the program (a crash among
// them), and a stop, after which it is taken again. Shared by the test's console and
// the examiner's live view (cstest status --watch), each of which draws on it in its
// own way.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace console::held_terminal {

// Writes all of `bytes` on standard output, retrying after interruptions and waiting
// out a terminal set non-blocking by someone else; false at any other error.
// Async-signal-safe.
bool write_raw(const char* bytes, std::size_t length);

// Saves the settings of the terminal on standard input and makes the pipe through which
// a signal wakes a wait (wake_fd); what could not be had, in Russian, or empty.
std::string save();
// The saved settings in raw mode: no echo, no line editing, no signals from keys, each
// byte as it comes.
termios raw_settings();
// The bytes that undo what the program sets on the terminal, written before its
// settings are put back at every end; at most 255 bytes are kept.
void set_hand_back(const std::string& bytes);
// Installs the handlers that hand the terminal back (once, before the first enter).
void install_signal_handlers();
// Puts the terminal in `raw` settings and writes `start`: from then on, every end hands
// it back. False if the terminal is gone.
bool enter(const termios& raw, const std::string& start);
// Whether the terminal is held (entered and not yet handed back).
bool held();
// Hands the terminal back, once however often it is called.
void hand_back();
// Dies by `sig` with its default action: at once outside a handler, and as soon as the
// handler returns inside one, where `sig` is held.
void die_by(int sig);

// Readable when a signal has something to say: the window's size changed, or the
// program went on after a stop.
int wake_fd();
struct Woken {
    bool resized = false;
    bool continued = false;  // the terminal is no longer held: enter it again
};
// What the signals said since the last call; the pipe drained.
Woken woken();

// The character set of the user's locale, read without changing the program's own
// ("UTF-8" in the C locale, and where the user's cannot be loaded).
std::string locale_codeset();

}  // namespace console::held_terminal
