// The real program in a real terminal: a tmux server of its own per session, one pane
// that runs the program through a small shell wrapper, and what a user would see and
// what the program leaves behind, read back through tmux.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program.h"

namespace terminal_test {

// How one cell is drawn, as tmux keeps it. Colours are terminal colour numbers, -1 the
// default.
struct Pen {
    int fg = -1, bg = -1;
    bool bold = false, reverse = false;
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct Launch {
    std::filesystem::path folder;              // the program's current directory
    std::map<std::string, std::string> env;    // set for the program; an empty value unsets
    int columns = 80, rows = 30;
    bool ignore_hangup = false;                // start with SIGHUP ignored, as nohup does
    bool job_control = false;                  // run it as a job of a job-control shell
    std::string stdin_from, stdout_to;         // redirections, when not the terminal
};

class Session {
public:
    // Starts a tmux server of its own and the program in its one pane.
    Session(const std::string& program, const Launch& launch);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The pane as text, one string per row, trailing blanks removed.
    std::vector<std::string> rows() const;
    // How each cell of the pane is drawn, row by row, up to each row's last glyph.
    std::vector<std::vector<Pen>> pens() const;
    // A tmux format, e.g. "#{cursor_x}", expanded for the pane.
    std::string format(const std::string& what) const;
    void send_keys(const std::vector<std::string>& keys) const;
    // Bytes sent to the program in one write.
    void send_bytes(const std::string& bytes) const;
    void resize(int columns, int rows) const;
    void kill_pane() const;
    // With job control: brings the stopped program back to the foreground, as fg does.
    void continue_job() const;

    // Polls `condition` until it holds or `limit` passes; false if it never held.
    static bool wait_for(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(5),
                         std::chrono::milliseconds interval = std::chrono::milliseconds(10));
    // Waits until the pane shows `text` somewhere.
    bool wait_for_text(const std::string& text) const;

    pid_t program_pid() const { return pid_; }
    bool program_running() const;
    // The program's exit status as its shell saw it (128 + N for signal N), once it ended.
    std::optional<int> status() const;
    bool wait_for_end() const;
    std::string errors() const;       // what the program wrote to standard error
    std::string pane_tty() const { return format("#{pane_tty}"); }

private:
    // A tmux command on this session's server; returns what it printed.
    std::string tmux(std::vector<std::string> args) const;
    std::vector<std::string> tmux_command(std::vector<std::string> args) const;

    std::string socket_;
    std::filesystem::path socket_path_;
    std::filesystem::path scratch_;
    pid_t pid_ = -1;
    pid_t pane_group_ = -1;  // the pane's first process leads the group of all it runs
};

using testing_support::read_file;
// `word` as one word for the shell, whatever it holds.
std::string quoted(const std::string& word);
// A shell command's exit status (-1 if it did not exit) and what it printed on both
// streams.
struct Command {
    int status = -1;
    std::string output;
};
Command run_shell(const std::string& command);
// What `stty -a` says of a terminal device.
std::string stty_settings(const std::string& tty);
// Whether a terminal device takes input a line at a time, read straight from the
// device: cheap enough to poll every millisecond.
bool line_mode(const std::string& tty);
// The CPU time a process has used so far, in seconds; negative if it is gone.
double cpu_seconds(pid_t pid);
// A process's state letter as /proc has it: 'T' stopped, 'Z' or 'X' gone.
char process_state(pid_t pid);

}  // namespace terminal_test
