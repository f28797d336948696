// What each key costs the real program on an 80 x 25 pseudo-terminal: the bytes it
// writes, beside the content floor (the glyph bytes of the cells that changed, from the
// scripted program's frames for the same keys on the same files), its write() calls,
// its CPU time and the delay from the key to the first byte; then the time to the
// first complete screen, the CPU it uses while it waits, and its peak resident memory.
// Two sets of data files: the shipped material, whose long questions are sparse code
// listings, and a fixture whose first question is dense text, so that a PgDn changes
// every text cell of the question window.
//
// A terminal type's program asks the terminal whether it takes left and right margins
// when its description has them; the pty answers as xterm does, that it does, unless
// the type is given as TERM:silent, as an emulator that takes the name and not the
// feature would.
//
//   keycost [TERM[:silent] ...]   one run per terminal type; by default xterm-256color,
//                                 xterm-256color:silent and tmux-256color
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "counters.h"
#include "frames.h"
#include "keys.h"
#include "program.h"
#include "render.h"
#include "terminfo.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::Frame;

constexpr int kQuietMs = 15;         // a frame has finished once the pty stays silent this long
constexpr int kFirstByteMs = 1000;   // a key that shows nothing by then showed nothing
constexpr int kFirstScreenMs = 5000;
constexpr int kIdleSeconds = 5;
constexpr int kViewLines = 19;       // text lines the question window shows
constexpr int kMaxTextLines = 59;    // the program keeps no more lines of a question
constexpr int kMarkerPresses = 40;

// ---- The key script --------------------------------------------------------------

struct Press {
    std::string kind;  // the table row it counts in
    std::string key;   // its name in the scripted console's key script
};

// Text lines of each question (index = question number) as the program reads them
// from the questions file: a line "E" ends a question; the picture questions 45 and
// 46 have no text there.
std::vector<int> text_lines_by_question(const std::string& questions) {
    std::vector<int> lines(81, 0);
    int n = 1, count = 0;
    std::istringstream in(questions);
    for (std::string line; std::getline(in, line) && n <= 80;) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line != "E") {
            ++count;
            continue;
        }
        lines[static_cast<std::size_t>(n)] = std::min(count, kMaxTextLines);
        count = 0;
        n = n == 44 ? 47 : n + 1;
    }
    return lines;
}

// Rows of the picture questions' files, fixed in the program.
int picture_rows(int n) { return n == 45 ? 48 : 30; }

void add_presses(std::vector<Press>& script, const std::string& kind, const std::string& key, int times) {
    for (int i = 0; i < times; ++i) script.push_back({kind, key});
}

// The marker both ways, then through every long question of the shipped material.
std::vector<Press> shipped_script(const std::vector<int>& lines) {
    std::vector<Press> script;
    add_presses(script, "first key (introduction)", "Enter", 1);
    add_presses(script, "Down (marker)", "Down", kMarkerPresses);
    add_presses(script, "Up (marker)", "Up", kMarkerPresses);
    int n = 1;
    for (const int long_question : {4, 9, 22, 45, 46, 79}) {
        add_presses(script, "Enter (next question)", "Enter", long_question - n);
        n = long_question;
        const bool picture = n == 45 || n == 46;
        const int presses = picture ? picture_rows(n) - 1 - kViewLines : lines[static_cast<std::size_t>(n)] - kViewLines;
        add_presses(script, picture ? "PgDn (picture)" : "PgDn (text)", "PgDn", presses);
        add_presses(script, picture ? "PgUp (picture)" : "PgUp (text)", "PgUp", presses);
    }
    return script;
}

// Down through the dense first question of the fixture and back up.
std::vector<Press> dense_script() {
    std::vector<Press> script;
    add_presses(script, "first key (introduction)", "Enter", 1);
    add_presses(script, "PgDn (dense text)", "PgDn", bench::kDenseLines - kViewLines);
    add_presses(script, "PgUp (dense text)", "PgUp", bench::kDenseLines - kViewLines);
    return script;
}

