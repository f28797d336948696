// Start-up on the scripted console: the introduction, the exam screen and the checks
// of the clock and the data files that may end the run before the first question.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "program.h"

namespace {

using testing_support::cp866;
using testing_support::Files;
using testing_support::Frame;
using testing_support::glyphs;
using testing_support::Legend;
using testing_support::run_program;
using testing_support::whole_test;

using Rows = std::array<std::string, console::kRows>;

// What a whole screen should show: each row's glyphs as code page 866 bytes, padded
// with spaces to the full width, and its colours as legend letters.
struct Golden {
    Rows text;
    Rows colours;
};

Golden golden(const Rows& utf8_text, const Rows& colours) {
    Golden screen{{}, colours};
    for (int y = 0; y < console::kRows; ++y) {
        std::string row = cp866(utf8_text[y]);
        row.resize(console::kColumns, ' ');
        screen.text[y] = row;
    }
    return screen;
}

void expect_screen(const Frame& frame, const Golden& screen, const Legend& legend) {
    for (int y = 1; y <= console::kRows; ++y) {
        EXPECT_EQ(frame.text(y), glyphs(screen.text[y - 1])) << "text of row " << y;
        EXPECT_EQ(frame.colours(y, legend), screen.colours[y - 1]) << "colours of row " << y;
    }
}

// ---- The introduction --------------------------------------------------------

const Legend kIntroductionColours = {{'a', 0x70}};  // black on light grey

Golden introduction() {
    Rows colours;
    colours.fill(std::string(console::kColumns, 'a'));
    return golden(
        {
            "",
            "",
            "",
            "",
            "",
            "     Предлагаемый    Вашему    вниманию   тест   разработан    Velmoran  Tessik",
            " Quorvandelt Olmac(США) для проверки компетентности в области Computer Science. ",
            "     Тест состоит из  80  заданий,  на выполнение которых отводится  170 минут. ",
            " Каждое задание включает вопрос и 5 вариантов ответа на него.  Нажимая  клавишы ",
            " ↑ и ↓, выберете правильный ответ. Ввод ответа осуществляется  нажатием клавишы ",
            " Enter (Ввод).  Если  вопрос  не помещается  в  выделенное  для него  окно,  то ",
            " для просмотра текста вопроса  можно воспользоваться  клавишами PgDn и PgUp.",
            "     Оценку своей компетентности по 1000-балльной шкале Вы узнаете,  ответив на ",
            " все вопросы или исчерпав время, отведенное на тест.",
            "",
            "                          Желаем успеха!",
        },
        colours);
}

TEST(Introduction, ShowsItsTextBlackOnLightGrey) {
    const auto run = run_program({}, "Esc");
    ASSERT_FALSE(run.frames.empty());
    expect_screen(run.frames[0], introduction(), kIntroductionColours);
}

TEST(Introduction, EscEndsTheRunBeforeTheExamScreen) {
    // No data files: had the run gone on, the start-up check would wait for a key
    // the script does not have.
    const auto run = run_program({}, "Esc");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[1].kind, 'e');
    expect_screen(run.frames[1], introduction(), kIntroductionColours);
}

// ---- The exam screen ---------------------------------------------------------

const Legend kExamColours = {
    {'.', 0x10},  // question window: blank on blue
    {'Y', 0x1E},  // start-up message: yellow on blue
    {'t', 0x71},  // time box: blue on light grey
    {'n', 0x31},  // number box: blue on cyan
    {'K', 0x50},  // key names: black on magenta
    {'m', 0x51},  // key help and the panel's blanks: blue on magenta
    {'a', 0x70},  // answer panel: black on light grey
};

// The exam screen as the start-up steps find it: the key panel has scrolled once.
Golden exam_screen() {
    return golden(
        {
            "                                                                          Время ",
            "                                                                                ",
            "                                                                          Вопрос",
            "                                                                                ",
            "                                                                           PgDn ",
            "                                                                           Текст",
            "                                                                           вверх",
            "                                                                                ",
            "                                                                           PgUp ",
            "                                                                           Текст",
            "                                                                           вниз ",
            "                                                                                ",
            "                                                                            ↑ ↓ ",
            "                                                                           Выбор",
            "                                                                          ответа",
            "                                                                                ",
            "                                                                           Enter",
            "                                                                           Ввод ",
            "                                                                          ответа",
            "                                                                                ",
            "A:",
            "B:",
            "C:",
            "D:",
            "E:",
        },
        {
            "..........................................................................tttttt",
            "..........................................................................tttttt",
            "..........................................................................nnnnnn",
            "..........................................................................nnnnnn",
            "..........................................................................mKKKKm",
            "..........................................................................mmmmmm",
            "..........................................................................mmmmmm",
            "..........................................................................mmmmmm",
            "..........................................................................mKKKKm",
            "..........................................................................mmmmmm",
            "..........................................................................mmmmmm",
            "..........................................................................mmmmmm",
            "..........................................................................mmKmKm",
            "..........................................................................mmmmmm",
            "..........................................................................mmmmmm",
            "..........................................................................mmmmmm",
            "..........................................................................mKKKKK",
            "..........................................................................mmmmmm",
            "..........................................................................mmmmmm",
            "..........................................................................mmmmmm",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
        });
}

// Start-up messages start where the exam screen leaves the cursor: column 10, row 10
// of the question window, in yellow on blue.
constexpr int kMessageColumn = 10, kMessageRow = 10;

Golden exam_screen_with(const std::string& utf8_message) {
    Golden screen = exam_screen();
    const std::string message = cp866(utf8_message);
    screen.text[kMessageRow - 1].replace(kMessageColumn - 1, message.size(), message);
    screen.colours[kMessageRow - 1].replace(kMessageColumn - 1, message.size(), std::string(message.size(), 'Y'));
    return screen;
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
    const auto run = run_program(files, "Enter Enter", c.clock);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.frames.size(), 3u);
    const Frame& message = run.frames[1];
    EXPECT_EQ(message.kind, 'k');
    expect_screen(message, exam_screen_with(c.message), kExamColours);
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

// ---- Keys on the introduction ------------------------------------------------

class KeyOnIntroduction : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyOnIntroduction, GoesOnToTheExamScreen) {
    // Without data files the run stops at the first file check, on the exam screen.
    // The message's wait takes the second code of an extended key.
    const auto run = run_program({}, std::string(GetParam()) + " Enter");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.last().kind, 'e');
    expect_screen(run.last(), exam_screen_with(kNoQuestions), kExamColours);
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
        EXPECT_EQ(frame->attr(1, 21), 0x47) << "the marker left A";
        for (int row = 22; row <= 25; ++row) EXPECT_EQ(frame->attr(1, row), 0x70) << "row " << row;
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
    EXPECT_EQ(end.attr(1, 21), 0x47);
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
