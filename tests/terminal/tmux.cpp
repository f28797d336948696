/*
 * Runs a program in a private tmux server and reads back what it draws, how it ends and what it
 * leaves behind. The Session constructor writes shell scripts to a scratch folder, starts the
 * server on them and waits for the program's pid. After that, control takes two paths: keys, sizes
 * and screen contents go through tmux commands, while exit status, errors and the signal to
 * continue are files in the scratch folder, shared with the wrapper script. Process state and CPU
 * time come from /proc, without tmux.
 */
#include "tmux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace terminal_test {
namespace fs = std::filesystem;

// Single quotes make the shell take everything literally except a single quote, so each of those
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty word
// becomes '', which still counts as one argument.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Command run_shell(const std::string& command) {
    Command result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    // Read to the end before pclose, which closes the pipe: a command still writing would then get
    // SIGPIPE and its status would change.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace {

// Runs `argv` with no input and returns what it printed on standard output. A command
// that leaves a daemon behind (a tmux server) must not be read from: the daemon keeps
// the pipe open.
std::string run(const std::vector<std::string>& argv, bool read_output = true) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        // Without read_output the child has no copy of the pipe's write end left after the two
        // closes below, so a daemon it starts inherits none and the parent's read ends at once.
        dup2(read_output ? out[1] : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and the flush of stdio buffers copied from the parent,
        // which would otherwise run twice. The caller does not see the 127: a command that cannot
        // start looks like one that printed nothing.
        _exit(127);
    }
    // The parent's own write end must go first, or the read loop would never see the end of the
    // output.
    close(out[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return printed;
}

// Strips spaces and newlines only; a trailing tab stays. format() relies on this to drop the
// newline that tmux prints after a value.
std::string trimmed_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
    return s;
}

// Judges by the lead byte alone, without checking what follows: 0xE2, which starts "─", gives 3. A
// stray continuation byte gives 1, so the caller still moves forward.
std::size_t utf8_length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// One SGR sequence's parameters applied to `pen`.
void apply_sgr(const std::string& parameters, Pen& pen) {
    std::vector<int> p;
    std::istringstream in(parameters);
    for (std::string part; std::getline(in, part, ';');) p.push_back(part.empty() ? 0 : std::stoi(part));
    // ESC[m has no parameters and means reset, like ESC[0m; getline yields nothing for an empty
    // string, so the 0 is added here.
    if (p.empty()) p.push_back(0);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        // A 0 replaces the whole pen, and later codes in the same sequence build on the defaults:
        // 0;1;94 ends as bold with fg 94 - 90 + 8 = 12. Codes without a branch leave the pen as it
        // is.
        if (v == 0) pen = Pen{};
        else if (v == 1) pen.bold = true;
        else if (v == 22) pen.bold = false;
        else if (v == 7) pen.reverse = true;
        else if (v == 27) pen.reverse = false;
        else if (v >= 30 && v <= 37) pen.fg = v - 30;
        else if (v >= 90 && v <= 97) pen.fg = v - 90 + 8;
        else if (v == 39) pen.fg = -1;
        else if (v >= 40 && v <= 47) pen.bg = v - 40;
        else if (v >= 100 && v <= 107) pen.bg = v - 100 + 8;
        else if (v == 49) pen.bg = -1;
        else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            (v == 38 ? pen.fg : pen.bg) = p[i + 2];
            // Skips the 5 and the colour number, which would otherwise be read as codes
            // themselves: in 38;5;1 the 1 would turn bold on.
            i += 2;
        }
    }
}

// Together with the process id this gives each session its own socket name, also when several test
// processes run at once.
std::atomic<int> sessions{0};

}  // namespace

