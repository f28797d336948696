// The console on the user's terminal: raw mode, the renderer, key decoding with the
// escape delay, resizes, and handing the terminal back at every end.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "backend.h"
#include "cp866.h"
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

// The signals that end the program by default and those of a crash.
// Every signal whose default action ends the program hands the terminal back first:
// those that come from outside (and the real-time ones, below), and those of a crash.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

template <typename Act>
void for_each_ending_signal(Act act) {
    for (int sig : kEndingSignals) act(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) act(sig);
}

// What the signal handlers may touch: plain data, written before they are installed.
struct SignalShared {
    // The hand-back: the terminal's own settings, and the bytes that undo ours.
    termios saved{};
    char sequence[256] = {};
    std::size_t length = 0;
    volatile sig_atomic_t active = 0;
    // A handler wakes the key wait through this pipe, after marking what happened.
    int wake_pipe[2] = {-1, -1};
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
};
SignalShared signals;

// Everything else the terminal console keeps, from its opening to the end.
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

// Writes all of `bytes`, retrying after interruptions and waiting out a terminal set
// non-blocking by someone else; false at any other error. Async-signal-safe.
bool write_raw(const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(kOut, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{kOut, POLLOUT, 0};
            poll(&out, 1, -1);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

// Async-signal-safe, and safe to call any number of times. A handler runs it with every
// signal held; outside one, hand_back holds them.
void restore_terminal() {
    if (!signals.active) return;
    signals.active = 0;
    write_raw(signals.sequence, signals.length);
    tcsetattr(kIn, TCSADRAIN, &signals.saved);
}

// Holds the ending and stopping signals while it lives, so that their handlers never
// find the hand-back half done.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for_each_ending_signal([&](int sig) { sigaddset(&held, sig); });
        sigaddset(&held, SIGTSTP);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// A signal that came halfway through would find the hand-back marked done and end the
// program with the terminal still raw.
void hand_back() {
    const EndingSignalsHeld held;
    restore_terminal();
}

// Dies by `sig` with its default action: at once outside a handler, and as soon as
// the handler returns inside one, where `sig` is held.
void die_by(int sig) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
}

void on_fatal_signal(int sig) {
    restore_terminal();
    die_by(sig);
}

void wake_up() {
    const int saved_errno = errno;
    const char byte = 0;
    ssize_t ignored = write(signals.wake_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved_errno;
}

void on_resize(int) {
    signals.resized = 1;
    wake_up();
}

void on_continue(int) {
    signals.continued = 1;
    wake_up();
}

// A stop hands the terminal back; the stop itself comes when the handler returns. The
// kernel drops it in a process group without job control (an orphaned one): then no
// SIGCONT follows, so the terminal is taken back as soon as the program runs on.
void on_stop(int) {
    const int saved_errno = errno;
    restore_terminal();
    die_by(SIGTSTP);
    on_continue(SIGCONT);
    errno = saved_errno;
}

void install(int sig, void (*handler)(int), bool keep_if_ignored) {
    struct sigaction action {}, previous{};
    sigaction(sig, nullptr, &previous);
    if (keep_if_ignored && previous.sa_handler == SIG_IGN) return;
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(sig, &action, nullptr);
}

// A crash from a stack overflow has no stack left for its handler: it gets one of its
// own, unless someone (a sanitizer, say) has already set one up.
void provide_signal_stack() {
    static std::array<char, 64 * 1024> memory;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    stack_t own{};
    own.ss_sp = memory.data();
    own.ss_size = memory.size();
    sigaltstack(&own, nullptr);
}

void install_signal_handlers() {
    provide_signal_stack();
    // One inherited as ignored stays ignored; a crash cannot be ignored.
    for_each_ending_signal([](int sig) { install(sig, on_fatal_signal, true); });
    for (int sig : kCrashSignals) install(sig, on_fatal_signal, false);
    install(SIGWINCH, on_resize, false);
    install(SIGTSTP, on_stop, true);
    install(SIGCONT, on_continue, false);
}

bool names_utf8(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

// The character set the locale's name states ("ru_RU.KOI8-R" gives "KOI8-R"), or
// nothing when the name states none. Read from the name first, since a statically
// linked program cannot load the locale itself.
std::string named_codeset() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* name = std::getenv(variable);
        if (name == nullptr || *name == 0) continue;
        const char* dot = std::strchr(name, '.');
        if (dot == nullptr) return {};
        const char* end = std::strchr(dot, '@');
        return end ? std::string(dot + 1, end) : std::string(dot + 1);
    }
    return {};
}

// The character set of the user's locale, read without changing the program's own.
// In the C locale (and when the user's cannot be loaded) the terminal is taken to
// speak UTF-8, as nearly all do.
std::string locale_codeset() {
    std::string codeset = named_codeset();
    if (codeset.empty()) {
        const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (user == static_cast<locale_t>(0)) return "UTF-8";
        codeset = nl_langinfo_l(CODESET, user);
        freelocale(user);
    }
    return names_utf8(codeset.c_str()) || codeset == "ANSI_X3.4-1968" ? "UTF-8" : codeset;
}

// UTF-8 text as the terminal shows it: each character through the cell glyphs.
std::string in_glyphs(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t used = cp866::decode_utf8(text.data() + i, text.size() - i, cp);
        i += used ? used : text.size() - i;
        const int byte = cp < 0x20 ? -1 : cp866::byte_of(cp);
        out += tty.glyphs[static_cast<std::size_t>(byte < 0 ? '?' : byte)];
    }
    return out;
}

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

