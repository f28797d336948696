// What each key costs the real program on an 80 x 25 pseudo-terminal: the bytes it
// writes, beside the content floor (the glyph bytes of the cells that changed, from the
// scripted program's frames for the same keys on the same files), its write() calls,
// its CPU time and the delay from the key to the first byte; then the time to the
// first complete screen, the CPU it uses while it waits, and its peak resident memory.
// Two sets of data files: the shipped material, whose long questions are sparse code
// listings, and a fixture whose first question is dense text, so that a PgDn changes
// every text cell of the question window. Each script runs twice: once timed, once
// with the instructions counted. Progress goes to standard error, a line a run.
//
//   keycost [TERM ...]   the terminal types to measure; by default xterm-256color and
//                        tmux-256color
#include <poll.h>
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "counters.h"
#include "frames.h"
#include "program.h"
#include "pseudo_terminal.h"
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

// The bytes the renderer sends for each key on the scripted frames when it does not
// scroll (with a scroll region, or by deleting and inserting lines) but draws again
// what moved.
std::vector<std::size_t> redrawn_bytes(const std::vector<Frame>& frames, const std::string& term) {
    console::TerminalDescription description;
    std::string error;
    if (!console::describe_terminal(term.c_str(), description, error)) throw std::runtime_error(error);
    description.caps.csr = nullptr;
    description.caps.il1.clear();
    description.caps.dl1.clear();
    console::Renderer renderer(description.caps, console::utf8_glyphs(), true);
    std::vector<std::size_t> bytes;
    for (const Frame& frame : frames) {
        std::string out;
        renderer.present(bench::screen_of(frame), out);
        bytes.push_back(out.size());
    }
    bytes.erase(bytes.begin());  // the first screen, before any key
    return bytes;
}

// ---- The program on a pseudo-terminal ----------------------------------------------