std::string script_text(const std::vector<Press>& script) {
    std::string text;
    for (const Press& press : script) text += press.key + " ";
    return text + "Esc";
}

// ---- The renderer alone -------------------------------------------------------------

// The bytes the renderer sends for each key on the scripted frames when it does not use
// the terminal's scroll region but draws again what moved.
std::vector<std::size_t> redrawn_bytes(const std::vector<Frame>& frames, const std::string& term) {
    console::TerminalDescription description;
    std::string error;
    if (!console::describe_terminal(term.c_str(), description, error)) throw std::runtime_error(error);
    description.caps.csr = nullptr;
    console::Renderer renderer(description.caps, console::utf8_glyphs(), true);
    std::vector<std::size_t> bytes;
    for (const Frame& frame : frames) {
        std::string out;
        renderer.frame(bench::screen_of(frame), out);
        bytes.push_back(out.size());
    }
    bytes.erase(bytes.begin());  // the first screen, before any key
    return bytes;
}

// ---- The program on a pseudo-terminal ----------------------------------------------

struct Usage {
    long writes = 0;        // write() calls so far
    long long cpu_ns = 0;   // CPU time so far
    std::uint64_t instructions = 0;  // in user space so far; 0 where they cannot be counted
};

long syscw_of(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string name; io >> name;) {
        long value = 0;
        io >> value;
        if (name == "syscw:") return value;
    }
    throw std::runtime_error("no syscw in /proc/PID/io");
}

long peak_resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    throw std::runtime_error("no VmHWM in /proc/PID/status");
}

// A terminal type, and whether the terminal answers the program's margins query.
struct Terminal {
    std::string name;
    bool answers_margins_query = true;
    std::string label() const { return answers_margins_query ? name : name + " (margins query unanswered)"; }
};

Terminal terminal_of(const std::string& argument) {
    const std::size_t colon = argument.find(':');
    if (colon == std::string::npos) return {argument, true};
    if (argument.substr(colon) != ":silent") throw std::runtime_error("unknown terminal option in " + argument);
    return {argument.substr(0, colon), false};
}

// The program under test, with its data files' folder as its current folder.
[[noreturn]] void run_program(const std::string& term, const std::string& folder) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("TERM", term.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("NO_COLOR");
    unsetenv("ESCDELAY");
    execl(CSTEST_PROGRAM, CSTEST_PROGRAM, "--no-record", static_cast<char*>(nullptr));
    _exit(127);
}

// What a key costs at the least on this machine: a loop that only waits for a key,
// reads it and writes as many bytes as a marker move.
[[noreturn]] void echo_keys() {
    termios raw{};
    tcgetattr(STDIN_FILENO, &raw);
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    static const char kReply[] = "\x1b[22;1H\x1b[30;47mA\n\x08\x1b[37;41mB";
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        char key[256];
        if (poll(&in, 1, -1) < 0 || read(STDIN_FILENO, key, sizeof key) <= 0) _exit(0);
        if (write(STDOUT_FILENO, kReply, sizeof kReply - 1) < 0) _exit(0);
    }
}

class Program {
public:
    // Counting instructions costs the program CPU time on some machines (a virtual
    // machine's counters trap), so it is asked for only where no time is measured.
    enum class Counting { kOff, kInstructions };

