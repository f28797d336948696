// The real program in a real terminal (tmux): what a candidate sees, how it takes keys,
// and what every way of ending leaves behind. What the screen should hold comes from
// the same program on the scripted console, run with the same data and keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "program.h"
#include "tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using terminal_test::Launch;
using terminal_test::read_file;
using terminal_test::Pen;
using terminal_test::Session;
using testing_support::Files;
using testing_support::Frame;

const std::string kProgram = CSTEST;
const fs::path kMaterial = MATERIAL_DIR;
constexpr int kScreenRows = 25;

const std::string kSmallWindow = "Нужно окно не меньше 80x25";

Files shipped_files() { return testing_support::data_files_in(kMaterial); }

// A folder of its own for one run, with these files in it.
class Folder {
public:
    explicit Folder(const Files& files) {
        char pattern[] = "/tmp/cstest-folder-XXXXXX";
        path_ = mkdtemp(pattern);
        for (const auto& [name, contents] : files) std::ofstream(path_ / name, std::ios::binary) << contents;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Splits "Enter Down*2" into tmux key names.
std::vector<std::string> tmux_keys(const std::string& keys) {
    std::vector<std::string> out;
    std::istringstream words(keys);
    for (std::string word; words >> word;) {
        int times = 1;
        if (const auto star = word.find('*'); star != std::string::npos) {
            times = std::stoi(word.substr(star + 1));
            word.resize(star);
        }
        const std::string name = word == "Esc" ? "Escape" : word == "PgDn" ? "NPage" : word == "PgUp" ? "PPage" : word;
        out.insert(out.end(), static_cast<std::size_t>(times), name);
    }
    return out;
}

std::string without_trailing_blanks(std::string row) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

// The first 25 rows of the model as a terminal shows them: the no-break space
// (byte 255) is drawn as a plain one.
std::vector<std::string> rows_of(const Frame& frame) {
    std::vector<std::string> rows;
    for (int y = 1; y <= kScreenRows; ++y) {
        std::string row = frame.text(y);
        for (std::size_t at; (at = row.find("\u00A0")) != std::string::npos;) row.replace(at, 2, " ");
        rows.push_back(without_trailing_blanks(row));
    }
    return rows;
}

// The introduction as a candidate reads it, from its golden screen.
const std::vector<std::string> kIntroduction = [] {
    Frame introduction;
    introduction.cells = testing_support::golden_cells("introduction");
    return rows_of(introduction);
}();

std::vector<std::string> first_rows(const std::vector<std::string>& rows) {
    std::vector<std::string> out(rows.begin(), rows.begin() + std::min<std::size_t>(rows.size(), kScreenRows));
    out.resize(kScreenRows);
    return out;
}

// The screen the program waits on after `keys`, from the scripted console.
Frame expected_frame(const Files& files, const std::string& keys) {
    const testing_support::Run run = testing_support::run_program(files, keys);
    return run.last();
}

// Waits until the pane's first 25 rows are `rows`; on failure they are compared once more
// so that the difference is shown.
void expect_screen(const Session& session, const std::vector<std::string>& rows) {
    Session::wait_for([&] { return first_rows(session.rows()) == rows; });
    EXPECT_EQ(first_rows(session.rows()), rows);
}

// Waits until the pane shows `frame`, with the cursor where the model's is. Both are
// waited for: a pane that already shows the rows (a screen drawn again after a stop)
// has its cursor placed only at the end of the frame.
void expect_frame(const Session& session, const Frame& frame) {
    const std::vector<std::string> rows = rows_of(frame);
    const std::string cursor = std::to_string(frame.cursor_x - 1) + "," + std::to_string(frame.cursor_y - 1) + ",1";
    const auto cursor_shown = [&] { return session.format("#{cursor_x},#{cursor_y},#{cursor_flag}"); };
    Session::wait_for([&] { return first_rows(session.rows()) == rows && cursor_shown() == cursor; });
    EXPECT_EQ(first_rows(session.rows()), rows);
    EXPECT_EQ(cursor_shown(), cursor);
}

Launch launch_in(const fs::path& folder, std::map<std::string, std::string> env = {}) {
    Launch launch;
    launch.folder = folder;
    launch.env = std::move(env);
    return launch;
}

// The pane's terminal settings as stty names them ("icanon", or "-icanon" when off).
std::set<std::string> tty_settings(const Session& session) {
    std::set<std::string> settings;
    std::istringstream words(terminal_test::stty_settings(session.pane_tty()));
    for (std::string word; words >> word;) settings.insert(word);
    return settings;
}

// The modes a shell needs back: echo, canonical input, signals, CR to NL and output
// processing; and a visible cursor.
void expect_modes_handed_back(const Session& session) {
    const std::set<std::string> settings = tty_settings(session);
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost"}) EXPECT_TRUE(settings.count(mode)) << mode;
    EXPECT_EQ(session.format("#{cursor_flag}"), "1");
}

// What every end leaves: the modes back, the last screen still there and the next line
// of the shell, in the default colours, right below it.
void expect_handed_back(const Session& session, const std::string& kept) {
    ASSERT_TRUE(session.wait_for_text("AFTER"));
    expect_modes_handed_back(session);
    const std::vector<std::string> rows = session.rows();
    ASSERT_GT(rows.size(), static_cast<std::size_t>(kScreenRows));
    EXPECT_EQ(rows[kScreenRows], "AFTER");
    const auto shows_kept = [&](const std::string& row) { return row.find(kept) != std::string::npos; };
    EXPECT_TRUE(std::any_of(rows.begin(), rows.begin() + kScreenRows, shows_kept))
        << "\"" << kept << "\" is no longer on the screen";
    const auto pens = session.pens();
    ASSERT_GT(pens.size(), static_cast<std::size_t>(kScreenRows));
    ASSERT_FALSE(pens[kScreenRows].empty());
    EXPECT_EQ(pens[kScreenRows][0], Pen{}) << "the colours were not reset";
}

// ---- Every end hands the terminal back -----------------------------------------

// What makes a data file unusable: the start-up failure.
using Spoil = void (*)(const fs::path& folder);

void answers_missing(const fs::path& folder) { fs::remove(folder / "answer.txt"); }
// Each of these would never end or never answer if it were read.
void questions_fifo(const fs::path& folder) {
    fs::remove(folder / "question.txt");
    mkfifo((folder / "question.txt").c_str(), 0600);
}
void questions_endless(const fs::path& folder) {
    fs::remove(folder / "question.txt");
    fs::create_symlink("/dev/zero", folder / "question.txt");
}
void questions_folder(const fs::path& folder) {
    fs::remove(folder / "question.txt");
    fs::create_directory(folder / "question.txt");
}
void questions_the_terminal(const fs::path& folder) {
    fs::remove(folder / "question.txt");
    fs::create_symlink("/dev/tty", folder / "question.txt");
}

struct EndCase {
    const char* name;
    Spoil spoil;  // nothing, or what makes the start-up fail
    std::function<void(const Session&)> reach;  // brings the program to where it ends
    const char* kept;       // text of the last screen
    std::function<void(const Session&)> end;
    int status;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

void to_question(const Session& s) {
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("Вопрос"));
}

std::function<void(const Session&)> signal_end(int sig) {
    return [sig](const Session& s) { kill(s.program_pid(), sig); };
}

std::function<void(const Session&)> keys_end(const std::string& keys) {
    return [keys](const Session& s) { s.send_keys(tmux_keys(keys)); };
}

const EndCase kEnds[] = {
    {"esc_at_introduction", nullptr, [](const Session&) {}, "Желаем успеха!", keys_end("Esc"), 0},
    {"esc_in_question", nullptr, to_question, "Время", keys_end("Esc"), 0},
    {"esc_in_small_window", nullptr,
     [](const Session& s) {
         s.resize(60, 20);
         ASSERT_TRUE(s.wait_for_text(kSmallWindow));
         s.resize(80, 30);
         ASSERT_TRUE(s.wait_for_text("Желаем успеха!"));
         s.resize(70, 30);
         ASSERT_TRUE(s.wait_for_text(kSmallWindow));
     },
     kSmallWindow.c_str(), keys_end("Esc"), 0},
    {"end_screen", nullptr,
     [](const Session& s) {
         s.send_keys(tmux_keys("Enter*81"));
         ASSERT_TRUE(s.wait_for_text("Вы набрали"));
     },
     "Вы набрали", keys_end("Enter"), 0},
    {"start_up_failure", answers_missing, to_question, "answer.txt не открывается", keys_end("Enter"), 1},
    {"question_file_a_fifo", questions_fifo, to_question, "question.txt не открывается", keys_end("Enter"), 1},
    {"question_file_endless", questions_endless, to_question, "question.txt не открывается", keys_end("Enter"), 1},
    {"question_file_a_folder", questions_folder, to_question, "question.txt не открывается", keys_end("Enter"), 1},
    {"question_file_the_terminal", questions_the_terminal, to_question, "question.txt не открывается",
     keys_end("Enter"), 1},
    {"sigint", nullptr, to_question, "Время", signal_end(SIGINT), 128 + SIGINT},
    {"sigterm", nullptr, to_question, "Время", signal_end(SIGTERM), 128 + SIGTERM},
    {"sigquit", nullptr, to_question, "Время", signal_end(SIGQUIT), 128 + SIGQUIT},
    {"sighup", nullptr, to_question, "Время", signal_end(SIGHUP), 128 + SIGHUP},
    {"sigsegv", nullptr, to_question, "Время", signal_end(SIGSEGV), 128 + SIGSEGV},
    {"sigabrt", nullptr, to_question, "Время", signal_end(SIGABRT), 128 + SIGABRT},
    {"sigbus", nullptr, to_question, "Время", signal_end(SIGBUS), 128 + SIGBUS},
    {"sigfpe", nullptr, to_question, "Время", signal_end(SIGFPE), 128 + SIGFPE},
    {"sigill", nullptr, to_question, "Время", signal_end(SIGILL), 128 + SIGILL},
    {"sigtrap", nullptr, to_question, "Время", signal_end(SIGTRAP), 128 + SIGTRAP},
    {"sigsys", nullptr, to_question, "Время", signal_end(SIGSYS), 128 + SIGSYS},
    {"sigusr1", nullptr, to_question, "Время", signal_end(SIGUSR1), 128 + SIGUSR1},
    {"sigusr2", nullptr, to_question, "Время", signal_end(SIGUSR2), 128 + SIGUSR2},
    {"sigalrm", nullptr, to_question, "Время", signal_end(SIGALRM), 128 + SIGALRM},
    {"sigpipe", nullptr, to_question, "Время", signal_end(SIGPIPE), 128 + SIGPIPE},
    {"sigxcpu", nullptr, to_question, "Время", signal_end(SIGXCPU), 128 + SIGXCPU},
    // A size limit's signal is ignored, so that the record's write fails instead: the
    // test goes on, here to Esc.
    {"sigxfsz_ignored", nullptr, to_question, "Время",
     [](const Session& s) {
         kill(s.program_pid(), SIGXFSZ);
         s.send_keys(tmux_keys("Esc"));
     },
     0},
    {"sigvtalrm", nullptr, to_question, "Время", signal_end(SIGVTALRM), 128 + SIGVTALRM},
    {"sigprof", nullptr, to_question, "Время", signal_end(SIGPROF), 128 + SIGPROF},
    {"sigpoll", nullptr, to_question, "Время", signal_end(SIGPOLL), 128 + SIGPOLL},
    {"sigpwr", nullptr, to_question, "Время", signal_end(SIGPWR), 128 + SIGPWR},
    {"sigstkflt", nullptr, to_question, "Время", signal_end(SIGSTKFLT), 128 + SIGSTKFLT},
    {"sigrtmin", nullptr, to_question, "Время", [](const Session& s) { kill(s.program_pid(), SIGRTMIN); },
     128 + SIGRTMIN},
};

class Ending : public testing::TestWithParam<EndCase> {};

TEST_P(Ending, HandsTheTerminalBackAndKeepsTheLastScreen) {
    const EndCase& c = GetParam();
    const Folder folder(shipped_files());
    if (c.spoil) c.spoil(folder.path());
    const Session session(kProgram, launch_in(folder.path()));
    ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));
    c.reach(session);
    c.end(session);
    ASSERT_TRUE(session.wait_for_end()) << "the program did not end";
    EXPECT_EQ(session.status(), c.status);
    expect_handed_back(session, c.kept);
    EXPECT_EQ(session.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Terminal, Ending, testing::ValuesIn(kEnds),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- A lost terminal ends the program --------------------------------------------

// A closed window: the terminal goes, and the shell passes the hang-up on to the
// program; or, with the hang-up ignored (nohup), the program learns it from its reads.
class HangUp : public testing::TestWithParam<bool> {};

TEST_P(HangUp, EndsTheProgramWhenTheTerminalGoes) {
    const bool ignored = GetParam();
    Launch launch = launch_in(kMaterial);
    launch.ignore_hangup = ignored;
    const Session session(kProgram, launch);
    ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));
    session.kill_pane();
    if (!ignored) kill(session.program_pid(), SIGHUP);
    std::this_thread::sleep_for(2s);
    const double cpu = terminal_test::cpu_seconds(session.program_pid());
    EXPECT_LT(cpu, 0) << "still there two seconds later, having used " << cpu << " s of CPU time";
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.status(), 128 + SIGHUP);
}