struct Usage {
    long writes = 0;        // write() calls so far
    long long cpu_ns = 0;   // CPU time so far
    std::uint64_t instructions = 0;  // in user space so far, where they are counted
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

// The program under test on a terminal of type `term`, in its data files' folder.
std::function<void()> program_on(const std::string& term, const std::string& folder) {
    return [term, folder] { testing_support::run_program_in(CSTEST_PROGRAM, folder, term); };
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
    explicit Program(const std::function<void()>& child, Counting counting = Counting::kOff)
        : started_(Clock::now()), pty_(child, console::kColumns, console::kRows) {
        if (clock_getcpuclockid(pty_.pid(), &cpu_clock_) != 0) throw std::runtime_error("no CPU clock for the program");
        if (counting == Counting::kInstructions) counters_.emplace(pty_.pid());
    }

    using Output = testing_support::Pty::Output;
    // What the program writes until the pty has gone quiet after the first byte.
    Output read_frame(int first_byte_ms) const { return pty_.read_until_quiet(first_byte_ms, kQuietMs); }
    void send(const std::string& bytes) const { pty_.send(bytes); }
    bool ends_within(int ms) { return pty_.ends_within(ms); }

    bool counts_instructions() const { return counters_ && counters_->available(); }
    Usage usage() const {
        timespec cpu{};
        clock_gettime(cpu_clock_, &cpu);
        return {syscw_of(pty_.pid()), cpu.tv_sec * 1'000'000'000LL + cpu.tv_nsec,
                counters_ ? counters_->read().instructions : 0};
    }
    long peak_kb() const { return peak_resident_kb(pty_.pid()); }
    Clock::time_point started() const { return started_; }

private:
    Clock::time_point started_;
    testing_support::Pty pty_;
    clockid_t cpu_clock_{};
    std::optional<bench::HardwareCounters> counters_;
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
    bool instructions_counted = false;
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
// counters on, where the system counts them.
void count_instructions(const std::string& term, const Scenario& scenario,
                        const console::TerminalDescription& description, Measured& measured) {
    std::fprintf(stderr, "keycost: %s, %s: counting instructions\n", term.c_str(), scenario.name.c_str());
    Program program(program_on(term, scenario.folder), Program::Counting::kInstructions);
    measured.instructions_counted = program.counts_instructions();
    if (!measured.instructions_counted) return;
    if (program.read_frame(kFirstScreenMs).bytes.empty()) throw std::runtime_error("the program showed nothing");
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

Measured measure(const std::string& term, const Scenario& scenario) {
    const std::vector<Press>& script = scenario.script;
    const std::vector<std::size_t> redrawn = redrawn_bytes(scenario.frames, term);
    console::TerminalDescription description;
    std::string error;
    if (!console::describe_terminal(term.c_str(), description, error)) throw std::runtime_error(error);
    Measured measured;
    std::fprintf(stderr, "keycost: %s, %s: timing %zu keys\n", term.c_str(), scenario.name.c_str(), script.size());
    Program program(program_on(term, scenario.folder));
    const Program::Output first = program.read_frame(kFirstScreenMs);
    if (first.bytes.empty()) throw std::runtime_error("the program showed nothing");
    measured.first_screen_ms = micros(first.last - program.started()) / 1000.0;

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

// The CPU time per key of the bare key loop, for comparison: what the machine itself
// adds to every key, its noise included.
std::vector<Sample> bare_key_samples() {
    std::fprintf(stderr, "keycost: the bare key loop: timing %d keys\n", kMarkerPresses);
    Program loop(echo_keys);
    std::vector<Sample> samples;
    for (int i = 0; i < kMarkerPresses; ++i) {
        const Usage before = loop.usage();
        loop.send("x");
        loop.read_frame(kFirstByteMs);
        Sample sample{};
        sample.cpu_us = static_cast<double>(loop.usage().cpu_ns - before.cpu_ns) / 1000.0;
        samples.push_back(sample);
    }
    return samples;
}

const char* const kLegend = R"(Columns, each "median [least-most]" over the presses of a kind:
  key             the key pressed, and where
  n               how many presses of that kind the script makes
  bytes           what the program wrote to the terminal for the key
  without scroll  what the renderer sends for the same screens where it may not scroll
                  (no csr, il1 or dl1) but draws again what moved
  content floor   the UTF-8 bytes of the glyphs of the cells that changed
  ratio (w/o)     bytes (without scroll) over the content floor, the median over the
                  presses that change any cell
  write()s        write() calls the program made for the key
  CPU us          the program's CPU time for the key, user and system, microseconds
  user instr (k)  its user-space instructions for the key, thousands, from a second run
                  of the script; n/a where this machine counts none
  latency us      from sending the key to the first byte back, microseconds
)";

void print(const std::string& term, const std::string& scenario, const Measured& m) {
    std::printf("\n%s, %dx%d, %s\n", term.c_str(), console::kColumns, console::kRows, scenario.c_str());
    std::printf("%-25s %3s  %-17s %-17s %-17s %5s %5s  %-8s %-16s %-16s %-16s\n", "key", "n", "bytes", "without scroll",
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
                    m.instructions_counted ? spread(kind.samples, &Sample::kilo_instructions, "%.0f").c_str() : "n/a",
                    spread(kind.samples, &Sample::latency_us, "%.0f").c_str());
    std::printf("first complete screen: %.1f ms after start\n", m.first_screen_ms);
    std::printf("waiting %d s: %.0f us CPU, %ld write() calls\n", kIdleSeconds, m.idle_cpu_us, m.idle_writes);
    std::printf("peak resident memory (VmHWM): %ld kB\n", m.peak_kb);
    if (!m.ended) std::printf("the program did not end on Esc\n");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> terms(argv + 1, argv + argc);
        if (terms.empty()) terms = {"xterm-256color", "tmux-256color"};
        const testing_support::Files shipped = bench::shipped_files(), dense = bench::dense_files();
        const FixtureFolder dense_folder(dense);
        const std::vector<Scenario> scenarios = {
            scenario("shipped material", CSTEST_MATERIAL, shipped,
                     shipped_script(text_lines_by_question(shipped.at("question.txt")))),
            scenario("dense fixture", dense_folder.path(), dense, dense_script()),
        };
        std::printf("A bare key loop (poll, read, write a marker move's bytes) costs %s us CPU per key here.\n\n%s",
                    spread(bare_key_samples(), &Sample::cpu_us, "%.0f").c_str(), kLegend);
        for (const std::string& term : terms)
            for (const Scenario& s : scenarios) print(term, s.name, measure(term, s));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keycost: %s\n", e.what());
        return 1;
    }
    return 0;
}
