// The terminal's hand-back: what the signal handlers may touch is plain data written
// before they are installed, and the hand-back is done once, with the ending signals
// held, so that no handler finds it half done.
#include "held_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace console::held_terminal {
namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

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

}  // namespace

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

std::string save() {
    if (tcgetattr(kIn, &signals.saved) != 0) return "не удаётся настроить терминал";
    if (pipe2(signals.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return "не удаётся создать канал";
    return {};
}

termios raw_settings() {
    termios raw = signals.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

void set_hand_back(const std::string& bytes) {
    const EndingSignalsHeld held;
    signals.length = bytes.size() < sizeof signals.sequence ? bytes.size() : sizeof signals.sequence;
    std::memcpy(signals.sequence, bytes.data(), signals.length);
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

// Marked active first: a signal that comes in between finds something to restore.
bool enter(const termios& raw, const std::string& start) {
    signals.active = 1;
    tcsetattr(kIn, TCSADRAIN, &raw);
    return write_raw(start.data(), start.size());
}

bool held() { return signals.active != 0; }

// A signal that came halfway through would find the hand-back marked done and end the
// program with the terminal still raw.
void hand_back() {
    const EndingSignalsHeld held;
    restore_terminal();
}

void die_by(int sig) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
}

int wake_fd() { return signals.wake_pipe[0]; }

Woken woken() {
    char drain[64];
    while (read(signals.wake_pipe[0], drain, sizeof drain) > 0) {
    }
    Woken what;
    if (signals.continued) {
        signals.continued = 0;
        install(SIGTSTP, on_stop, true);  // again after a stop, but never over an inherited ignore
        what.continued = true;
    }
    if (signals.resized) {
        signals.resized = 0;
        what.resized = true;
    }
    return what;
}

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

}  // namespace console::held_terminal