    // Runs `child` (which must not return) in a new process on a pseudo-terminal.
    explicit Program(const std::function<void()>& child, Counting counting = Counting::kOff) {
        winsize size{};
        size.ws_col = console::kColumns;
        size.ws_row = console::kRows;
        started_ = Clock::now();
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) {
            child();
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        if (clock_getcpuclockid(pid_, &cpu_clock_) != 0) throw std::runtime_error("no CPU clock for the program");
        if (counting == Counting::kInstructions) counters_.emplace(pid_);
    }
    ~Program() {
        if (pid_ > 0) {  // never -1: that would signal every process there is
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    struct Output {
        std::string bytes;
        Clock::time_point first{}, last{};
    };

    // What the program writes until the pty has gone quiet after the first byte.
    Output read_frame(int first_byte_ms) {
        Output out;
        int wait_ms = first_byte_ms;
        for (;;) {
            pollfd in{master_, POLLIN, 0};
            if (poll(&in, 1, wait_ms) <= 0) return out;
            char buffer[8192];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return out;
            out.last = Clock::now();
            if (out.bytes.empty()) out.first = out.last;
            out.bytes.append(buffer, static_cast<std::size_t>(n));
            wait_ms = kQuietMs;
        }
    }

    // Answers what the program's first screen asked, as xterm does (or, `margins` false,
    // as an emulator that leaves the mode request unanswered but reports its attributes,
    // as every terminal does), and gives the program time to take the answers in.
    void answer_queries(const Output& first_screen, bool margins) {
        if (first_screen.bytes.find(console::KeyDecoder::margins_query) == std::string::npos) return;
        send(std::string(margins ? "\x1b[?69;2$y" : "") + "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
        read_frame(100);
    }

    void send(const std::string& bytes) {
        if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot send a key");
    }

    Usage usage() const {
        timespec cpu{};
        clock_gettime(cpu_clock_, &cpu);
        return {syscw_of(pid_), cpu.tv_sec * 1'000'000'000LL + cpu.tv_nsec, counters_ ? counters_->read().instructions : 0};
    }

    long peak_kb() const { return peak_resident_kb(pid_); }
    Clock::time_point started() const { return started_; }

    // True if the program ends by itself within `ms`; what it writes meanwhile is read
    // so that it never waits on a full pty.
    bool ends_within(int ms) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            char buffer[4096];
            while (read(master_, buffer, sizeof buffer) > 0) {
            }
            usleep(5000);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    clockid_t cpu_clock_{};
    std::optional<bench::HardwareCounters> counters_;
    Clock::time_point started_;
};

// ---- Figures -----------------------------------------------------------------------

struct Sample {
    double bytes, redrawn, floor, writes, cpu_us, kilo_instructions, latency_us;
};

// A set of data files in a folder, the keys pressed on them, and the scripted
// program's screens for those keys on the same files.
struct Scenario {
    std::string name, folder;
    std::vector<Press> script;
    std::vector<Frame> frames;
    std::vector<std::size_t> floor;  // what each press costs at the least
};

Scenario scenario(const std::string& name, const std::string& folder, const testing_support::Files& files,
                  std::vector<Press> script) {
    std::vector<Frame> frames = bench::scripted_frames(files, script_text(script));
    Scenario s{name, folder, std::move(script), std::move(frames), {}};
    if (s.frames.size() != s.script.size() + 2) throw std::runtime_error(name + ": the scripted program did not take every key");
    for (std::size_t i = 0; i < s.script.size(); ++i) s.floor.push_back(bench::content_floor(s.frames[i], s.frames[i + 1]));
    return s;
}

// The fixture's files on disk for the program on the pty, removed when done.
class FixtureFolder {
public:
    explicit FixtureFolder(const testing_support::Files& files) {
        char pattern[] = "/tmp/keycost-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a fixture folder");
        path_ = pattern;
        for (const auto& [name, contents] : files)
            if (!(std::ofstream(path_ / name, std::ios::binary) << contents)) throw std::runtime_error("cannot write " + name);
    }
    ~FixtureFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FixtureFolder(const FixtureFolder&) = delete;
    FixtureFolder& operator=(const FixtureFolder&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

struct Kind {
    std::string name;
    std::vector<Sample> samples;
};

struct Measured {
    std::vector<Kind> kinds;  // in the order the script first presses them
    double first_screen_ms = 0, idle_cpu_us = 0;
    long idle_writes = 0, peak_kb = 0;
    bool ended = false;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The bytes the terminal sends for a key of the script, from its description.
std::string key_bytes(const console::TerminalDescription& description, const std::string& name) {
    if (name == "Enter") return "\r";
    if (name == "Esc") return "\x1b";
    const int code = name == "Down" ? console::key::kDown
                     : name == "Up" ? console::key::kUp
                     : name == "PgDn" ? console::key::kPgDn
                                      : console::key::kPgUp;
    for (const auto& [sequence, key] : description.keys)
        if (key == code) return sequence;
    throw std::runtime_error("the terminal type has no key " + name);
}

Kind& kind_named(Measured& measured, const std::string& name) {
    for (Kind& kind : measured.kinds)
        if (kind.name == name) return kind;
    measured.kinds.push_back({name, {}});
    return measured.kinds.back();
}

// The user-space instructions of each press, from a second run of the script with the
// counters on; left at 0 where the system counts nothing.
void count_instructions(const Terminal& term, const Scenario& scenario, const console::TerminalDescription& description,
                        Measured& measured) {
    Program program([&] { run_program(term.name, scenario.folder); }, Program::Counting::kInstructions);
    const Program::Output first = program.read_frame(kFirstScreenMs);
    if (first.bytes.empty()) throw std::runtime_error("the program showed nothing");
    program.answer_queries(first, term.answers_margins_query);
    std::vector<std::size_t> taken(measured.kinds.size());
    for (const Press& press : scenario.script) {
        const Usage before = program.usage();
        program.send(key_bytes(description, press.key));
        program.read_frame(kFirstByteMs);
        const Usage after = program.usage();
        Kind& kind = kind_named(measured, press.kind);
        const auto k = static_cast<std::size_t>(&kind - measured.kinds.data());
        kind.samples.at(taken[k]++).kilo_instructions = static_cast<double>(after.instructions - before.instructions) / 1000.0;
    }
}

Measured measure(const Terminal& term, const Scenario& scenario) {
    const std::vector<Press>& script = scenario.script;
    const std::vector<std::size_t> redrawn = redrawn_bytes(scenario.frames, term.name);
    console::TerminalDescription description;
    std::string error;
    if (!console::describe_terminal(term.name.c_str(), description, error)) throw std::runtime_error(error);
    Measured measured;
    Program program([&] { run_program(term.name, scenario.folder); });
    const Program::Output first = program.read_frame(kFirstScreenMs);
    if (first.bytes.empty()) throw std::runtime_error("the program showed nothing");
    measured.first_screen_ms = micros(first.last - program.started()) / 1000.0;
    program.answer_queries(first, term.answers_margins_query);

    for (std::size_t i = 0; i < script.size(); ++i) {
        const std::string bytes = key_bytes(description, script[i].key);
        const Usage before = program.usage();
        const Clock::time_point sent = Clock::now();
        program.send(bytes);
        const Program::Output out = program.read_frame(kFirstByteMs);
        const Usage after = program.usage();
        const double latency = out.bytes.empty() ? 0 : micros(out.first - sent);
        kind_named(measured, script[i].kind)
            .samples.push_back({static_cast<double>(out.bytes.size()), static_cast<double>(redrawn[i]),
                                static_cast<double>(scenario.floor[i]),
                                static_cast<double>(after.writes - before.writes),
                                static_cast<double>(after.cpu_ns - before.cpu_ns) / 1000.0, 0.0, latency});
    }

    const Usage before_idle = program.usage();
    program.read_frame(kIdleSeconds * 1000);
    const Usage after_idle = program.usage();
    measured.idle_cpu_us = static_cast<double>(after_idle.cpu_ns - before_idle.cpu_ns) / 1000.0;
    measured.idle_writes = after_idle.writes - before_idle.writes;
    measured.peak_kb = program.peak_kb();
    program.send(key_bytes(description, "Esc"));
    measured.ended = program.ends_within(10000);
    count_instructions(term, scenario, description, measured);
    return measured;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "median [min-max]" of one figure over a kind's presses.
std::string spread(const std::vector<Sample>& samples, double Sample::*figure, const char* format) {
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(s.*figure);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[96];
    const std::string f = std::string(format) + " [" + format + "-" + format + "]";
    std::snprintf(text, sizeof text, f.c_str(), median(values), *low, *high);
    return text;
}

// The median of a figure over the content floor, for the presses that change anything.
std::string ratio_to_floor(const std::vector<Sample>& samples, double Sample::*figure) {
    std::vector<double> ratios;
    for (const Sample& s : samples)
        if (s.floor > 0) ratios.push_back(s.*figure / s.floor);
    if (ratios.empty()) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", median(ratios));
    return text;
}

// The median CPU time per key of the bare key loop, for comparison.
double bare_key_cpu_us() {
    Program loop(echo_keys);
    std::vector<double> cpu_us;
    for (int i = 0; i < kMarkerPresses; ++i) {
        const Usage before = loop.usage();
        loop.send("x");
        loop.read_frame(kFirstByteMs);
        cpu_us.push_back(static_cast<double>(loop.usage().cpu_ns - before.cpu_ns) / 1000.0);
    }
    return median(cpu_us);
}

void print(const Terminal& term, const std::string& scenario, const Measured& m) {
    std::printf("\n%s, %dx%d, %s (medians [ranges] over the presses)\n", term.label().c_str(), console::kColumns, console::kRows,
                scenario.c_str());
    std::printf("%-25s %3s  %-17s %-17s %-17s %5s %5s  %-8s %-16s %-16s %-16s\n", "key", "n", "bytes", "without csr",
                "content floor", "ratio", "(w/o)", "write()s", "CPU us", "user instr (k)", "latency us");
    for (const Kind& kind : m.kinds)
        std::printf("%-25s %3zu  %-17s %-17s %-17s %5s %5s  %-8s %-16s %-16s %-16s\n", kind.name.c_str(), kind.samples.size(),
                    spread(kind.samples, &Sample::bytes, "%.0f").c_str(),
                    spread(kind.samples, &Sample::redrawn, "%.0f").c_str(),
                    spread(kind.samples, &Sample::floor, "%.0f").c_str(),
                    ratio_to_floor(kind.samples, &Sample::bytes).c_str(),
                    ratio_to_floor(kind.samples, &Sample::redrawn).c_str(),
                    spread(kind.samples, &Sample::writes, "%.0f").c_str(),
                    spread(kind.samples, &Sample::cpu_us, "%.0f").c_str(),
                    spread(kind.samples, &Sample::kilo_instructions, "%.0f").c_str(),
                    spread(kind.samples, &Sample::latency_us, "%.0f").c_str());
    std::printf("first complete screen: %.1f ms after start\n", m.first_screen_ms);
    std::printf("waiting %d s: %.0f us CPU, %ld write() calls\n", kIdleSeconds, m.idle_cpu_us, m.idle_writes);
    std::printf("peak resident memory (VmHWM): %ld kB\n", m.peak_kb);
    if (!m.ended) std::printf("the program did not end on Esc\n");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<Terminal> terms;
        for (int i = 1; i < argc; ++i) terms.push_back(terminal_of(argv[i]));
        if (terms.empty()) terms = {{"xterm-256color", true}, {"xterm-256color", false}, {"tmux-256color", true}};
        const testing_support::Files shipped = bench::shipped_files(), dense = bench::dense_files();
        const FixtureFolder dense_folder(dense);
        const std::vector<Scenario> scenarios = {
            scenario("shipped material", CSTEST_MATERIAL, shipped,
                     shipped_script(text_lines_by_question(shipped.at("question.txt")))),
            scenario("dense fixture", dense_folder.path(), dense, dense_script()),
        };
        std::printf("A bare key loop (poll, read, write a marker move's bytes) costs %.0f us CPU per key here.\n",
                    bare_key_cpu_us());
        for (const Terminal& term : terms)
            for (const Scenario& s : scenarios) print(term, s.name, measure(term, s));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keycost: %s\n", e.what());
        return 1;
    }
    return 0;
}