INSTANTIATE_TEST_SUITE_P(Terminal, HangUp, testing::Bool(),
                         [](const auto& c) { return c.param ? "hangup_ignored" : "window_closed"; });

// A stop hands the terminal back for as long as it lasts; going on takes it again and
// draws the screen anew.
TEST(Stop, HandsTheTerminalBackUntilTheJobGoesOn) {
    Launch launch = launch_in(kMaterial);
    launch.job_control = true;
    const Session session(kProgram, launch);
    ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));
    to_question(session);
    kill(session.program_pid(), SIGTSTP);
    ASSERT_TRUE(Session::wait_for([&] { return terminal_test::process_state(session.program_pid()) == 'T'; }));
    expect_modes_handed_back(session);

    session.continue_job();
    expect_frame(session, expected_frame(shipped_files(), "Enter"));
    EXPECT_TRUE(tty_settings(session).count("-icanon"));
    session.send_keys(tmux_keys("Down Enter"));
    expect_frame(session, expected_frame(shipped_files(), "Enter Down Enter"));
}

// The examiner's live view stopped for longer than its two seconds between readings:
// when the job goes on it takes the terminal again before it draws, so that nothing of
// it is left on the shell's screen once it ends.
TEST(Stop, TheLiveViewDrawsNothingOnTheShellsScreen) {
    char pattern[] = "/tmp/cstest-watch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern, watch = folder / "watch";
    std::ofstream(watch) << "#!/bin/sh\nexec '" << kProgram << "' status --watch\n";
    fs::permissions(watch, fs::perms::owner_all);
    Launch launch = launch_in(folder);
    launch.job_control = true;
    {
        const Session session(watch.string(), launch);
        ASSERT_TRUE(session.wait_for_text("cstest status:"));
        kill(session.program_pid(), SIGTSTP);
        ASSERT_TRUE(Session::wait_for([&] { return terminal_test::process_state(session.program_pid()) == 'T'; }));
        std::this_thread::sleep_for(2500ms);  // a reading is due when it goes on
        session.continue_job();
        ASSERT_TRUE(session.wait_for_text("Кандидат"));
        session.send_keys({"q"});
        ASSERT_TRUE(session.wait_for_text("AFTER"));
        for (const std::string& row : session.rows()) EXPECT_EQ(row.find("cstest status:"), std::string::npos) << row;
    }
    fs::remove_all(folder);
}

