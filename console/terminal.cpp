// The console on the user's terminal: raw mode, the renderer, key decoding with the
// escape delay, resizes, and handing the terminal back at every end (held_terminal.h).
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "backend.h"
#include "held_terminal.h"
#include "keys.h"
#include "render.h"
#include "terminfo.h"

namespace console::terminal {
namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr int kDefaultEscapeDelayMs = 50;
constexpr int kMaxEscapeDelayMs = 10000;
// What a shell reports for a hang-up; also the status when the terminal is lost
// while the hang-up signal is ignored.
constexpr int kLostTerminalStatus = 128 + SIGHUP;

// Everything the terminal console keeps, from its opening to the end.
struct Terminal {
    std::optional<Renderer> renderer;
    std::optional<KeyDecoder> decoder;
    GlyphTable glyphs;
    termios raw_mode{};
    std::string start_sequence;  // keypad mode and a visible cursor
    std::string blank_screen;    // resets the colours and clears, for the size message
    // What hands the terminal back around the scroll region, which is set back to the
    // whole terminal of the size last known.
    std::string restore_before_region, restore_after_region;
    std::function<std::string(int, int)> scroll_region;
    // Kept between frames, so that a frame allocates nothing. Made before main, it
    // outlives the exit handler that draws the last frame.
    std::string frame_bytes;
    const Screen* shown = nullptr;
    int escape_delay_ms = kDefaultEscapeDelayMs;
    std::int64_t escape_deadline_ms = 0;  // when an unfinished sequence is given up
    int columns = kColumns, rows = kRows;
    bool size_message_shown = false;
};
Terminal tty;

// UTF-8 text as the terminal shows it: each character through the cell glyphs.
std::string in_glyphs(const std::string& text) { return console::in_glyphs(text, tty.glyphs); }

[[noreturn]] void fail_to_start(const std::string& why) {
    const std::string line = in_glyphs("cstest: " + why) + "\n";
    std::fputs(line.c_str(), stderr);
    std::exit(1);
}

int escape_delay_from_environment() {
    const char* value = std::getenv("ESCDELAY");
    if (value == nullptr || *value == 0) return kDefaultEscapeDelayMs;
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    return *end == 0 && ms >= 0 && ms <= kMaxEscapeDelayMs ? static_cast<int>(ms) : kDefaultEscapeDelayMs;
}

std::int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void set_restore_sequence() {
    held_terminal::set_hand_back(tty.restore_before_region +
                                 (tty.scroll_region ? tty.scroll_region(0, tty.rows - 1) : std::string()) +
                                 tty.restore_after_region);
}

void query_size() {
    winsize size{};
    if (ioctl(kOut, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        tty.columns = size.ws_col;
        tty.rows = size.ws_row;
    }
    tty.renderer->resize(tty.columns, tty.rows);
    tty.size_message_shown = false;
    set_restore_sequence();
}

// The terminal is gone: hand back what still reaches it and end, never to spin on a
// dead descriptor. _Exit, as this may run inside an atexit handler.
[[noreturn]] void hang_up() {
    held_terminal::hand_back();
    std::_Exit(kLostTerminalStatus);
}

void write_all(const std::string& bytes) {
    if (!held_terminal::write_raw(bytes.data(), bytes.size())) hang_up();
}

bool large_enough() { return tty.columns >= kColumns && tty.rows >= kRows; }

std::string size_message() {
    char text[160];
    std::snprintf(text, sizeof text, "Нужно окно не меньше %dx%d, сейчас %dx%d. Esc - выход.", kColumns, kRows,
                  tty.columns, tty.rows);
    return in_glyphs(text);
}

void present(const Screen& screen) {
    std::string& out = tty.frame_bytes;
    out.clear();
    if (large_enough()) {
        tty.renderer->present(screen, out);
    } else if (!tty.size_message_shown) {
        out = tty.blank_screen + size_message();
        tty.size_message_shown = true;
        tty.renderer->invalidate();
    }
    if (!out.empty()) write_all(out);
}

void enter_raw_mode() {
    if (!held_terminal::enter(tty.raw_mode, tty.start_sequence)) hang_up();
}

void handle_wake_up() {
    const held_terminal::Woken woken = held_terminal::woken();
    if (woken.continued) enter_raw_mode();
    // The screen may have changed while stopped: it is drawn anew.
    if (woken.resized || woken.continued) query_size();
}

void read_terminal() {
    char bytes[256];
    const ssize_t n = read(kIn, bytes, sizeof bytes);
    if (n > 0) {
        tty.decoder->feed(bytes, static_cast<std::size_t>(n));
        if (tty.decoder->waiting_for_more()) tty.escape_deadline_ms = monotonic_ms() + tty.escape_delay_ms;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        hang_up();  // end of file or an error: the terminal is gone
    }
}

// Waits up to `timeout_ms` (-1: without limit) for input or a signal, and takes in
// what came. An interrupted wait simply returns; the caller waits again.
void wait_for_input(int timeout_ms) {
    pollfd fds[2] = {{kIn, POLLIN, 0}, {held_terminal::wake_fd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) hang_up();
    if (ready <= 0) return;
    if (fds[1].revents & POLLIN) handle_wake_up();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) read_terminal();
}

// The rest of the escape delay while a sequence is unfinished; -1 when none is.
int escape_wait_ms() {
    if (!tty.decoder->waiting_for_more()) return -1;
    const std::int64_t left = tty.escape_deadline_ms - monotonic_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A window too small takes no key but Esc.
void drop_keys_while_too_small() {
    while (!large_enough() && tty.decoder->has_key() && tty.decoder->peek() != key::kEsc) tty.decoder->pop();
}

void take_input(int timeout_ms) {
    wait_for_input(timeout_ms);
    if (escape_wait_ms() == 0) tty.decoder->timeout();
    drop_keys_while_too_small();
}

// A program that returns from main leaves its last screen shown and the terminal back.
void present_and_hand_back_at_exit() {
    if (held_terminal::held() && tty.shown) present(*tty.shown);
    held_terminal::hand_back();
}

}  // namespace

void open(const Screen& screen) {
    tty.glyphs = glyphs_for_charset(held_terminal::locale_codeset());
    if (!isatty(kIn) || !isatty(kOut)) fail_to_start("нужен терминал: ввод или вывод перенаправлен");
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == 0) fail_to_start("не задан тип терминала (переменная TERM)");
    TerminalDescription description;
    std::string error;
    if (!describe_terminal(term, description, error)) fail_to_start(error);
    if (const std::string why = held_terminal::save(); !why.empty()) fail_to_start(why);

    tty.shown = &screen;
    const char* no_color = std::getenv("NO_COLOR");
    tty.renderer.emplace(description.caps, tty.glyphs, no_color == nullptr || *no_color == 0);
    tty.decoder.emplace(description.keys);
    tty.escape_delay_ms = escape_delay_from_environment();
    tty.blank_screen = description.caps.sgr0 + description.caps.clear;
    tty.start_sequence = description.keypad_on + description.show_cursor;

    // A signal may cut a frame short inside a control sequence, which CAN ends so that
    // what follows is read as meant, or while a scroll region is set. Nothing is
    // cleared: the last screen stays, and the shell's prompt comes below it.
    tty.restore_before_region.assign(1, '\x18');  // CAN
    tty.scroll_region = description.caps.csr;
    tty.restore_after_region = description.caps.sgr0 + description.show_cursor + description.keypad_off +
                           description.caps.cup(kRows - 1, 0) + "\r\n";
    set_restore_sequence();

    tty.raw_mode = held_terminal::raw_settings();

    std::atexit(present_and_hand_back_at_exit);
    held_terminal::install_signal_handlers();
    enter_raw_mode();
    query_size();
}

int read_key(const Screen& screen) {
    drop_keys_while_too_small();  // the window may have shrunk since these were typed
    while (!tty.decoder->has_key()) {
        present(screen);
        take_input(escape_wait_ms());
    }
    return tty.decoder->pop();
}

bool key_waiting(const Screen&) {
    take_input(0);
    if (tty.decoder->has_key() && tty.decoder->peek() == key::kCtrlC) {  // Ctrl-C met here ends the program
        held_terminal::hand_back();
        held_terminal::die_by(SIGINT);
    }
    return tty.decoder->has_key();
}

std::int64_t clock_seconds() {
    const std::time_t now = std::time(nullptr);
    return now == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(now);
}

void close(const Screen& screen) {
    if (held_terminal::held()) present(screen);
    held_terminal::hand_back();
}

void end(const Screen& screen, int status) {
    close(screen);
    std::exit(status);
}

}  // namespace console::terminal

const console::Backend console::terminal_backend = {
    terminal::open, terminal::read_key, terminal::key_waiting, terminal::clock_seconds, terminal::end, terminal::close,
};
