// Start-up on the scripted console: the introduction, the exam screen and the checks
// of the clock and the data files that may end the run before the first question.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cp866.h"
#include "program.h"
#include "roles.h"

namespace {

using testing_support::cp866;
using testing_support::Files;
using testing_support::Frame;
using testing_support::run_program;
using testing_support::whole_test;

using testing_support::golden_cells;

// The data files of the fixture's folder alone: without --material, a folder with
// none would fall back on the material installed (or built) with the program.
testing_support::Extra only_these_files() {
    testing_support::Extra extra;
    extra.args = {"--material", "."};
    return extra;
}

TEST(Introduction, EscEndsTheRunBeforeTheExamScreen) {
    // No data files: had the run gone on, the start-up check would wait for a key
    // the script does not have.
    const auto run = run_program({}, "Esc");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[1].kind, 'e');
    EXPECT_EQ(run.frames[1].cells, golden_cells("introduction"));
}

// ---- The exam screen ---------------------------------------------------------

// Start-up messages start where the exam screen leaves the cursor: column 10, row 10
// of the question window, in the question window's colours.
constexpr int kMessageColumn = 10, kMessageRow = 10;

// The saved exam screen shows the message about question.txt; every other row is
// the same whichever message is shown.
void expect_exam_screen_with(const Frame& frame, const std::string& utf8_message) {
    const console::Cells exam_screen = golden_cells("exam_screen");
    for (int y = 1; y <= console::kRows; ++y) {
        if (y != kMessageRow) {
            EXPECT_EQ(frame.cells[y - 1], exam_screen[y - 1]) << "row " << y;
            continue;
        }
        EXPECT_EQ(testing_support::trimmed(frame.text(y, 1, 74)), "         " + utf8_message);
        for (int x = 1; x <= 74; ++x)
            EXPECT_EQ(frame.attr(x, y) & 0xF0, role::kQuestionText.attribute() & 0xF0) << "column " << x;
        for (int x = kMessageColumn; x < kMessageColumn + static_cast<int>(cp866(utf8_message).size()); ++x)
            EXPECT_EQ(frame.attr(x, y), role::kQuestionText.attribute()) << "column " << x;
    }
}

const char* const kNoClock = "Время не отслеживается! Конец работы. Ok?";
const char* const kNoQuestions = "Файл question.txt не открывается! Конец работы. Ok?";
const char* const kNoAnswers = "Файл answer.txt не открывается! Конец работы. Ok?";
const char* const kNoPictures = "Файл q45_46.txt не открывается! Конец работы. Ok?";

struct FailureCase {
    const char* name;
    std::vector<const char*> missing;
    const char* clock;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StartUpFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartUpFailure, ShowsItsMessageOnTheExamScreenWaitsForAKeyAndEnds) {
    const FailureCase& c = GetParam();
    Files files = whole_test();
    for (const char* name : c.missing) files.erase(name);
    // One key past the introduction, one for the message; a run that went on would
    // ask for a third and end with the script-exhausted status.
    const auto run = run_program(files, "Enter Enter", c.clock, only_these_files());
    EXPECT_EQ(run.status, 1) << "a failed start must not report success";
    ASSERT_EQ(run.frames.size(), 3u);
    const Frame& message = run.frames[1];
    EXPECT_EQ(message.kind, 'k');
    expect_exam_screen_with(message, c.message);
    EXPECT_EQ(message.cursor_x, kMessageColumn + static_cast<int>(cp866(c.message).size()));
    EXPECT_EQ(message.cursor_y, kMessageRow);
    EXPECT_EQ(run.frames[2].kind, 'e');
    EXPECT_EQ(run.frames[2].cells, message.cells);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, StartUpFailure,
    ::testing::Values(FailureCase{"ClockFails", {}, "fail", kNoClock},
                      FailureCase{"ClockNegative", {}, "-5", kNoClock},
                      FailureCase{"ClockIsCheckedBeforeTheFiles",
                                  {"question.txt", "answer.txt", "q45_46.txt"}, "fail", kNoClock},
                      FailureCase{"NoQuestionFile", {"question.txt"}, "0", kNoQuestions},
                      FailureCase{"NoDataFilesStopsAtTheQuestionFile",
                                  {"question.txt", "answer.txt", "q45_46.txt"}, "0", kNoQuestions},
                      FailureCase{"NoAnswerFile", {"answer.txt"}, "0", kNoAnswers},
                      FailureCase{"NoAnswerNorPictureFileStopsAtTheAnswerFile",
                                  {"answer.txt", "q45_46.txt"}, "0", kNoAnswers},
                      FailureCase{"NoPictureFile", {"q45_46.txt"}, "0", kNoPictures}),
    [](const auto& test) { return std::string(test.param.name); });