// A program started with stops ignored (as a launcher may start it) stays unstoppable,
// even after a SIGCONT from elsewhere.
TEST(Stop, AnInheritedIgnoreOutlastsAContinue) {
    char pattern[] = "/tmp/cstest-nostop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern, unstoppable = folder / "unstoppable";
    std::ofstream(unstoppable) << "#!/bin/sh\ntrap '' TSTP\ncd '" << kMaterial.string() << "' && exec '" << kProgram
                               << "'\n";
    fs::permissions(unstoppable, fs::perms::owner_all);
    Launch launch = launch_in(folder);
    launch.job_control = true;
    {
        const Session session(unstoppable.string(), launch);
        ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));
        kill(session.program_pid(), SIGCONT);
        std::this_thread::sleep_for(200ms);
        kill(session.program_pid(), SIGTSTP);
        std::this_thread::sleep_for(300ms);
        EXPECT_NE(terminal_test::process_state(session.program_pid()), 'T') << "the program stopped";
        to_question(session);
        expect_frame(session, expected_frame(shipped_files(), "Enter"));
    }
    fs::remove_all(folder);
}

// Without job control the kernel drops the stop: the program must not stay behind in
// the handed-back modes, where keys would wait for a line end and be echoed.
TEST(Stop, ThatNeverComesLeavesTheProgramWorking) {
    const Session session(kProgram, launch_in(kMaterial));
    ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));
    to_question(session);
    kill(session.program_pid(), SIGTSTP);
    std::this_thread::sleep_for(100ms);
    session.send_keys(tmux_keys("Down"));
    expect_frame(session, expected_frame(shipped_files(), "Enter Down"));
}

