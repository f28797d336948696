// The console on the user's terminal: raw mode, the renderer, key decoding with the
// escape delay, resizes, and handing the terminal back at every end.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "backend.h"
#include "cp866.h"
#include "keys.h"
#include "render.h"
#include "terminfo.h"

namespace console::backend {
namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr int kDefaultEscapeDelayMs = 50;

// What the signal handlers may touch: plain data, written before they are installed.
struct Restore {
    termios saved{};
    char sequence[256] = {};
    std::size_t length = 0;
    volatile sig_atomic_t active = 0;
};
Restore restore_state;

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

std::optional<Renderer> renderer;
std::optional<KeyDecoder> decoder;
GlyphTable glyphs;
termios raw_mode{};
int escape_delay_ms = kDefaultEscapeDelayMs;
int term_columns = kColumns, term_rows = kRows;
bool size_message_shown = false;
std::string blank_screen;  // resets the colours and clears, for the size message

// Async-signal-safe, and safe to call any number of times.
void restore_terminal() {
    if (!restore_state.active) return;
    restore_state.active = 0;
    ssize_t ignored = write(kOut, restore_state.sequence, restore_state.length);
    (void)ignored;
    tcsetattr(kIn, TCSADRAIN, &restore_state.saved);
}

void restore_at_exit() { restore_terminal(); }

void die_by(int sig) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
}

void on_fatal_signal(int sig) {
    restore_terminal();
    die_by(sig);  // delivered with the default action once this handler returns
}

void wake_up() {
    const char byte = 0;
    ssize_t ignored = write(wake_pipe[1], &byte, 1);
    (void)ignored;
}

void on_resize(int) {
    resized = 1;
    wake_up();
}

void on_stop(int) {
    const int saved_errno = errno;
    restore_terminal();
    die_by(SIGTSTP);
    errno = saved_errno;
}

void on_continue(int) {
    continued = 1;
    wake_up();
}

void install(int sig, void (*handler)(int), bool keep_if_ignored) {
    struct sigaction action {}, previous{};
    sigaction(sig, nullptr, &previous);
    if (keep_if_ignored && previous.sa_handler == SIG_IGN) return;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void install_signal_handlers() {
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) install(sig, on_fatal_signal, true);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) install(sig, on_fatal_signal, false);
    install(SIGWINCH, on_resize, false);
    install(SIGTSTP, on_stop, true);
    install(SIGCONT, on_continue, false);
}

[[noreturn]] void fail_to_start(const std::string& why) {
    std::fprintf(stderr, "cstest: %s\n", why.c_str());
    std::exit(1);
}