// The order matters: the scripts must be complete before new-session runs them, and the pid file
// must be filled before pid_ is read from it.
Session::Session(const std::string& program, const Launch& launch)
    : socket_("cstest-" + std::to_string(getpid()) + "-" + std::to_string(sessions++)) {
    char pattern[] = "/tmp/cstest-terminal-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    scratch_ = pattern;
    // With the status line off, the program gets the window's full height. The temporary stream
    // closes at the end of the statement, so the file is complete on disk before tmux reads it.
    std::ofstream(scratch_ / "tmux.conf") << "set -g status off\nset -g history-limit 100\n";

    // exec keeps the process id: the shell that writes $$ to the pid file becomes env, and env
    // becomes the program, so pid_ names the program itself.
    std::string command = "exec env";
    std::map<std::string, std::string> env = launch.env;
    // emplace leaves an existing key alone, so a TERM given in launch.env wins over this default.
    env.emplace("TERM", "tmux-256color");
    // Each session keeps its own record of attempts, in its scratch folder.
    env.emplace("XDG_STATE_HOME", (scratch_ / "state").string());
    for (const auto& [name, value] : env) command += value.empty() ? " -u " + name : " " + quoted(name + "=" + value);
    command += " " + quoted(program);
    if (!launch.stdin_from.empty()) command += " <" + quoted(launch.stdin_from);
    if (!launch.stdout_to.empty()) command += " >" + quoted(launch.stdout_to);
    command += " 2>" + quoted((scratch_ / "errors").string());
    std::ofstream(scratch_ / "program.sh") << "echo $$ > " << quoted((scratch_ / "pid").string()) << "\n"
                                           << command << "\n";

    // The wrapper outlives the program, so that what it left can be read. A hang-up
    // trapped here reaches the program with its default action; one ignored here is
    // ignored by the program too.
    const std::string status = quoted((scratch_ / "status").string());
    // A watchdog takes the pane down should this test process die before its destructor.
    std::ofstream(scratch_ / "run.sh") << "ulimit -c 0\n"
                                       << "exec 2>/dev/null\n"  // no shell's word on how the program died
                                       << "(while kill -0 " << getpid() << "; do sleep 1; done; kill -KILL 0) "
                                       << ">/dev/null </dev/null &\n"
                                       << "cd " << quoted(launch.folder.string()) << " || exit 127\n"
                                       << "trap " << (launch.ignore_hangup ? "''" : "':'") << " HUP\n"
                                       << (launch.job_control ? "set -m\n" : "")
                                       << "printf 'BEFORE\\n'\n"
                                       << "sh " << quoted((scratch_ / "program.sh").string()) << "\n"
                                       << "ended=$?\n"
                                       << "while [ $ended -eq " << 128 + SIGTSTP << " ]; do\n"  // stopped
                                       << "  while [ ! -e " << quoted((scratch_ / "continue").string())
                                       << " ]; do sleep 0.02; done\n"
                                       << "  rm " << quoted((scratch_ / "continue").string()) << "\n"
                                       << "  fg >/dev/null; ended=$?\n"
                                       << "done\n"
                                       << "echo $ended > " << status << ".new && mv " << status << ".new " << status
                                       << "\n"
                                       << "trap - HUP\n"
                                       << "printf 'AFTER\\n' && exec sleep 600\n";

    // Detached, the session has no terminal to take its size from, so -x and -y set it. This
    // command starts the server, hence no reading of its output.
    run(tmux_command({"new-session", "-d", "-s", "main", "-x", std::to_string(launch.columns), "-y",
                      std::to_string(launch.rows), "sh " + quoted((scratch_ / "run.sh").string())}),
        false);
    // Waits for content, not just for the file: the shell creates it before echo writes the
    // number.
    if (!wait_for([&] { return !read_file((scratch_ / "pid").string()).empty(); }))
        throw std::runtime_error("the program did not start");
    pid_ = static_cast<pid_t>(std::stol(read_file((scratch_ / "pid").string())));
    pane_group_ = static_cast<pid_t>(std::stol(format("#{pane_pid}")));
    // Fetched now because the destructor needs the path once the server can no longer be asked.
    socket_path_ = format("#{socket_path}");
}

// The server is told to quit while its socket still exists. The group check guards the kill: a
// group of 1 would make it kill(-1), which reaches every process the user may signal, and 0 would
// reach the test's own group. Removals take an error code so that the destructor does not throw.
Session::~Session() {
    tmux({"kill-server"});
    std::error_code ignored;
    fs::remove(socket_path_, ignored);  // tmux leaves its socket behind
    // The wrapper and whatever it still runs, should the hang-up have missed them.
    if (pane_group_ > 1) kill(-pane_group_, SIGKILL);
    fs::remove_all(scratch_, ignored);
}

std::vector<std::string> Session::tmux_command(std::vector<std::string> args) const {
    // A server of its own, whatever tmux the tests may run inside, reading UTF-8.
    const std::string config = (scratch_ / "tmux.conf").string();
    // -L leads each command to this session's server. tmux loads the -f file only when it starts a
    // server.
    args.insert(args.begin(), {"env", "-u", "TMUX", "LC_ALL=C.UTF-8", "tmux", "-L", socket_, "-f", config});
    return args;
}

std::string Session::tmux(std::vector<std::string> args) const { return run(tmux_command(std::move(args))); }