// ---- Resizes -----------------------------------------------------------------

TEST(Resize, SmallWindowShowsTheMessageTakesNoKeyAndTheScreenComesBack) {
    const Session session(kProgram, launch_in(kMaterial));
    ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));

    session.resize(60, 20);
    ASSERT_TRUE(session.wait_for_text(kSmallWindow));
    session.send_keys(tmux_keys("Enter Down x"));  // none of them may reach the program
    std::this_thread::sleep_for(200ms);
    session.resize(80, 30);
    expect_screen(session, kIntroduction);

    session.send_keys({"Enter"});
    const Frame question = expected_frame(shipped_files(), "Enter");
    expect_frame(session, question);
    for (const auto& [columns, rows] : {std::pair{1, 1}, {79, 25}, {80, 24}, {3, 2}}) {
        session.resize(columns, rows);
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(session.program_running()) << columns << " x " << rows;
    }
    session.resize(80, 25);
    expect_frame(session, question);
    EXPECT_FALSE(session.status().has_value());
}

TEST(Resize, StartingInASmallWindowWaitsForALargerOne) {
    Launch launch = launch_in(kMaterial);
    launch.columns = 70;
    launch.rows = 25;
    const Session session(kProgram, launch);
    ASSERT_TRUE(session.wait_for_text(kSmallWindow));
    session.send_keys({"Enter"});
    std::this_thread::sleep_for(200ms);
    session.resize(80, 30);
    expect_screen(session, kIntroduction);
}