bool names_utf8(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

// A glyph the locale's character set lacks still shows as something of its shape.
std::string stand_in(char32_t cp) {
    if (cp >= 0x2500 && cp <= 0x257F) {
        if (cp == 0x2500 || cp == 0x2550) return "-";
        if (cp == 0x2502 || cp == 0x2551) return "|";
        return "+";
    }
    if (cp >= 0x2580 && cp <= 0x25A0) return "#";
    return "?";
}

// In the C locale the terminal is taken to speak UTF-8, as nearly all do; in any other
// non-UTF-8 locale each glyph is converted to its character set.
GlyphTable glyphs_for_locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    GlyphTable utf8 = utf8_glyphs();
    if (names_utf8(codeset) || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return utf8;
    iconv_t convert = iconv_open(codeset, "UTF-8");
    if (convert == reinterpret_cast<iconv_t>(-1)) return utf8;
    GlyphTable table;
    for (std::size_t b = 0; b < 256; ++b) {
        char in[8], out[16];
        std::strncpy(in, utf8[b].c_str(), sizeof in - 1);
        in[sizeof in - 1] = 0;
        char* in_ptr = in;
        char* out_ptr = out;
        std::size_t in_left = std::strlen(in), out_left = sizeof out;
        iconv(convert, nullptr, nullptr, nullptr, nullptr);
        const bool converted = iconv(convert, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
        table[b] = converted && out_ptr != out ? std::string(out, out_ptr) : stand_in(cp866::glyph(static_cast<std::uint8_t>(b)));
    }
    iconv_close(convert);
    return table;
}

int escape_delay_from_environment() {
    const char* value = std::getenv("ESCDELAY");
    if (value == nullptr || *value == 0) return kDefaultEscapeDelayMs;
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    return *end == 0 && ms >= 0 && ms <= 10000 ? static_cast<int>(ms) : kDefaultEscapeDelayMs;
}

void append_restore(const std::string& part) {
    const std::size_t room = sizeof restore_state.sequence - restore_state.length;
    const std::size_t n = part.size() < room ? part.size() : room;
    std::memcpy(restore_state.sequence + restore_state.length, part.data(), n);
    restore_state.length += n;
}

void query_size() {
    winsize size{};
    if (ioctl(kOut, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        term_columns = size.ws_col;
        term_rows = size.ws_row;
    }
    renderer->resize(term_columns, term_rows);
    size_message_shown = false;
}

[[noreturn]] void hang_up() {
    restore_terminal();
    die_by(SIGHUP);
    std::_Exit(128 + SIGHUP);
}

void write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(kOut, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{kOut, POLLOUT, 0};
            poll(&out, 1, -1);
        } else if (!(n < 0 && errno == EINTR)) {
            hang_up();
        }
    }
}

bool large_enough() { return term_columns >= kColumns && term_rows >= kRows; }

std::string size_message() {
    char text[160];
    std::snprintf(text, sizeof text, "Нужно окно не меньше %dx%d, сейчас %dx%d. Esc - выход.", kColumns, kRows,
                  term_columns, term_rows);
    std::string shown;
    for (std::size_t i = 0; text[i];) {
        char32_t cp = 0;
        const std::size_t used = cp866::decode_utf8(text + i, std::strlen(text + i), cp);
        i += used ? used : 1;
        const int byte = cp866::byte_of(cp);
        shown += glyphs[static_cast<std::size_t>(byte < 0 ? '?' : byte)];
    }
    return shown;
}

void present(const Screen& screen) {
    std::string out;
    if (large_enough()) {
        renderer->frame(screen, out);
    } else if (!size_message_shown) {
        out = blank_screen;
        out += size_message();
        size_message_shown = true;
        renderer->invalidate();
    }
    if (!out.empty()) write_all(out);
}

void enter_raw_mode() {
    tcsetattr(kIn, TCSADRAIN, &raw_mode);
    restore_state.active = 1;
}

void handle_wake_up() {
    char drain[64];
    while (read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
    if (continued) {
        continued = 0;
        install(SIGTSTP, on_stop, false);
        enter_raw_mode();
        resized = 1;
    }
    if (resized) {
        resized = 0;
        query_size();
    }
}

void read_terminal() {
    char bytes[256];
    const ssize_t n = read(kIn, bytes, sizeof bytes);
    if (n > 0) {
        decoder->feed(bytes, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        hang_up();  // the terminal is gone: never spin on a dead descriptor
    }
}

// Waits for input or a signal; `timeout_ms` -1 waits without limit. False on timeout.
bool wait_for_input(int timeout_ms) {
    pollfd fds[2] = {{kIn, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
        if (errno != EINTR) hang_up();
        return true;
    }
    if (ready == 0) return false;
    if (fds[1].revents & POLLIN) handle_wake_up();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) read_terminal();
    return true;
}

}  // namespace

void open(const Screen&) {
    if (!isatty(kIn) || !isatty(kOut)) fail_to_start("нужен терминал: ввод или вывод перенаправлен");
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == 0) fail_to_start("не задан тип терминала (переменная TERM)");
    TerminalDescription description;
    std::string error;
    if (!describe_terminal(term, description, error)) fail_to_start(error);
    if (tcgetattr(kIn, &restore_state.saved) != 0) fail_to_start("не удаётся настроить терминал");
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) fail_to_start("не удаётся создать канал");

    glyphs = glyphs_for_locale();
    const char* no_color = std::getenv("NO_COLOR");
    renderer.emplace(description.caps, glyphs, no_color == nullptr || *no_color == 0);
    decoder.emplace(description.keys);
    escape_delay_ms = escape_delay_from_environment();
    blank_screen = description.caps.sgr0 + description.caps.clear;

    append_restore(description.caps.sgr0);
    append_restore(description.show_cursor);
    append_restore(description.keypad_off);
    append_restore(description.caps.cup(kRows - 1, 0));
    append_restore("\r\n");

    raw_mode = restore_state.saved;
    raw_mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw_mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_mode.c_cflag = (raw_mode.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;

    std::atexit(restore_at_exit);
    install_signal_handlers();
    enter_raw_mode();
    write_all(description.keypad_on + description.show_cursor);
    query_size();
}

int read_key(const Screen& screen) {
    for (;;) {
        while (decoder->has_key()) {
            const int key = decoder->pop();
            if (large_enough() || key == 27) return key;  // a window too small takes only Esc
        }
        present(screen);
        if (!wait_for_input(decoder->waiting_for_more() ? escape_delay_ms : -1)) decoder->timeout();
    }
}

bool key_waiting(const Screen&) {
    pollfd in{kIn, POLLIN, 0};
    if (!decoder->has_key() && poll(&in, 1, 0) > 0) read_terminal();
    if (decoder->has_key() && decoder->peek() == 3) {  // Ctrl-C met here ends the program
        restore_terminal();
        die_by(SIGINT);
    }
    return decoder->has_key();
}

std::int64_t clock_seconds() {
    const std::time_t now = std::time(nullptr);
    return now == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(now);
}

void end(const Screen& screen, int status) {
    present(screen);
    restore_terminal();
    std::exit(status);
}

}  // namespace console::backend
