// The real program on a pseudo-terminal that this test also holds open, as the shell
// the program was started from does. The program asks an xterm what it can do; an
// answer that arrives after the program has handed the terminal back would be echoed
// by the terminal and read by the shell as typing. Here the candidate leaves at once
// with Esc and the answers come late or never.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "keys.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = CSTEST;
const std::string kMaterial = MATERIAL_DIR;
constexpr const char* kXtermAnswers = "\x1b[?69;2$y\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

class HeldTerminal {
public:
    HeldTerminal() {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        pid_ = fork();
        if (pid_ == 0) run_program();
    }
    ~HeldTerminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    HeldTerminal(const HeldTerminal&) = delete;
    HeldTerminal& operator=(const HeldTerminal&) = delete;

    bool started() const { return pid_ > 0; }

    void send(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Reads what the terminal shows until `text` has come or `ms` have passed.
    bool shows_within(const std::string& text, int ms) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (shown_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            read_for(static_cast<int>(left));
        }
        return true;
    }

    // The program's exit status, once it has ended within `ms`.
    std::optional<int> ended_within(int ms) {
        for (const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < deadline;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            read_for(10);
        }
        return std::nullopt;
    }

    // What the terminal has shown so far, after `ms` more of it.
    const std::string& shown_after(int ms) {
        for (const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < deadline;)
            read_for(10);
        return shown_;
    }

private:
    [[noreturn]] void run_program() {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; ++fd) dup2(slave_, fd);
        close(master_);
        close(slave_);
        if (chdir(kMaterial.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("ESCDELAY");
        execl(kProgram.c_str(), kProgram.c_str(), "--no-record", static_cast<char*>(nullptr));
        _exit(127);
    }

    void read_for(int ms) {
        pollfd in{master_, POLLIN, 0};
        if (poll(&in, 1, ms) <= 0) return;
        char bytes[4096];
        const ssize_t n = read(master_, bytes, sizeof bytes);
        if (n > 0) shown_.append(bytes, static_cast<std::size_t>(n));
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    std::string shown_;
};

// Esc on the first screen, before the terminal has answered: the answers that come
// a little later are read by the program, not echoed for the shell; a terminal that
// never answers keeps the program waiting only a moment.
TEST(LateAnswers, AreTakenInBeforeTheTerminalIsHandedBack) {
    struct Case {
        const char* what;
        bool answers;
    };
    for (const Case& c : {Case{"answers 150 ms after Esc", true}, Case{"never answers", false}}) {
        SCOPED_TRACE(c.what);
        HeldTerminal terminal;
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.shows_within(console::KeyDecoder::attributes_query, 10000)) << "the terminal was not asked";
        ASSERT_TRUE(terminal.shows_within("Желаем успеха!", 10000));
        terminal.send("\x1b");
        std::this_thread::sleep_for(150ms);
        if (c.answers) terminal.send(kXtermAnswers);
        const std::optional<int> status = terminal.ended_within(5000);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        const std::string& shown = terminal.shown_after(100);
        EXPECT_EQ(shown.find("[?69;2$y"), std::string::npos) << "the margins answer was left to the shell";
        EXPECT_EQ(shown.find("[?64;"), std::string::npos) << "the device report was left to the shell";
    }
}

}  // namespace