// ---- Keys --------------------------------------------------------------------

// How long a lone Esc takes to end the program, seen as the terminal's line mode coming
// back, in milliseconds: counted from just after the key was sent (at least) and from
// just before (at most).
struct Taken {
    long at_least = -1, at_most = -1;
};

Taken esc_taken(const std::map<std::string, std::string>& env) {
    const Session session(kProgram, launch_in(kMaterial, env));
    if (!session.wait_for_text("Желаем успеха!")) return {};
    const std::string tty = session.pane_tty();
    const auto before = std::chrono::steady_clock::now();
    session.send_keys({"Escape"});
    const auto after = std::chrono::steady_clock::now();
    if (!Session::wait_for([&] { return terminal_test::line_mode(tty); }, 5s, 1ms)) return {};
    const auto seen = std::chrono::steady_clock::now();
    const auto ms = [](auto span) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
    };
    return {ms(seen - after), ms(seen - before)};
}

TEST(EscapeKey, ALoneEscIsTakenWithinATenthOfASecond) {
    const Taken taken = esc_taken({});
    EXPECT_GE(taken.at_least, 0);
    EXPECT_LT(taken.at_least, 100);
}

TEST(EscapeKey, TheUsersEscDelayIsRespected) {
    const Taken taken = esc_taken({{"ESCDELAY", "600"}});
    EXPECT_GE(taken.at_most, 600);
    EXPECT_LT(taken.at_least, 1500);
}

struct BytesCase {
    const char* name;
    std::string bytes;     // sent in one write at question 1
    const char* keys;      // the same as key names on the scripted console
};

void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

const BytesCase kBytes[] = {
    {"csi_down", "\x1b[B", "Down"},
    {"ss3_down", "\x1bOB", "Down"},
    {"csi_up", "\x1b[A", "Up"},
    {"pgdn", "\x1b[6~", "PgDn"},
    {"pgdn_pgdn_pgup", "\x1b[6~\x1b[6~\x1b[5~", "PgDn PgDn PgUp"},
    {"enter_as_cr", "\r", "Enter"},
    {"enter_as_lf", "\n", "Enter"},
    {"enter_as_cr_lf", "\r\n", "Enter"},
};