void append_restore(const std::string& part) {
    const std::size_t room = sizeof signals.sequence - signals.length;
    const std::size_t n = part.size() < room ? part.size() : room;
    std::memcpy(signals.sequence + signals.length, part.data(), n);
    signals.length += n;
}

void set_restore_sequence() {
    const EndingSignalsHeld held;
    signals.length = 0;
    append_restore(tty.restore_before_region);
    if (tty.scroll_region) append_restore(tty.scroll_region(0, tty.rows - 1));
    append_restore(tty.restore_after_region);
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
    hand_back();
    std::_Exit(kLostTerminalStatus);
}

void write_all(const std::string& bytes) {
    if (!write_raw(bytes.data(), bytes.size())) hang_up();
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

// Marked active first: a signal that comes in between finds something to restore.
void enter_raw_mode() {
    signals.active = 1;
    tcsetattr(kIn, TCSADRAIN, &tty.raw_mode);
    write_all(tty.start_sequence);
}

void handle_wake_up() {
    char drain[64];
    while (read(signals.wake_pipe[0], drain, sizeof drain) > 0) {
    }
    if (signals.continued) {
        signals.continued = 0;
        install(SIGTSTP, on_stop, false);
        enter_raw_mode();
        signals.resized = 1;  // the screen may have changed while stopped: draw it anew
    }
    if (signals.resized) {
        signals.resized = 0;
        query_size();
    }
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
    pollfd fds[2] = {{kIn, POLLIN, 0}, {signals.wake_pipe[0], POLLIN, 0}};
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
    if (signals.active && tty.shown) present(*tty.shown);
    hand_back();
}

}  // namespace

void open(const Screen& screen) {
    tty.glyphs = glyphs_for_charset(locale_codeset());
    if (!isatty(kIn) || !isatty(kOut)) fail_to_start("нужен терминал: ввод или вывод перенаправлен");
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == 0) fail_to_start("не задан тип терминала (переменная TERM)");
    TerminalDescription description;
    std::string error;
    if (!describe_terminal(term, description, error)) fail_to_start(error);
    if (tcgetattr(kIn, &signals.saved) != 0) fail_to_start("не удаётся настроить терминал");
    if (pipe2(signals.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) fail_to_start("не удаётся создать канал");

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

    tty.raw_mode = signals.saved;
    tty.raw_mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tty.raw_mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tty.raw_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tty.raw_mode.c_cflag = (tty.raw_mode.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    tty.raw_mode.c_cc[VMIN] = 1;
    tty.raw_mode.c_cc[VTIME] = 0;

    std::atexit(present_and_hand_back_at_exit);
    install_signal_handlers();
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
        hand_back();
        die_by(SIGINT);
    }
    return tty.decoder->has_key();
}

std::int64_t clock_seconds() {
    const std::time_t now = std::time(nullptr);
    return now == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(now);
}

void close(const Screen& screen) {
    if (signals.active) present(screen);
    hand_back();
}

void end(const Screen& screen, int status) {
    close(screen);
    std::exit(status);
}

}  // namespace console::terminal

const console::Backend console::terminal_backend = {
    terminal::open, terminal::read_key, terminal::key_waiting, terminal::clock_seconds, terminal::end, terminal::close,
};