std::vector<std::string> Session::rows() const {
    std::vector<std::string> out;
    std::istringstream text(tmux({"capture-pane", "-p", "-t", "main"}));
    for (std::string line; std::getline(text, line);) out.push_back(trimmed_right(line));
    return out;
}

// Walks the captured text with one running pen: ESC[1m, "ab", newline, "c" gives a row of two bold
// pens and a row of one. Empty rows at the end are dropped, including the one opened by the last
// newline.
std::vector<std::vector<Pen>> Session::pens() const {
    std::vector<std::vector<Pen>> out;
    // -e adds the SGR sequences, and -N keeps trailing spaces, so coloured blanks count as cells.
    const std::string text = tmux({"capture-pane", "-p", "-e", "-N", "-t", "main"});
    Pen pen;  // tmux writes only the changes, across line ends too
    out.emplace_back();
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            out.emplace_back();
            ++i;
        } else if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // Finds the byte that ends the sequence. Only 'm' changes the pen; other sequences are
            // skipped whole, and an unfinished one ends the walk.
            const std::size_t end = text.find_first_not_of("0123456789;", i + 2);
            if (end != std::string::npos && text[end] == 'm') apply_sgr(text.substr(i + 2, end - i - 2), pen);
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            out.back().push_back(pen);
            i += utf8_length(static_cast<unsigned char>(text[i]));
        }
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::string Session::format(const std::string& what) const {
    return trimmed_right(tmux({"display-message", "-p", "-t", "main", what}));
}

void Session::send_keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"send-keys", "-t", "main"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
}

// Passes each byte as two hex digits, so tmux does not read it as a key name: 0xC3 becomes "c3".
// The loop variable must be unsigned, since a negative char would print as ffffffc3 and be cut to
// "ff".
void Session::send_bytes(const std::string& bytes) const {
    std::vector<std::string> args = {"send-keys", "-t", "main", "-H"};
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        args.emplace_back(hex);
    }
    tmux(args);
}

void Session::resize(int columns, int rows) const {
    tmux({"resize-window", "-t", "main", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

void Session::kill_pane() const { tmux({"kill-pane", "-t", "main"}); }

// The wrapper polls for this file and removes it before fg, so one call serves one stop. Called
// early, it lets the next stop continue at once.
void Session::continue_job() const { std::ofstream(scratch_ / "continue") << "\n"; }

// The condition is tested before the clock, so it runs at least once even with a zero limit, and
// once more after the last sleep.
bool Session::wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                       std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

// Searches row by row, so text that wraps onto a second row is not found.
bool Session::wait_for_text(const std::string& text) const {
    return wait_for([&] {
        for (const std::string& row : rows())
            if (row.find(text) != std::string::npos) return true;
        return false;
    });
}

// A stopped program still counts as running; a zombie does not.
bool Session::program_running() const { return cpu_seconds(pid_) >= 0; }

// The wrapper writes the number under another name and renames it, so a non-empty file holds the
// whole number.
std::optional<int> Session::status() const {
    const std::string text = read_file((scratch_ / "status").string());
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
}

bool Session::wait_for_end() const {
    return wait_for([&] { return status().has_value(); });
}

std::string Session::errors() const { return read_file((scratch_ / "errors").string()); }

std::string stty_settings(const std::string& tty) { return run({"stty", "-a", "-F", tty}); }

bool line_mode(const std::string& tty) {
    const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    termios modes{};
    // False also when the device cannot be opened or queried, so false alone does not prove that
    // line mode is off.
    const bool read = fd >= 0 && tcgetattr(fd, &modes) == 0;
    if (fd >= 0) close(fd);
    return read && (modes.c_lflag & ICANON) != 0;
}

namespace {

// The fields of /proc/<pid>/stat after the command's closing parenthesis; empty once the
// process is gone.
std::vector<std::string> stat_fields(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself hold spaces and parentheses, so the last ')' is the one that
    // ends it.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::vector<std::string> fields;
    std::istringstream in(stat.substr(close + 2));
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

}  // namespace

char process_state(pid_t pid) {
    const std::vector<std::string> fields = stat_fields(pid);
    return fields.empty() ? 'X' : fields[0][0];
}

double cpu_seconds(pid_t pid) {
    const std::vector<std::string> fields = stat_fields(pid);  // state first, utime and stime 12th and 13th
    // A zombie keeps its stat entry, so its state must be checked too; the size check covers the
    // index 12 used below.
    if (fields.size() < 13 || fields[0] == "Z" || fields[0] == "X") return -1;
    const long ticks = std::stol(fields[11]) + std::stol(fields[12]);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace terminal_test