class KeyBytes : public testing::TestWithParam<BytesCase> {};

// With no escape delay at all, a sequence split between reads would end the program
// as a lone Esc.
TEST_P(KeyBytes, ASequenceInOneWriteIsOneKey) {
    const BytesCase& c = GetParam();
    const Files files = testing_support::whole_test([](int) { return 30; });
    const Folder folder(files);
    const Session session(kProgram, launch_in(folder.path(), {{"ESCDELAY", "0"}}));
    ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));
    to_question(session);
    session.send_bytes(c.bytes);
    expect_frame(session, expected_frame(files, std::string("Enter ") + c.keys));
    EXPECT_TRUE(session.program_running());
}

INSTANTIATE_TEST_SUITE_P(Terminal, KeyBytes, testing::ValuesIn(kBytes),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- Screens as the model has them ------------------------------------------------

struct ScreenCase {
    const char* name;
    const char* keys;
    const char* term = nullptr;  // the program's TERM inside tmux, if not tmux's own
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

const ScreenCase kScreens[] = {
    {"introduction", ""},
    {"first_question", "Enter"},
    {"marker_moved", "Enter Down Down Down"},
    {"second_question", "Enter Down Enter"},
    {"picture_question", "Enter*45 PgDn"},
    // xterm's description erases characters in the background colour, which tmux's
    // lacks; paging must stay exact with either.
    {"long_question_paged_as_xterm", "Enter*4 PgDn PgDn PgDn PgUp", "xterm-256color"},
    {"picture_paged_as_xterm", "Enter*45 PgDn PgDn PgUp", "xterm-256color"},
};

class Screens : public testing::TestWithParam<ScreenCase> {};

TEST_P(Screens, ShowTheModelWithTheCursorInPlace) {
    std::map<std::string, std::string> env;
    if (GetParam().term) env["TERM"] = GetParam().term;
    const Session session(kProgram, launch_in(kMaterial, env));
    ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));
    session.send_keys(tmux_keys(GetParam().keys));
    expect_frame(session, expected_frame(shipped_files(), GetParam().keys));
}

