/*
 * Starts the headless program in a temporary folder, its keys and clock passed as environment
 * variables, and turns the files it leaves there into a Run. The StartedProgram constructor writes
 * the fixture and forks; wait() reaps the child, reads the dump and both output files, lists what
 * else was left and removes the folder, so it can be called once for each start. run_program() is
 * those two steps in one. The other functions build input for such runs (key strings, command
 * lines, data files) or compare screens with golden files, whose cells go through the same
 * snapshot parser as the dump's.
 */
#include "program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "cp866.h"
#include "snapshot.h"

namespace testing_support {
namespace fs = std::filesystem;

std::string Frame::text(int y, int from, int to) const {
    std::string out;
    for (int x = from; x <= to; ++x) cp866::append_utf8(out, cp866::glyph(ch(x, y)));
    return out;
}

// The legend is searched to its end, so when two letters name the same colour the later one in the
// map's order is written: with a and b both 7, an attribute of 7 gives 'b'.
std::string Frame::colours(int y, const Legend& legend, int from, int to) const {
    std::string out;
    for (int x = from; x <= to; ++x) {
        char letter = '?';
        for (const auto& [name, colour] : legend)
            if (colour == attr(x, y)) letter = name;
        out += letter;
    }
    return out;
}

std::string cp866(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        // `used` is the length of one character in bytes; 0 has to throw, since the loop would
        // otherwise stay on the same byte for ever.
        const std::size_t used = cp866::decode_utf8(utf8.data() + i, utf8.size() - i, cp);
        if (used == 0) throw std::invalid_argument("incomplete UTF-8");
        i += used;
        const int byte = cp < 0x20 ? static_cast<int>(cp) : cp866::byte_of(cp);  // controls stay bytes
        if (byte < 0) throw std::invalid_argument("no code page 866 byte for a character");
        out += static_cast<char>(byte);
    }
    return out;
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/cstest-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a folder in /tmp");
    path_ = pattern;
    // mkdtemp makes the folder with mode 0700, which would keep every other user but root out.
    chmod(path_.c_str(), 0755);
}