// A data file that is no regular file would never end or never answer: it gets the
// message of a file that does not open.
struct KindCase {
    const char* name;
    const char* file;
    void (*make)(const std::string& path);
    const char* message;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class DataFileKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(DataFileKind, OtherThanARegularFileDoesNotOpen) {
    const KindCase& c = GetParam();
    Files files = whole_test();
    files.erase(c.file);
    testing_support::Extra extra;
    extra.prepare = [&](const std::string& folder) { c.make(folder + "/" + c.file); };
    const auto run = run_program(files, "Enter Enter", "0", extra);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.frames.size(), 3u);
    expect_exam_screen_with(run.frames[1], c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DataFileKind,
    ::testing::Values(KindCase{"folder", "question.txt", [](const std::string& p) { mkdir(p.c_str(), 0700); }, kNoQuestions},
                      KindCase{"fifo_nobody_writes", "answer.txt", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
                               kNoAnswers},
                      KindCase{"link_to_an_endless_device", "question.txt",
                               [](const std::string& p) { symlink("/dev/zero", p.c_str()); }, kNoQuestions},
                      KindCase{"link_to_a_folder", "q45_46.txt", [](const std::string& p) { symlink("/", p.c_str()); },
                               kNoPictures}),
    [](const auto& test) { return std::string(test.param.name); });

// Where the data files come from: the current folder when it has any of them, else
// the folder --material names (or the material installed with the program).
struct SourceCase {
    const char* name;
    std::vector<const char*> here;  // the data files in the current folder
    bool material_folder;           // --material names a folder with all three
    const char* message;            // the start-up message, or none: question 1 shows
    bool installed = false;         // question 1 is the material built with the program
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class MaterialSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(MaterialSource, IsTheCurrentFolderWhenItHasAnyDataFile) {
    const SourceCase& c = GetParam();
    const Files all = whole_test();
    Files files;
    for (const char* name : c.here) files[name] = all.at(name);
    testing_support::Extra extra;
    extra.args = {"--no-record"};
    if (c.material_folder) {
        extra.prepare = [&all](const std::string& folder) {
            mkdir((folder + "/elsewhere").c_str(), 0700);
            for (const auto& [name, contents] : all) std::ofstream(folder + "/elsewhere/" + name, std::ios::binary) << contents;
        };
        extra.args.insert(extra.args.end(), {"--material", "elsewhere"});
    }
    const auto run = run_program(files, "Enter Enter", "0", extra);
    ASSERT_GE(run.frames.size(), 2u);
    if (c.message) {
        expect_exam_screen_with(run.frames[1], c.message);
    } else if (c.installed) {
        const std::string shipped = testing_support::data_files_in(CSTEST_MATERIAL).at("question.txt");
        EXPECT_EQ(testing_support::trimmed(run.frames[1].text(1, 6, 74)),
                  cp866::to_utf8(shipped.substr(0, shipped.find('\r'))));
    } else {
        EXPECT_EQ(run.frames[1].text(1, 6, 23), "Вопрос 1, строка 1");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MaterialSource,
    ::testing::Values(SourceCase{"all_here", {"question.txt", "answer.txt", "q45_46.txt"}, false, nullptr},
                      SourceCase{"some_here_is_still_here", {"question.txt", "q45_46.txt"}, false, kNoAnswers},
                      SourceCase{"named_folder_wins", {"question.txt"}, true, nullptr},
                      SourceCase{"none_here_is_the_installed_material", {}, false, nullptr, true},
                      SourceCase{"none_here_and_a_named_folder", {}, true, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Keys on the introduction ------------------------------------------------

class KeyOnIntroduction : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyOnIntroduction, GoesOnToTheExamScreen) {
    // Without data files the run stops at the first file check, on the exam screen.
    // The message's wait takes the second code of an extended key.
    const auto run = run_program({}, std::string(GetParam()) + " Enter", "0", only_these_files());
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.last().kind, 'e');
    expect_exam_screen_with(run.last(), kNoQuestions);
}

INSTANTIATE_TEST_SUITE_P(AnyButEsc, KeyOnIntroduction,
                         ::testing::Values("Enter", "65", "32", "Up", "Down", "PgDn", "PgUp", "x59"));

// The introduction reads only the leading 0 of an extended key; question 1 then reads
// the second code as a plain code, which its key loop ignores unless it is 13 or 27.
int text_lines(int n) { return n == 1 ? 25 : 3; }

class ExtendedKeyOnIntroduction : public ::testing::TestWithParam<const char*> {};

TEST_P(ExtendedKeyOnIntroduction, DoesNotActOnQuestionOne) {
    // The clock ends the test after question 1, so the end screen shows its marker.
    const auto run = run_program(whole_test(text_lines), std::string(GetParam()) + " Enter Enter", "0 10200");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.frames.size(), 4u);
    const Frame& question = run.frames[1];
    EXPECT_EQ(question.text(1, 6, 23), "Вопрос 1, строка 1") << "the text moved";
    for (const Frame* frame : {&question, &run.frames[2]}) {
        EXPECT_EQ(frame->text(21, 1, 1), "A");
        EXPECT_EQ(frame->attr(1, 21), role::kMarker.attribute()) << "the marker left A";
        for (int row = 22; row <= 25; ++row) EXPECT_EQ(frame->attr(1, row), role::kAnswers.attribute()) << "row " << row;
    }
    EXPECT_EQ(run.frames[2].text(10, 10, 19), "Вы набрали");
}

INSTANTIATE_TEST_SUITE_P(ArrowsAndPages, ExtendedKeyOnIntroduction, ::testing::Values("Down", "Up", "PgDn", "PgUp"));

TEST(ExtendedKeyOnIntroduction, SecondCodeThirteenConfirmsQuestionOneOnA) {
    const auto run = run_program(whole_test(), "x13 Enter", "0 10200");
    EXPECT_EQ(run.status, 0);
    // Question 1 never waits: the next screen waiting for a key is the end screen.
    ASSERT_EQ(run.frames.size(), 3u);
    const Frame& end = run.frames[1];
    EXPECT_EQ(end.text(10, 10, 19), "Вы набрали");
    EXPECT_EQ(end.text(4, 75, 80), "   1  ");
    EXPECT_EQ(end.text(21, 1, 1), "A");
    EXPECT_EQ(end.attr(1, 21), role::kMarker.attribute());
}

TEST(ExtendedKeyOnIntroduction, SecondCodeTwentySevenEndsTheRunInQuestionOne) {
    const auto run = run_program(whole_test(), "x27 Enter");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.frames.size(), 2u);
    const Frame& end = run.frames[1];
    EXPECT_EQ(end.kind, 'e');
    EXPECT_EQ(end.text(4, 75, 80), "   1  ");
    EXPECT_EQ(end.text(1, 6, 23), "Вопрос 1, строка 1");
}

}  // namespace