INSTANTIATE_TEST_SUITE_P(Terminal, Screens, testing::ValuesIn(kScreens),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- Terminal types and NO_COLOR --------------------------------------------------

struct ColourCase {
    const char* name;
    std::map<std::string, std::string> env;
    bool colour;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

const ColourCase kColours[] = {
    {"linux", {{"TERM", "linux"}}, true},
    {"screen", {{"TERM", "screen"}}, true},
    {"vt100", {{"TERM", "vt100"}}, false},
    {"no_color", {{"NO_COLOR", "1"}}, false},
};

class Colours : public testing::TestWithParam<ColourCase> {};

// A cell as the model has it and as tmux shows it. tmux reports no cells past a row's
// last glyph, and a blank's text colour does not show, so the renderer may pick any.
struct ShownCell {
    int x, y;
    int attr;  // without blink, which is not shown
    bool glyph;
    Pen pen;
};

std::vector<ShownCell> shown_cells(const Session& session, const Frame& frame) {
    std::vector<ShownCell> out;
    const auto pens = session.pens();
    for (int y = 1; y <= kScreenRows && y <= static_cast<int>(pens.size()); ++y) {
        const auto& row = pens[static_cast<std::size_t>(y - 1)];
        for (int x = 1; x <= 80 && x <= static_cast<int>(row.size()); ++x) {
            const std::uint8_t ch = frame.ch(x, y);
            out.push_back({x, y, frame.attr(x, y) & 0x7F, ch != 0 && ch != ' ' && ch != 0xFF,
                           row[static_cast<std::size_t>(x - 1)]});
        }
    }
    return out;
}

// Expects `key` of each cell to decide `seen` alone, and different keys to look different.
template <typename Key, typename Seen>
void expect_one_to_one(const std::vector<std::pair<Key, Seen>>& pairs, const char* what) {
    std::map<Key, Seen> seen_of;
    std::map<Seen, Key> key_of;
    for (const auto& [key, seen] : pairs) {
        EXPECT_EQ(seen_of.emplace(key, seen).first->second, seen) << what << " " << key << " is drawn two ways";
        EXPECT_EQ(key_of.emplace(seen, key).first->second, key) << what << "s " << key_of[seen] << " and " << key
                                                                << " look alike";
    }
}

// The first cell with a glyph inside a rectangle of the screen.
const ShownCell* first_glyph(const std::vector<ShownCell>& cells, int left, int top, int right, int bottom) {
    for (const ShownCell& c : cells)
        if (c.glyph && c.x >= left && c.x <= right && c.y >= top && c.y <= bottom) return &c;
    return nullptr;
}

TEST_P(Colours, KeepAttributesApart) {
    const ColourCase& c = GetParam();
    const Session session(kProgram, launch_in(kMaterial, c.env));
    ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));
    const std::string keys = "Enter Down";  // the marker on B, A back to plain
    session.send_keys(tmux_keys(keys));
    const Frame frame = expected_frame(shipped_files(), keys);
    expect_frame(session, frame);
    const std::vector<ShownCell> cells = shown_cells(session, frame);
    ASSERT_GT(cells.size(), 1000u);

    if (c.colour) {
        // Eight colours: bright text is bold, and no two attributes look alike.
        std::vector<std::pair<int, std::tuple<int, int, bool>>> glyph_pens;
        std::vector<std::pair<int, int>> backgrounds;
        for (const ShownCell& cell : cells) {
            backgrounds.emplace_back(cell.attr >> 4, cell.pen.bg);
            if (!cell.glyph) continue;
            EXPECT_EQ(cell.pen.bold, (cell.attr & 0x08) != 0) << "cell " << cell.x << "," << cell.y;
            EXPECT_LT(cell.pen.fg, 8) << "cell " << cell.x << "," << cell.y;
            glyph_pens.emplace_back(cell.attr, std::tuple{cell.pen.fg, cell.pen.bg, cell.pen.bold});
        }
        expect_one_to_one(glyph_pens, "attribute");
        expect_one_to_one(backgrounds, "background");
    } else {
        for (const ShownCell& cell : cells) {
            EXPECT_EQ(cell.pen.fg, -1) << "colour at " << cell.x << "," << cell.y;
            EXPECT_EQ(cell.pen.bg, -1) << "colour at " << cell.x << "," << cell.y;
        }
        const ShownCell* marker = first_glyph(cells, 1, 22, 1, 22);
        const ShownCell* letter = first_glyph(cells, 1, 21, 1, 21);
        const ShownCell* question = first_glyph(cells, 1, 1, 74, 20);
        const ShownCell* answer = first_glyph(cells, 4, 21, 80, 25);
        const ShownCell* key_help = first_glyph(cells, 75, 5, 80, 20);
        ASSERT_TRUE(marker && letter && question && answer && key_help);
        EXPECT_NE(marker->pen, letter->pen);
        EXPECT_NE(marker->pen, question->pen);
        EXPECT_NE(question->pen, answer->pen);
        EXPECT_NE(question->pen, key_help->pen);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminal, Colours, testing::ValuesIn(kColours),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- Refusing to start --------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::map<std::string, std::string> env;
    bool stdin_null, stdout_file;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const RefusalCase kRefusals[] = {
    {"input_not_a_terminal", {}, true, false},
    {"output_not_a_terminal", {}, false, true},
    {"unknown_term", {{"TERM", "no-such-terminal"}}, false, false},
    {"missing_term", {{"TERM", ""}}, false, false},
    {"term_without_cursor_motion", {{"TERM", "dumb"}}, false, false},
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhyInOneLineAndDrawsNothing) {
    const RefusalCase& c = GetParam();
    Launch launch = launch_in(kMaterial, c.env);
    const Folder output({});
    const fs::path written = output.path() / "stdout";
    if (c.stdin_null) launch.stdin_from = "/dev/null";
    if (c.stdout_file) launch.stdout_to = written;
    const Session session(kProgram, launch);
    ASSERT_TRUE(session.wait_for_end());
    EXPECT_EQ(session.status(), 1);
    const std::string errors = session.errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.rfind("cstest: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.back(), '\n');
    EXPECT_EQ(read_file(written), "");
    ASSERT_TRUE(session.wait_for_text("AFTER"));
    expect_modes_handed_back(session);
    const std::vector<std::string> rows = session.rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "BEFORE");
    EXPECT_EQ(rows[1], "AFTER");
}

INSTANTIATE_TEST_SUITE_P(Terminal, Refusal, testing::ValuesIn(kRefusals),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- Untrusted bytes in the data files --------------------------------------------

// A window title, a screen clear, a request for the title and a lone C1 introducer
// (0x9B, the byte of Ы), as code page 866 bytes.
const std::string kHostile = "\x1b]2;pwned\x07 \x1b[2J \x1b[21t Ы";

TEST(UntrustedBytes, ShowAsGlyphsAndChangeNothingElse) {
    Files files = testing_support::whole_test();
    const std::string hostile = testing_support::cp866(kHostile);
    files["question.txt"] = hostile + "\r\n" + files["question.txt"];
    files["answer.txt"] = hostile + "\r\n" + files["answer.txt"];
    for (std::size_t i = 0; i < hostile.size(); ++i) files["q45_46.txt"][2 * i] = hostile[i];
    const Folder folder(files);
    const Session session(kProgram, launch_in(folder.path()));
    ASSERT_TRUE(session.wait_for_text("Желаем успеха!"));
    const std::string title = session.format("#{pane_title}");

    session.send_keys({"Enter"});
    const Frame first = expected_frame(files, "Enter");
    ASSERT_NE(first.text(1).find("←]2;pwned ←[2J ←[21t Ы"), std::string::npos) << first.text(1);
    expect_frame(session, first);
    session.send_keys(tmux_keys("Enter*44"));
    expect_frame(session, expected_frame(files, "Enter*45"));
    EXPECT_EQ(session.format("#{pane_title}"), title);
    EXPECT_TRUE(session.program_running());
}

// ---- Locales -------------------------------------------------------------------

struct LocaleCase {
    const char* name;
    const char* locale;            // LC_ALL
    const char* source = nullptr;  // for localedef, with the charset; none for a built-in locale
    const char* charset = nullptr;
    bool stand_ins = false;        // the character set lacks Cyrillic and the arrows
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

const LocaleCase kLocales[] = {
    {"c", "C"},
    {"posix", "POSIX"},
    {"c_utf8", "C.UTF-8"},
    {"ru_utf8", "ru_RU.UTF-8", "ru_RU", "UTF-8"},
    {"latin1", "en_US.ISO-8859-1", "en_US", "ISO-8859-1", true},
    // Wide character sets, named by the locale whether or not it exists: bytes of
    // their glyphs would be controls, so the program sends ASCII alone.
    {"utf16", "en_US.UTF-16", nullptr, nullptr, true},
    {"utf32", "en_US.UTF-32", nullptr, nullptr, true},
};

// What a character set without Cyrillic shows: a ? for each letter, ^ and v for the arrows.
std::string with_stand_ins(const std::string& row) {
    std::string out;
    for (std::size_t i = 0; i < row.size();) {
        const auto lead = static_cast<unsigned char>(row[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        const std::string glyph = row.substr(i, n);
        out += n == 1 ? glyph : glyph == "↑" ? "^" : glyph == "↓" ? "v" : "?";
        i += n;
    }
    return out;
}

class Locales : public testing::TestWithParam<LocaleCase> {};

TEST_P(Locales, ShowTheIntroductionsGlyphs) {
    const LocaleCase& c = GetParam();
    std::map<std::string, std::string> env = {{"LC_ALL", c.locale}};
    const Folder locales({});
    if (c.source) {
        const std::string command = std::string("localedef -i ") + c.source + " -f " + c.charset + " " +
                                    (locales.path() / c.locale).string() + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot make " << c.locale;
        env["LOCPATH"] = locales.path().string();
    }
    const Session session(kProgram, launch_in(kMaterial, env));
    std::vector<std::string> expected = kIntroduction;
    if (c.stand_ins)
        for (std::string& row : expected) row = with_stand_ins(row);
    expect_screen(session, expected);
}

INSTANTIATE_TEST_SUITE_P(Terminal, Locales, testing::ValuesIn(kLocales),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
