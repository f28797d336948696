// Runs the real test program on the scripted console, in a folder of fixture data
// files, and reads back every screen it waited on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "screen.h"

namespace testing_support {

// Colours named by letters, for writing a screen's colour layer as text.
using Legend = std::map<char, std::uint8_t>;

struct Frame {
    char kind = 0;  // 'k' waiting for a key, 'e' ended by the program, 'r' returned from main
    int cursor_x = 0, cursor_y = 0;
    unsigned bells = 0;
    console::Cells cells{};

    // Row y (1-based) as UTF-8 glyphs, columns from..to inclusive.
    std::string text(int y, int from = 1, int to = console::kColumns) const;
    // Row y's attributes as legend letters, '?' for an attribute the legend lacks.
    std::string colours(int y, const Legend& legend, int from = 1, int to = console::kColumns) const;
    std::uint8_t attr(int x, int y) const { return cells[y - 1][x - 1].attr; }
    std::uint8_t ch(int x, int y) const { return cells[y - 1][x - 1].ch; }
};

struct Run {
    int status = -1;  // exit status, or 128 + signal
    std::vector<Frame> frames;
    std::string output;  // what the program wrote to standard output
    std::string errors;  // what the program wrote to standard error
    std::vector<std::string> files_left;  // what it left in its folder, beside the data files
    const Frame& last() const { return frames.back(); }
};

// More of a run than its keys and clock.
struct Extra {
    std::vector<std::string> args;  // the command line
    // Adds to the folder what a Files map cannot hold (a FIFO, say).
    std::function<void(const std::string& folder)> prepare;
    // Run as an unprivileged user even by root, for whom no file is read-only.
    bool unprivileged = false;
    // The largest file the program may write, in bytes (0: no limit), with the size
    // limit's signal left as the program finds it; no frames are then kept, as they
    // would pass the limit first.
    long file_size_limit = 0;
    // Where standard output goes instead of into Run::output, opened to append as a
    // shell's ">>" would (a full device, a file of the fixture's).
    std::string standard_output;
    // Set for the program, beside what it always gets; an empty value unsets.
    std::map<std::string, std::string> environment;
};

// Gives `path`, and everything in it, to the unprivileged user that a run with
// Extra::unprivileged runs as.
void give_to_unprivileged(const std::string& path);

// A fixture folder: file name to contents (code page 866 bytes, exactly as stored).
using Files = std::map<std::string, std::string>;

// Runs the program with `keys` (names such as "Down PgDn*3 Enter Pause", see the scripted
// console) and the clock readings `clock` ("0 60 fail" ...), in a fixture folder of
// `files` that is its home and the place of its default record.
Run run_program(const Files& files, const std::string& keys, const std::string& clock = "0", const Extra& extra = {});

// The same run, started and waited for apart, so that several programs run at once.
class StartedProgram {
public:
    StartedProgram(const Files& files, const std::string& keys, const std::string& clock = "0", const Extra& extra = {});
    // A program not waited for (a test that failed on the way) is killed, paused or not.
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    // Waits until the program stops at a Pause of its keys; false if it ended instead.
    bool paused();
    // Lets a paused program go on.
    void go_on();
    // What the program has written to standard error so far.
    std::string errors_so_far() const;
    Run wait();

private:
    Files files_;
    std::string folder_;
    int child_ = -1;
    std::optional<int> ended_;  // the wait status, once it is known
};

// UTF-8 text to code page 866 bytes; every character must have a byte.
std::string cp866(const std::string& utf8);

// The three data files as they are stored in `folder`; a file that cannot be read
// throws.
Files data_files_in(const std::string& folder);

// A folder of a test's own under /tmp, readable by others (a program run as another
// user may need to enter it), removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // A file or folder in it.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A screen model showing the frame's cells, its cursor where the frame's was.
console::Screen screen_of(const Frame& frame);

// The whole contents of a file; empty if it cannot be read.
std::string read_file(const std::string& path);

// `s` without its trailing blanks.
std::string trimmed(std::string s);

// The right letter of question n (1 to 80) in the built-in key.
char right_letter(int n);

// A frame as a golden screen file holds it: its cursor, then its snapshot.
std::string golden_text(const Frame& frame);
// Compares `frame` with tests/golden/NAME.txt; with CSTEST_UPDATE_GOLDEN=1 in the
// environment, writes the file instead (scripts/update-golden does that).
void expect_golden(const Frame& frame, const std::string& name);
// The cells of tests/golden/NAME.txt.
console::Cells golden_cells(const std::string& name);

// ---- Runs on a record of attempts ----------------------------------------------

// A folder for a record that outlives the runs that share it.
class RecordFolder : public TempFolder {
public:
    std::string database() const { return file("lab.db"); }
};

// Keys that answer question n right or wrong, the marker starting on A.
std::string answer(int n, bool right);
// The introduction passed, then questions 1 to `count`, the odd ones right.
std::string answers(int count);

// A run with `args` for its command line.
Extra with_args(std::vector<std::string> args);
// A run of the test on the record `database`, with `more` after it.
Extra on_record(const std::string& database, std::vector<std::string> more = {});

// The lines of `cstest LIST --csv` on the record, each without the CR LF it ends in.
std::vector<std::string> csv(const std::string& list, const std::string& database);

// Data files for a whole test: text question n has `lines_of(n)` lines reading
// "Вопрос n, строка i", answers read "Ответ X n"; the pictures file is full length.
Files whole_test(int (*lines_of)(int n) = nullptr);

}  // namespace testing_support
