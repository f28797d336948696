/*
 * Runs a child process on a pseudo-terminal and drives it through master_, the end that the caller
 * keeps. send() and read_until_quiet() carry bytes each way; ends_within(), hang_up() and
 * kill_outright() reap the process, store its status and set pid_ to -1, so they need one not yet
 * reaped. The destructor kills and reaps a process that is still there.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

Pty::Pty(const std::function<void()>& child, int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        child();
        _exit(127);
    }
    // Non-blocking, so that the draining loop in ends_within() stops when nothing is left to read
    // instead of waiting for more.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    if (pid_ > 0) {  // never -1: that would signal every process there is
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

void Pty::send(const std::string& bytes) const {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot send keys to the pseudo-terminal");
}

Pty::Output Pty::read_until_quiet(int first_byte_ms, int quiet_ms) const {
    Output out;
    // Only the first wait is first_byte_ms long; after each read the silence is timed afresh. With
    // 1000 and 50, output ends at the first gap of 50 ms.
    for (int wait_ms = first_byte_ms;;) {
        pollfd in{master_, POLLIN, 0};
        if (poll(&in, 1, wait_ms) <= 0) return out;
        char buffer[8192];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        // Reading also fails once the process has closed its side, and what came before is
        // returned.
        if (n <= 0) return out;
        out.last = std::chrono::steady_clock::now();
        if (out.bytes.empty()) out.first = out.last;
        out.bytes.append(buffer, static_cast<std::size_t>(n));
        wait_ms = quiet_ms;
    }
}

namespace {

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

}  // namespace

bool Pty::ends_within(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        int wait_status = 0;
        // WNOHANG returns 0 while the process runs, so the loop can go on draining its output
        // between checks, about 5 ms apart.
        if (waitpid(pid_, &wait_status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = status_of(wait_status);
            return true;
        }
        char buffer[4096];
        while (read(master_, buffer, sizeof buffer) > 0) {
        }
        usleep(5000);
    }
    return false;
}

void run_program_in(const std::string& program, const std::string& folder, const std::string& term,
                    const std::vector<std::string>& args) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("TERM", term.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("NO_COLOR");
    unsetenv("ESCDELAY");
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // The child must not return into the test's own code, so a failed execv ends it here.
    _exit(127);
}

void Pty::resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error("the terminal's size cannot be set");
}

int Pty::wait_for_end() {
    int wait_status = 0;
    waitpid(pid_, &wait_status, 0);
    pid_ = -1;
    status_ = status_of(wait_status);
    return status_;
}

int Pty::hang_up() {
    close(master_);
    // Marks the descriptor as closed; the destructor would otherwise close its number again, which
    // might by then belong to another file.
    master_ = -1;
    return wait_for_end();
}

int Pty::kill_outright() {
    kill(pid_, SIGKILL);
    return wait_for_end();
}

}  // namespace testing_support