TempFolder::~TempFolder() {
    // With an error code remove_all reports a failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Flattens the cells row by row into pairs of character and attribute bytes, the layout handed to
// puttext for the whole screen, whose coordinates start at 1.
console::Screen screen_of(const Frame& frame) {
    std::vector<std::uint8_t> cells;
    for (const auto& row : frame.cells)
        for (const console::Cell& cell : row) {
            cells.push_back(cell.ch);
            cells.push_back(cell.attr);
        }
    console::Screen screen;
    screen.puttext(1, 1, console::kColumns, console::kRows, cells.data());
    screen.gotoxy(frame.cursor_x, frame.cursor_y);
    return screen;
}

std::string read_file(const std::string& path) {
    // A stream that did not open yields no characters, so a missing file and an empty one look the
    // same to callers; those that must tell them apart check for themselves.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

char right_letter(int n) {
    static const char key[81] =
#include "answer_key.inc"
        ;
    // n is the index itself, with no shift and no check, so it must lie within the 81 entries:
    // question 80 is key[80].
    return key[n];
}

std::string golden_text(const Frame& frame) {
    return "cursor " + std::to_string(frame.cursor_x) + "," + std::to_string(frame.cursor_y) + "\n" +
           console::snapshot(frame.cells);
}

namespace {

fs::path golden_path(const std::string& name) { return fs::path(CSTEST_GOLDEN_DIR) / (name + ".txt"); }

}  // namespace

void expect_golden(const Frame& frame, const std::string& name) {
    const char* update = std::getenv("CSTEST_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the file, and that path returns before any comparison.
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(golden_path(name), std::ios::binary) << golden_text(frame);
        return;
    }
    const std::string expected = read_file(golden_path(name));
    // ASSERT leaves the function at once, so a missing golden file gives this one message and not
    // a second failure from the comparison below.
    ASSERT_FALSE(expected.empty()) << "no golden screen " << golden_path(name) << ": scripts/update-golden writes it";
    EXPECT_EQ(golden_text(frame), expected) << "the screen differs from " << golden_path(name)
                                            << "; after a deliberate change, scripts/update-golden rewrites it";
}

console::Cells golden_cells(const std::string& name) {
    const std::string text = read_file(golden_path(name));
    // Parsing starts after the cursor line: for "cursor 3,5" the line feed is at 10 and the
    // snapshot begins at 11. With no line feed at all, npos + 1 wraps to 0 and the parser gets the
    // whole text.
    const auto cells = console::parse_snapshot(std::string_view(text).substr(text.find('\n') + 1));
    if (!cells) throw std::runtime_error("unreadable golden screen " + golden_path(name).string());
    return *cells;
}

namespace {

// Each frame is its header line and the snapshot's 51 lines.
std::vector<Frame> parse_frames(const std::string& dump) {
    constexpr std::size_t kSnapshotLines = 2 * console::kRows + 1;
    std::vector<Frame> frames;
    std::istringstream lines(dump);
    for (std::string header; std::getline(lines, header);) {
        std::istringstream words(header);
        std::string word;
        Frame frame;
        int status = 0;
        // A header such as "frame k 3 5 0 0" gives kind 'k', the cursor at 3,5 and no bells.
        words >> word >> frame.kind >> frame.cursor_x >> frame.cursor_y >> frame.bells >> status;
        std::string snapshot;
        std::string line;
        for (std::size_t i = 0; i < kSnapshotLines && std::getline(lines, line); ++i) snapshot += line + "\n";
        const auto cells = console::parse_snapshot(snapshot);
        if (word != "frame" || !cells) throw std::runtime_error("unreadable frame in the dump: " + header);
        frame.cells = *cells;
        frames.push_back(frame);
    }
    return frames;
}

// A normal exit keeps its code and a death by signal becomes 128 plus its number, so SIGKILL (9)
// reads as 137.
int exit_status(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

}  // namespace

Files data_files_in(const std::string& folder) {
    Files files;
    for (const char* name : {"question.txt", "answer.txt", "q45_46.txt"}) {
        const fs::path path = fs::path(folder) / name;
        // Checked first because read_file() would return a missing file as empty contents.
        if (!fs::is_regular_file(path)) throw std::runtime_error("cannot read " + path.string());
        files[name] = read_file(path.string());
    }
    return files;
}

namespace {

// Serves as the group id as well as the user id.
constexpr uid_t kNobody = 65534;

// What a run left in `folder`: each path relative to it, and its mode in octal.
std::vector<std::string> files_in(const fs::path& folder, const Files& files) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // The fixture's own files and the three that the harness has written are not the program's
        // leavings.
        if (files.count(name) || name == "frames.dump" || name == "stdout.txt" || name == "stderr.txt") continue;
        struct stat status {};
        // lstat describes a symbolic link itself, so a dangling one is listed too.
        lstat(entry.path().c_str(), &status);
        char mode[8];
        // The mask drops the file type and keeps the permission, set-id and sticky bits, four
        // octal digits at most: a private file reads "NAME 600".
        std::snprintf(mode, sizeof mode, "%o", status.st_mode & 07777);
        left.push_back(name + " " + mode);
    }
    // Directory iteration has no set order; sorting lets tests compare the list as a whole.
    std::sort(left.begin(), left.end());
    return left;
}

}  // namespace

void give_to_unprivileged(const std::string& path) {
    // lchown changes a link itself and leaves the file it points to alone.
    for (const auto& entry : fs::recursive_directory_iterator(path)) lchown(entry.path().c_str(), kNobody, kNobody);
    lchown(path.c_str(), kNobody, kNobody);
}

StartedProgram::StartedProgram(const Files& files, const std::string& keys, const std::string& clock, const Extra& extra)
    : files_(files) {
    char pattern[] = "/tmp/cstest-fixture-XXXXXX";
    folder_ = mkdtemp(pattern);
    const fs::path folder = folder_;
    for (const auto& [name, contents] : files) std::ofstream(folder / name, std::ios::binary) << contents;
    if (extra.prepare) extra.prepare(folder.string());
    const fs::path dump = folder / "frames.dump";
    const fs::path output = folder / "stdout.txt";
    const fs::path errors = folder / "stderr.txt";
    const bool drop_privileges = extra.unprivileged && geteuid() == 0;
    // After prepare(), so that what it added changes hands too, and before the fork, so that the
    // child can enter a folder that mkdtemp made for its owner alone.
    if (drop_privileges) give_to_unprivileged(folder);

    child_ = fork();
    if (child_ == 0) {
        // The user id goes last: once it is given up, the process may no longer change its groups.
        // Status 126 marks a failure here, 127 one of chdir or execv.
        if (drop_privileges && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
        if (chdir(folder.c_str()) != 0) _exit(127);
        if (extra.file_size_limit > 0) {
            const rlimit limit{static_cast<rlim_t>(extra.file_size_limit), static_cast<rlim_t>(extra.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // A given standard_output is opened without O_CREAT, so it must exist already; a relative
        // path starts from the fixture folder, as chdir came first.
        const int out = extra.standard_output.empty() ? open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                                      : open(extra.standard_output.c_str(), O_WRONLY | O_APPEND);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        setenv("CONSOLE_KEYS", keys.c_str(), 1);
        setenv("CONSOLE_CLOCK", clock.c_str(), 1);
        // With a size limit wait() finds no dump and Run::frames stays empty, so Run::last() must
        // not be called on such a run.
        if (extra.file_size_limit == 0) setenv("CONSOLE_DUMP", dump.c_str(), 1);
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        // Applied after the settings above, so a test can replace or unset any of them.
        for (const auto& [name, value] : extra.environment) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        std::vector<char*> argv = {const_cast<char*>(CSTEST_HEADLESS)};
        for (const std::string& arg : extra.args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(CSTEST_HEADLESS, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and the buffered output that
        // the child copied from the test process.
        _exit(127);
    }
}

std::string StartedProgram::errors_so_far() const { return read_file((fs::path(folder_) / "stderr.txt").string()); }

bool StartedProgram::paused() {
    if (ended_) return false;
    int wait_status = 0;
    // WUNTRACED makes waitpid return for a stopped child as well as for an ended one.
    if (waitpid(child_, &wait_status, WUNTRACED) != child_) return false;
    if (WIFSTOPPED(wait_status)) return true;
    // This call has reaped the child and no later waitpid can report it, so the status is kept for
    // wait().
    ended_ = wait_status;
    return false;
}

void StartedProgram::go_on() { kill(child_, SIGCONT); }

StartedProgram::~StartedProgram() {
    // wait() sets child_ to -1 once it has reaped the child and removed the folder, which leaves
    // nothing to do here.
    if (child_ < 0) return;
    kill(child_, SIGKILL);
    if (!ended_) waitpid(child_, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

Run StartedProgram::wait() {
    int wait_status = ended_.value_or(0);
    // Without WUNTRACED this does not return for a stopped child: a paused program needs go_on()
    // first.
    if (!ended_) waitpid(child_, &wait_status, 0);
    const fs::path folder = folder_;
    Run run;
    run.status = exit_status(wait_status);
    run.frames = parse_frames(read_file((folder / "frames.dump").string()));
    run.output = read_file((folder / "stdout.txt").string());
    run.errors = read_file((folder / "stderr.txt").string());
    run.files_left = files_in(folder, files_);
    fs::remove_all(folder);
    child_ = -1;
    return run;
}

Run run_program(const Files& files, const std::string& keys, const std::string& clock, const Extra& extra) {
    return StartedProgram(files, keys, clock, extra).wait();
}

std::string answer(int n, bool right) {
    // The letter's distance from A is the number of Downs. If C is right, a right answer is
    // "Down*2 Enter " and a wrong one "Down*3 Enter "; the remainder by 5 turns a wrong answer to
    // E back to A, "Down*0 Enter ".
    const int letter = right_letter(n) - 'A';
    return "Down*" + std::to_string(right ? letter : (letter + 1) % 5) + " Enter ";
}

std::string answers(int count) {
    std::string keys = "Enter ";
    for (int n = 1; n <= count; ++n) keys += answer(n, n % 2 == 1);
    return keys;
}

Extra with_args(std::vector<std::string> args) {
    Extra extra;
    extra.args = std::move(args);
    return extra;
}

Extra on_record(const std::string& database, std::vector<std::string> more) {
    more.insert(more.begin(), {"--record", database});
    return with_args(std::move(more));
}

std::vector<std::string> csv(const std::string& list, const std::string& database) {
    // The program starts in a new folder that is removed after the run, so `database` should be an
    // absolute path, as RecordFolder::database() gives.
    const Run run = run_program({}, "", "0", with_args({list, "--record", database, "--csv"}));
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        // getline has taken the LF; the CR is still there, to be checked and then cut off.
        EXPECT_EQ(line.back(), '\r') << "CSV lines end in CR LF";
        line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

Files whole_test(int (*lines_of)(int n)) {
    std::string questions, answers, pictures;
    for (int n = 1; n <= 80; ++n) {
        for (const char* letter : {"A", "B", "C", "D", "E"}) answers += "Ответ " + std::string(letter) + " " + std::to_string(n) + "\r\n";
        // Questions 45 and 46 have answers but no text, as their content is in the pictures file.
        // By default that makes 78 questions of three lines and an "E" line, 312 lines in all,
        // beside 400 answer lines.
        if (n == 45 || n == 46) continue;
        const int lines = lines_of ? lines_of(n) : 3;
        for (int i = 1; i <= lines; ++i) questions += "Вопрос " + std::to_string(n) + ", строка " + std::to_string(i) + "\r\n";
        questions += "E\r\n";
    }
    // Each cell is two bytes, the last digit of its row and 0x1E, with no line ends: 78 * 74 * 2 =
    // 11544 bytes. They are bytes already, so they skip the conversion that the two texts need.
    for (int row = 0; row < 78; ++row)
        for (int col = 0; col < 74; ++col) {
            pictures += static_cast<char>('0' + row % 10);
            pictures += static_cast<char>(0x1E);
        }
    return {{"question.txt", cp866(questions)}, {"answer.txt", cp866(answers)}, {"q45_46.txt", pictures}};
}

}  // namespace testing_support
