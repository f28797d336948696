// A process on a pseudo-terminal whose other end the caller holds, as a terminal does:
// what it writes is read back, keys are sent to it, and it is killed at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class Pty {
public:
    // Runs `child` (which must not return) in a new process on a pseudo-terminal of
    // that size; throws if there is none.
    explicit Pty(const std::function<void()>& child, int columns = 80, int rows = 25);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    pid_t pid() const { return pid_; }

    // Gives the terminal another size, as a window resized does: the process is told by
    // SIGWINCH.
    void resize(int columns, int rows) const;

    // Writes `bytes` as typed keys; throws if they do not all go.
    void send(const std::string& bytes) const;

    struct Output {
        std::string bytes;
        std::chrono::steady_clock::time_point first{}, last{};  // when the first and last bytes came
    };
    // What the process writes from now until the pseudo-terminal has stayed silent for
    // `quiet_ms` after a byte; nothing if no byte comes within `first_byte_ms`.
    Output read_until_quiet(int first_byte_ms, int quiet_ms) const;

    // True if the process ends by itself within `ms`; what it writes meanwhile is read
    // and dropped, so that it never waits on a full pseudo-terminal.
    bool ends_within(int ms);

    // Closes the terminal's end, as a dropped link leaves it, and waits for the process.
    int hang_up();
    // Kills the process outright and waits for it.
    int kill_outright();
    // How the process ended: its exit status, or 128 + the signal; -1 while it runs.
    int status() const { return status_; }

private:
    int wait_for_end();

    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = -1;
};

// Becomes `program` with `args` in `folder` on a terminal of type `term` in a UTF-8
// locale, with neither NO_COLOR nor ESCDELAY set: the program as a candidate starts
// it, by default keeping no record. For a child of Pty.
[[noreturn]] void run_program_in(const std::string& program, const std::string& folder, const std::string& term,
                                 const std::vector<std::string>& args = {"--no-record"});

}  // namespace testing_support
