// The question page on the scripted console: drawing a question and its answers, reading
// question.txt and answer.txt, moving through the text, moving the marker and scoring.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "headless.h"
#include "program.h"
#include "roles.h"

namespace {

using testing_support::cp866;
using testing_support::Files;
using testing_support::Frame;
using ProgramRun = testing_support::Run;
using testing_support::run_program;

// These expectations are taken from roles.h instead of being written as numbers, so a recoloured
// role changes them too, and a test fails only when a cell carries the wrong role.
constexpr int kQuestionText = role::kQuestionText.attribute();
constexpr int kAnswerText = role::kAnswers.attribute();
constexpr int kMarker = role::kMarker.attribute();
constexpr int kNumber = role::kNumber.attribute();
// A run ends with this status when the script has no key left to give. Tests compare against it to
// tell a program still waiting for input from one that ended by itself, for example with status 0
// after Esc.
constexpr int kOutOfKeys = console::headless::kOutOfKeys;

constexpr int kAnswerRow = 21;  // the answer panel's first screen row

// The right letter depends only on the question's number. The fixtures' answer texts say nothing
// about which is right, so an expected score has to be worked out from this key.
char key_of(int n) { return testing_support::right_letter(n); }

// Gives the next letter in the circle of five, so the result is never the letter passed in: C
// gives D, and E gives (4 + 1) % 5 = 0, which is A.
char other_than(char letter) { return static_cast<char>('A' + (letter - 'A' + 1) % 5); }

// Down presses that take the marker from A to `letter`.
std::string select(char letter) { return "Down*" + std::to_string(letter - 'A'); }

// ---- Fixture data ---------------------------------------------------------------

std::string lines(const std::vector<std::string>& texts) {
    // The last text gets its line end too. That matters for question.txt, where a closing E
    // without one is read as text; an empty list gives an empty string.
    std::string out;
    for (const auto& text : texts) out += text + "\n";
    return out;
}

// Both ends are included, and a `last` below `first` gives no lines at all: numbered(1, 0) is how
// the empty question is made.
std::vector<std::string> numbered(int first, int last) {
    std::vector<std::string> texts;
    for (int i = first; i <= last; ++i) texts.push_back("Line " + std::to_string(i));
    return texts;
}

// The terminator is a line holding E and nothing else, so a text passed in here must not itself be
// a lone "E", or the question would end early and later questions would shift.
std::string question(const std::vector<std::string>& texts) { return lines(texts) + "E\n"; }

// Letter and number together make every answer distinct, A2 to E2 for question 2, so a row that
// shows a neighbour's answer or one from another question is recognised at once.
std::vector<std::string> answers_of(int n) {
    std::vector<std::string> texts;
    for (char letter = 'A'; letter <= 'E'; ++letter) texts.push_back(std::string(1, letter) + std::to_string(n));
    return texts;
}

// The picture file only has to exist: these fixtures stop before question 45.
Files fixture(const std::string& questions, const std::string& answers) {
    return {{"question.txt", questions}, {"answer.txt", answers}, {"q45_46.txt", ""}};
}

// Answers for the first `count` questions.
std::string answers_for(int count) {
    std::string out;
    for (int n = 1; n <= count; ++n) out += lines(answers_of(n));
    return out;
}

// `count` one-line questions, each with its five answers.
Files simple_test(int count) {
    std::string questions;
    for (int n = 1; n <= count; ++n) questions += question({"Question " + std::to_string(n)});
    return fixture(questions, answers_for(count));
}

// Text whose characters repeat only every 61, so a cut or a wrap in the wrong place shows.
std::string wide(int length) {
    // The cycle has no capital E, so no piece cut from it can be the lone E that ends a question.
    // Its length of 61 does not divide the window's 74 columns: character 74 is n, not a, so a row
    // restarting the text would be noticed.
    static const std::string kCycle = "abcdefghijklmnopqrstuvwxyzABCDFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    for (int i = 0; i < length; ++i) out += kCycle[static_cast<std::size_t>(i) % kCycle.size()];
    return out;
}

// ---- Running ---------------------------------------------------------------------

// Runs past the introduction; frames[1] is then the first question, and each key
// event adds one frame.
ProgramRun run_keys(const Files& files, const std::string& keys, const std::string& clock = "0") {
    // The added Enter leaves the introduction, which is frames[0]. When the keys run out, K keys
    // leave K + 3 frames: the introduction, the opened question, one for each key, and a closing
    // one. "PgDn*7 PgUp*7" thus gives 17, and the frame after key k is frames[1 + k].
    return run_program(files, "Enter " + keys, clock);
}

// The screen once `keys` have all been taken in the first questions.
Frame screen_after(const Files& files, const std::string& keys) {
    const ProgramRun run = run_keys(files, keys);
    // Without this check a program that stopped early would hand back an end screen, and the
    // caller would report a confusing difference in rows instead of the real cause.
    EXPECT_EQ(run.status, kOutOfKeys) << "the program ended before its keys ran out";
    return run.last();
}

// ---- Reading the screen -------------------------------------------------------

std::string rtrim(std::string s) { return testing_support::trimmed(std::move(s)); }

// The question window's 20 rows, trailing blanks dropped.
std::vector<std::string> question_rows(const Frame& frame) {
    // Columns 75 to 80 belong to the key panel and are left out. The result has 20 entries even
    // for an empty window, so a comparison also proves that the rows below the text are blank.
    std::vector<std::string> rows;
    for (int y = 1; y <= 20; ++y) rows.push_back(rtrim(frame.text(y, 1, 74)));
    return rows;
}

// Window rows showing `texts` from column 6 on the first rows, the rest empty.
std::vector<std::string> shown(const std::vector<std::string>& texts) {
    // Takes at most 20 texts, the window's height. The five blanks stand for columns 1 to 5, and
    // trimming turns an empty text into an empty row, as question_rows() does with a blank one.
    std::vector<std::string> rows(20);
    for (std::size_t i = 0; i < texts.size(); ++i) rows[i] = rtrim("     " + texts[i]);
    return rows;
}

// The five answer texts, from column 4 of the panel.
std::vector<std::string> answer_rows(const Frame& frame) {
    // Columns 1 to 3 hold the letter, the colon and a blank. From column 4 to 80 there is room for
    // 77 characters, the limit around which the wide answer tests choose their lengths.
    std::vector<std::string> rows;
    for (int y = kAnswerRow; y < kAnswerRow + 5; ++y) rows.push_back(rtrim(frame.text(y, 4, 80)));
    return rows;
}

// The answer panel's rows, whole.
std::vector<std::string> panel_rows(const Frame& frame) {
    // Letters and colons are kept here, for tests in which an answer overwrites them or the panel
    // scrolls and carries them to another row.
    std::vector<std::string> rows;
    for (int y = kAnswerRow; y < kAnswerRow + 5; ++y) rows.push_back(rtrim(frame.text(y, 1, 80)));
    return rows;
}

// The letter column: which letter stands on each row, and which one is highlighted.
void expect_marker_on(const Frame& frame, char selected) {
    // The four other letters must have the plain answer colour, so a highlight left behind by an
    // earlier marker position fails as surely as a missing one. D, for example, is looked for on
    // row 21 + 3 = 24.
    for (char letter = 'A'; letter <= 'E'; ++letter) {
        const int y = kAnswerRow + (letter - 'A');
        SCOPED_TRACE(std::string("row of ") + letter);
        EXPECT_EQ(frame.ch(1, y), letter);
        EXPECT_EQ(frame.attr(1, y), letter == selected ? kMarker : kAnswerText);
    }
}

// The score on the end screen, or -1 if there is none.
int final_score(const Frame& frame) {
    // Only row 10 is searched. std::stoi reads the digits after the lead and stops at whatever
    // follows, so the rest of the sentence does not matter.
    const std::string row = frame.text(10);
    const std::string lead = "Вы набрали ";
    const std::size_t at = row.find(lead);
    return at == std::string::npos ? -1 : std::stoi(row.substr(at + lead.size()));
}

// A test name from free text: letters and digits kept, anything else an underscore.
std::string test_name(const std::string& text) {
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, and needs the
    // names within a suite to be unique and not empty. "Down*5" becomes Down_5 and the empty key
    // list becomes "none". The cast is needed because std::isalnum is undefined for negative char
    // values.
    std::string name;
    for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name.empty() ? "none" : name;
}

const auto kLengthName = [](const auto& test) { return std::to_string(test.param) + "_characters"; };

// A lone right answer scores 450 (raw 1); a lone wrong one 460 (raw 0).
int score_of_one(bool right) { return right ? 450 : 460; }

// ---- The common steps --------------------------------------------------------

TEST(QuestionPage, NumberBoxShowsTheQuestionNumberInTwoColumns) {
    // Nine confirmed answers open question 10, the first with two digits, on frames[10]; that is
    // why at least 11 frames are required before indexing.
    const ProgramRun run = run_keys(simple_test(10), "Enter*9");
    ASSERT_GE(run.frames.size(), 11u);
    // The digits are right-aligned on columns 77 and 78: a lone 1 stands on column 78. Both
    // columns must have the number's colour, even when the first of them is blank.
    for (const auto& [index, expected] : {std::pair{1, "   1  "}, std::pair{10, "  10  "}}) {
        const Frame& frame = run.frames[static_cast<std::size_t>(index)];
        SCOPED_TRACE("question " + std::to_string(index));
        EXPECT_EQ(frame.text(3, 75, 80), "Вопрос");
        EXPECT_EQ(frame.text(4, 75, 80), expected);
        EXPECT_EQ(frame.attr(77, 4), kNumber);
        EXPECT_EQ(frame.attr(78, 4), kNumber);
        EXPECT_EQ(question_rows(frame), shown({"Question " + std::to_string(index)}));
    }
}

// What every question shows when it opens, whatever the one before left behind.
void expect_fresh_page(const Frame& frame, const std::vector<std::string>& text,
                       const std::vector<std::string>& answers) {
    EXPECT_EQ(question_rows(frame), shown(text));
    // ASSERT stops at the first wrong cell, where EXPECT could report up to 1480 of them. It
    // returns from this helper only, so the calling test carries on with its next checks.
    for (int y = 1; y <= 20; ++y)
        for (int x = 1; x <= 74; ++x) ASSERT_EQ(frame.attr(x, y), kQuestionText) << "column " << x << ", row " << y;
    EXPECT_EQ(answer_rows(frame), answers);
    for (int y = kAnswerRow; y < kAnswerRow + 5; ++y) {
        EXPECT_EQ(frame.text(y, 2, 3), ": ");
        EXPECT_EQ(frame.attr(4, y), kAnswerText);
    }
    expect_marker_on(frame, 'A');
}

TEST(QuestionPage, EachQuestionOpensOnAFreshPage) {
    // Question 1 has three lines and long answers, while question 2 has one line and short
    // answers, so anything not erased between them stays visible on rows 2 and 3 or to the right
    // of the answers.
    const std::vector<std::string> first_text = {"Вопрос первый", "second line", "third line"};
    const std::vector<std::string> first_answers = {"The first answer of question one", "The second answer of question one",
                                                    "The third answer of question one", "The fourth answer of question one",
                                                    "The fifth answer of question one"};
    // The files hold CP866 bytes, but the expected rows are compared in the encoding of this
    // source, so the Cyrillic line also checks the conversion on the way to the screen.
    const Files files =
        fixture(cp866(question(first_text) + question({"Only"})), cp866(lines(first_answers) + lines(answers_of(2))));
    // Leaves question 1 with C highlighted.
    const ProgramRun run = run_keys(files, "Down Down Enter");
    // Frames 1 to 3 are question 1 with the marker on A, B and C, and frame 4 is question 2 as
    // opened by Enter. Its marker must be back on A although C was the last one highlighted.
    ASSERT_GE(run.frames.size(), 5u);
    {
        SCOPED_TRACE("question 1");
        expect_fresh_page(run.frames[1], first_text, first_answers);
        expect_marker_on(run.frames[3], 'C');
    }
    {
        SCOPED_TRACE("question 2");
        expect_fresh_page(run.frames[4], {"Only"}, answers_of(2));
    }
}

// ---- Loading and moving through the text ---------------------------------

TEST(QuestionText, MovesOneLinePerKeyWithinItsLines) {
    // The window shows 19 lines at a time, so 25 lines leave 25 - 19 = 6 steps. The seventh press
    // in each direction has nowhere to go and must leave the screen as it was.
    const ProgramRun run = run_keys(fixture(question(numbered(1, 25)), answers_for(1)), "PgDn*7 PgUp*7");
    ASSERT_EQ(run.frames.size(), 17u);
    for (int presses = 0; presses <= 6; ++presses) {
        SCOPED_TRACE(std::to_string(presses) + " PgDn");
        EXPECT_EQ(question_rows(run.frames[static_cast<std::size_t>(1 + presses)]),
                  shown(numbered(1 + presses, 19 + presses)));
    }
    EXPECT_EQ(run.frames[8].cells, run.frames[7].cells) << "a seventh PgDn moved the text past line 25";
    for (int presses = 1; presses <= 6; ++presses) {
        SCOPED_TRACE(std::to_string(presses) + " PgUp");
        EXPECT_EQ(question_rows(run.frames[static_cast<std::size_t>(8 + presses)]),
                  shown(numbered(7 - presses, 25 - presses)));
    }
    EXPECT_EQ(run.frames[15].cells, run.frames[14].cells) << "PgUp moved the text above line 1";
    EXPECT_EQ(run.frames[2].attr(6, 1), kQuestionText);
}

class ShortQuestion : public ::testing::TestWithParam<int> {};

TEST_P(ShortQuestion, NeitherPgDnNorPgUpMovesIt) {
    const int count = GetParam();
    const ProgramRun run = run_keys(fixture(question(numbered(1, count)), answers_for(1)), "PgDn PgUp PgDn");
    ASSERT_EQ(run.frames.size(), 6u);
    EXPECT_EQ(question_rows(run.frames[1]), shown(numbered(1, count)));
    // Whole cells are compared, characters and colours together, so a redraw that changed only a
    // colour would fail as well.
    for (std::size_t i = 2; i <= 4; ++i) EXPECT_EQ(run.frames[i].cells, run.frames[1].cells) << "after key " << i - 1;
}

// 19 lines is the longest text that fits without moving, and 0 is a question made of nothing but
// its terminator.
INSTANTIATE_TEST_SUITE_P(Lines, ShortQuestion, ::testing::Values(0, 1, 19),
                         [](const auto& test) { return std::to_string(test.param) + "_lines"; });

// ---- Reading question.txt -------------------------------------------------

TEST(QuestionText, CarriageReturnsAreDroppedWhereverTheyStand) {
    const std::string lf = question({"First line", "Second line"}) + question({"Other"});
    const std::string crlf = "First line\r\nSecond line\r\nE\r\nOther\r\nE\r\n";
    // Carriage returns stand before a line, inside words, doubled before a line feed and around
    // the terminator. "E\r\r\n" still has to count as a lone E once they are dropped.
    const std::string scattered = "\rFirst\r li\rne\r\r\nSecond line\nE\r\r\n\rOther\r\nE\r\n";
    const std::string answers = answers_for(2);
    const std::string answers_crlf = "A1\r\nB1\r\nC1\r\nD1\r\nE1\r\nA2\r\nB2\r\nC2\r\nD2\r\nE2\r\n";
    // The last answer has no line end and is still read in full. In question.txt a final E without
    // one would not be a terminator.
    const std::string answers_scattered = "\rA1\r\nB\r1\nC1\r\r\nD1\nE1\n\rA2\nB2\nC2\r\nD2\nE2";

    // The plain version is checked against literal rows first. Only then is it used as the
    // reference, so the three versions cannot agree merely by being wrong in the same way.
    const ProgramRun expected = run_keys(fixture(lf, answers), "Enter");
    ASSERT_EQ(expected.frames.size(), 4u);
    EXPECT_EQ(question_rows(expected.frames[1]), shown({"First line", "Second line"}));
    EXPECT_EQ(question_rows(expected.frames[2]), shown({"Other"}));
    EXPECT_EQ(answer_rows(expected.frames[2]), answers_of(2));

    for (const auto& [questions, answer_file] : {std::pair{crlf, answers_crlf}, std::pair{scattered, answers_scattered}}) {
        SCOPED_TRACE(questions);
        const ProgramRun run = run_keys(fixture(questions, answer_file), "Enter");
        ASSERT_EQ(run.frames.size(), 4u);
        EXPECT_EQ(run.frames[1].cells, expected.frames[1].cells);
        EXPECT_EQ(run.frames[2].cells, expected.frames[2].cells);
    }
}

struct FileEndCase {
    const char* name;
    std::string questions;
    // Needs exactly three entries, since the test indexes one for each question; an empty list
    // stands for a question with no text.
    std::vector<std::vector<std::string>> shown;  // the text of questions 1 to 3
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when reporting a
// failure. Without it the parameter would be printed as raw bytes.
void PrintTo(const FileEndCase& c, std::ostream* os) { *os << c.name; }

class QuestionFileEnd : public ::testing::TestWithParam<FileEndCase> {};

TEST_P(QuestionFileEnd, EndsTheQuestionAndLeavesLaterOnesEmpty) {
    const FileEndCase& c = GetParam();
    // Answers exist for three questions although the question file may stop earlier. The two files
    // are read independently: a question without text must still show its own answers and accept
    // Enter.
    const ProgramRun run = run_keys(fixture(c.questions, answers_for(3)), "Enter Enter");
    ASSERT_EQ(run.status, kOutOfKeys);
    ASSERT_EQ(run.frames.size(), 5u);
    for (std::size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE("question " + std::to_string(n));
        EXPECT_EQ(question_rows(run.frames[n]), shown(c.shown[n - 1]));
        EXPECT_EQ(answer_rows(run.frames[n]), answers_of(static_cast<int>(n)));
    }
}

// In the first case byte 1A ends the file in mid-line: "Two" is kept as a line, and "Three" and
// everything after it is gone. With carriage returns alone nothing ends a line, so the whole file
// joins into "OneTwoENextE", and no E in it stands alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuestionFileEnd,
    ::testing::Values(
        FileEndCase{"ctrl_z_inside_a_line", "One\nTwo\x1AThree\nE\nNext\nE\n", {{"One", "Two"}, {}, {}}},
        FileEndCase{"ctrl_z_after_a_terminator", "One\nE\n\x1ANext\nE\n", {{"One"}, {}, {}}},
        FileEndCase{"last_E_without_line_end_is_text", "One\nE\nNext\nE", {{"One"}, {"Next", "E"}, {}}},
        FileEndCase{"no_terminator", "One\nTwo\n", {{"One", "Two"}, {}, {}}},
        FileEndCase{"carriage_returns_alone_end_no_line", "One\rTwo\rE\rNext\rE\r", {{"OneTwoENextE"}, {}, {}}},
        FileEndCase{"only_a_lone_E_ends", "One\nE \ne\nEE\nE\nNext\nE\n", {{"One", "E", "e", "EE"}, {"Next"}, {}}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Lines wider than the window ------------------------------------------

// Characters from..to-1 of wide(length).
std::string cut(std::size_t from, std::size_t to) { return wide(148).substr(from, to - from); }

struct WideLineCase {
    int length;
    std::vector<std::string> rows;  // the window's first rows, a line "Next" following
};

void PrintTo(const WideLineCase& c, std::ostream* os) { *os << c.length << " characters"; }

class WideLine : public ::testing::TestWithParam<WideLineCase> {};

// Up to 73 characters the line wraps and the next line still starts on the next row,
// over the overflow's right; a cut line reads on, its pieces taking rows of their own.
TEST_P(WideLine, WrapsAtTheWindowEdgeAndReadsOn) {
    // With 70 characters, 69 fill columns 6 to 74 and the last wraps to column 1 of row 2. "Next"
    // then starts on column 6 of that same row, which leaves four blanks between them.
    const WideLineCase& c = GetParam();
    const Frame frame = screen_after(fixture(question({wide(c.length), "Next"}), answers_for(1)), "");
    std::vector<std::string> expected = c.rows;
    // Padding to 20 rows matches what question_rows() returns and demands that nothing was written
    // below the listed rows.
    expected.resize(20);
    EXPECT_EQ(question_rows(frame), expected);
}

// Text starts on column 6, so a first row holds 74 - 5 = 69 characters, while an overflow starts
// on column 1. Expected rows made of a wrapped remainder therefore have no indent.
const std::string kIndent = "     ";

// For 147 the pieces are 74 and 73 characters. The second starts on column 6 of row 2, fills it
// with characters 74 to 142 and wraps four more onto row 3, where "Next" joins them. At 148 the
// second piece is full as well, so the line end is read separately and "Next" moves to row 4.
INSTANTIATE_TEST_SUITE_P(
    Lengths, WideLine,
    ::testing::Values(WideLineCase{68, {kIndent + cut(0, 68), kIndent + "Next"}},
                      WideLineCase{69, {kIndent + cut(0, 69), kIndent + "Next"}},
                      WideLineCase{70, {kIndent + cut(0, 69), cut(69, 70) + "    Next"}},
                      WideLineCase{73, {kIndent + cut(0, 69), cut(69, 73) + " Next"}},
                      // Pieces of 74: the second starts at column 6 of the row the first ended on.
                      WideLineCase{74, {kIndent + cut(0, 69), cut(69, 74), kIndent + "Next"}},
                      WideLineCase{75, {kIndent + cut(0, 69), cut(69, 75), kIndent + "Next"}},
                      WideLineCase{100, {kIndent + cut(0, 69), cut(69, 100), kIndent + "Next"}},
                      WideLineCase{147, {kIndent + cut(0, 69), cut(69, 143), cut(143, 147) + " Next"}},
                      WideLineCase{148, {kIndent + cut(0, 69), cut(69, 143), cut(143, 148), kIndent + "Next"}}),
    [](const auto& test) { return std::to_string(test.param.length) + "_characters"; });

// The first question's screen when its 19th line is `text` and a short line follows.
Frame screen_with_row19_line(const std::string& text) {
    std::vector<std::string> texts = numbered(1, 18);
    texts.push_back(text);
    texts.push_back("After");
    return screen_after(fixture(question(texts), answers_for(1)), "");
}

class WideLineOnRow19 : public ::testing::TestWithParam<int> {};

// The line feed after a wrapped line on row 19 runs past row 20 and scrolls the window.
TEST_P(WideLineOnRow19, WrappedLineScrollsTheWindowUp) {
    const std::string text = wide(GetParam());
    const Frame frame = screen_with_row19_line(text);

    std::vector<std::string> expected = shown(numbered(2, 18));
    expected[17] = "     " + text.substr(0, 69);
    expected[18] = text.substr(69);
    EXPECT_EQ(question_rows(frame), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WideLineOnRow19, ::testing::Values(69, 73), kLengthName);

class CutLineOnRow19 : public ::testing::TestWithParam<int> {};

// A piece of 74 characters has no line feed: it ends on column 5 of row 20, and the
// rest of the line is not written while loading.
TEST_P(CutLineOnRow19, NeverScrolls) {
    const std::string text = wide(GetParam());
    const Frame frame = screen_with_row19_line(text);

    std::vector<std::string> expected = shown(numbered(1, 18));
    expected[18] = "     " + text.substr(0, 69);
    // Limited to five characters because the first piece is 74 long and 69 of them are on row 19.
    // At 100 characters the other 26 form the next line of the text, beyond the 19 that are
    // written.
    expected[19] = text.substr(69, 5);
    EXPECT_EQ(question_rows(frame), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CutLineOnRow19, ::testing::Values(74, 100), kLengthName);

TEST(QuestionText, RedrawOfAWideLineOnRow19ScrollsAtOnce) {
    const std::string text = wide(70);
    std::vector<std::string> texts = numbered(1, 19);
    texts.push_back(text);
    const ProgramRun run = run_keys(fixture(question(texts), answers_for(1)), "PgDn PgDn PgUp");
    ASSERT_EQ(run.frames.size(), 6u);

    std::vector<std::string> scrolled = shown(numbered(3, 19));
    scrolled[17] = "     " + text.substr(0, 69);
    scrolled[18] = text.substr(69);
    EXPECT_EQ(question_rows(run.frames[2]), scrolled);
    EXPECT_EQ(run.frames[3].cells, run.frames[2].cells) << "the view went past the last line";
    EXPECT_EQ(question_rows(run.frames[4]), shown(numbered(1, 19)));
}

TEST(QuestionText, ViewStartingOnASecondPieceLeavesTheFirstColumnsEmpty) {
    const std::string text = wide(100);
    std::vector<std::string> texts = {text};
    for (const auto& line : numbered(2, 20)) texts.push_back(line);
    const ProgramRun run = run_keys(fixture(question(texts), answers_for(1)), "PgDn");
    ASSERT_EQ(run.frames.size(), 4u);

    std::vector<std::string> loaded = shown(numbered(1, 18));
    loaded[0] = "     " + text.substr(0, 69);
    loaded[1] = text.substr(69);  // five characters on columns 1-5, the second piece from column 6
    for (std::size_t row = 2; row < 19; ++row) loaded[row] = "     Line " + std::to_string(row);
    EXPECT_EQ(question_rows(run.frames[1]), loaded);

    std::vector<std::string> moved = shown(numbered(1, 19));
    // Characters 69 to 73 belong to the first piece, which is no longer on view. The row holds
    // characters 74 to 99 from column 6, and columns 1 to 5 stay blank.
    moved[0] = "     " + text.substr(74);
    for (std::size_t row = 1; row < 19; ++row) moved[row] = "     Line " + std::to_string(row + 1);
    EXPECT_EQ(question_rows(run.frames[2]), moved);
}

// ---- Questions longer than the buffer -------------------------------------

struct LongQuestionCase {
    const char* name;
    // Holds the lines without the terminator; the test adds "E" and the two questions that follow.
    std::string text;
};

void PrintTo(const LongQuestionCase& c, std::ostream* os) { *os << c.name; }

class LongQuestion : public ::testing::TestWithParam<LongQuestionCase> {};

// At most 59 lines are kept; the rest up to the terminator is passed over, so the
// questions after it start where they should.
TEST_P(LongQuestion, KeepsFiftyNineLinesAndTheNextQuestionStartsRight) {
    const std::string questions = GetParam().text + "E\n" + question({"Second 1", "Second 2"}) + question({"Third"});
    const ProgramRun run = run_keys(fixture(questions, answers_for(3)), "PgDn*41 Enter Enter");
    ASSERT_EQ(run.status, kOutOfKeys);
    ASSERT_EQ(run.frames.size(), 46u);
    EXPECT_EQ(question_rows(run.frames[1]), shown(numbered(1, 19)));
    EXPECT_EQ(question_rows(run.frames[41]), shown(numbered(41, 59)));
    EXPECT_EQ(run.frames[42].cells, run.frames[41].cells) << "PgDn went past line 59";
    EXPECT_EQ(question_rows(run.frames[43]), shown({"Second 1", "Second 2"}));
    EXPECT_EQ(answer_rows(run.frames[43]), answers_of(2));
    EXPECT_EQ(question_rows(run.frames[44]), shown({"Third"}));
}

// The last case passes over lines that are themselves read in pieces: 200 characters make 74 + 74
// + 52, and 74 leave only a line end. None of these pieces may be taken for the terminator.
INSTANTIATE_TEST_SUITE_P(
    Lengths, LongQuestion,
    ::testing::Values(LongQuestionCase{"exactly_59_lines", lines(numbered(1, 59))},
                      LongQuestionCase{"60_lines", lines(numbered(1, 60))},
                      LongQuestionCase{"61_lines", lines(numbered(1, 61))},
                      LongQuestionCase{"100_lines", lines(numbered(1, 100))},
                      LongQuestionCase{"cut_lines_beyond_59", lines(numbered(1, 59)) + lines({wide(200), wide(74)})}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Reading answer.txt -----------------------------------------------------

struct AnswerFileCase {
    const char* name;
    std::string answers;
    std::vector<std::string> first, second;  // the answer rows of questions 1 and 2
};

void PrintTo(const AnswerFileCase& c, std::ostream* os) { *os << c.name; }

class AnswerFileEnd : public ::testing::TestWithParam<AnswerFileCase> {};

// A missing answer repeats the last one read for the same question only. In "runs_short" C, D and
// E show B2, but when the file ends exactly after question 1 the second question's rows stay empty
// and do not repeat E1.
TEST_P(AnswerFileEnd, RowsRepeatTheLastAnswerReadOrStayEmpty) {
    const AnswerFileCase& c = GetParam();
    const ProgramRun run = run_keys(fixture(question({"One"}) + question({"Two"}), c.answers), "Enter");
    ASSERT_EQ(run.frames.size(), 4u);
    EXPECT_EQ(answer_rows(run.frames[1]), c.first);
    EXPECT_EQ(answer_rows(run.frames[2]), c.second);
    EXPECT_EQ(question_rows(run.frames[2]), shown({"Two"}));
}

const std::vector<std::string> kNoAnswers(5);

// The literal in "ctrl_z" is split after \x1A because the C of "C1" is a hexadecimal digit and
// would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerFileEnd,
    ::testing::Values(
        AnswerFileCase{"runs_short", lines(answers_of(1)) + "A2\nB2", answers_of(1), {"A2", "B2", "B2", "B2", "B2"}},
        AnswerFileCase{"ends_after_question_1", lines(answers_of(1)), answers_of(1), kNoAnswers},
        AnswerFileCase{"ctrl_z", "A1\nB1\x1A" "C1\nD1\nE1\n" + lines(answers_of(2)), {"A1", "B1", "B1", "B1", "B1"},
                       kNoAnswers},
        AnswerFileCase{"empty", "", kNoAnswers, kNoAnswers}),
    [](const auto& test) { return std::string(test.param.name); });

struct WideAnswerCase {
    int length;
    bool cut;  // the reading split it: the rest is the next answer
};

void PrintTo(const WideAnswerCase& c, std::ostream* os) { *os << c.length << " characters"; }

class WideAnswerOnRow1 : public ::testing::TestWithParam<WideAnswerCase> {};

// Column 80 is the panel's edge: a 78th and 79th character land on the next row's
// letter and colon, the letter returns when the marker passes, the colon with the next
// question.
TEST_P(WideAnswerOnRow1, OverflowsOntoTheNextLetterAndShiftsWhenCut) {
    // The name `cut` is the case's flag here and hides the function cut() within this test.
    const auto [length, cut] = GetParam();
    const std::string text = wide(length);
    std::vector<std::string> answers = answers_of(1);
    answers[0] = text;
    const ProgramRun run = run_keys(fixture(question({"One"}) + question({"Two"}), lines(answers) + lines(answers_of(2))),
                             "Down Down Enter");
    ASSERT_EQ(run.frames.size(), 6u);

    // At 78 characters one lands on B's letter and the colon survives; at 79 or more both are
    // covered. The length test is needed because substr(77) throws for a text of 76.
    const std::string overflow = length > 77 ? text.substr(77, 2) : "";
    const std::string on_letters = overflow + std::string("B:").substr(overflow.size());
    std::vector<std::string> rows = {text.substr(0, 77), "B1", "C1", "D1", "E1"};
    // One read takes at most 79 characters. Of 85 the last six become answer B, of 79 only an
    // empty line remains, and in both cases B1 to D1 move down a row and E1 is left unread.
    if (cut) rows = {text.substr(0, 77), text.size() > 79 ? text.substr(79) : "", "B1", "C1", "D1"};
    const Frame& loaded = run.frames[1];
    EXPECT_EQ(answer_rows(loaded), rows);
    EXPECT_EQ(loaded.text(kAnswerRow + 1, 1, 2), on_letters);

    const Frame& passed = run.frames[3];  // the marker went over B to C
    EXPECT_EQ(passed.text(kAnswerRow + 1, 1, 2), "B" + on_letters.substr(1));
    EXPECT_EQ(passed.attr(1, kAnswerRow + 1), kAnswerText);

    const Frame& next = run.frames[4];
    EXPECT_EQ(next.text(kAnswerRow + 1, 1, 2), "B:");
    // After a cut the answers stay one behind for the following question too: its first row shows
    // E1, the line question 1 did not reach.
    EXPECT_EQ(answer_rows(next)[0], cut ? "E1" : "A2");
}

INSTANTIATE_TEST_SUITE_P(Lengths, WideAnswerOnRow1,
                         ::testing::Values(WideAnswerCase{76, false}, WideAnswerCase{77, false},
                                           WideAnswerCase{78, false}, WideAnswerCase{79, true},
                                           WideAnswerCase{85, true}),
                         [](const auto& test) { return std::to_string(test.param.length) + "_characters"; });

class WideAnswerOnRow5 : public ::testing::TestWithParam<int> {};

// Reaching column 80 on the panel's last row scrolls the panel: answer A leaves, and the
// highlighted A is written over B's letter.
TEST_P(WideAnswerOnRow5, ScrollsThePanelUpOneRow) {
    const int length = GetParam();
    const std::string text = wide(length);
    std::vector<std::string> answers = answers_of(1);
    answers[4] = text;
    const ProgramRun run = run_keys(fixture(question({"One"}) + question({"Two"}), lines(answers) + lines(answers_of(2))),
                             "Enter");
    ASSERT_EQ(run.frames.size(), 4u);

    const Frame& loaded = run.frames[1];
    // After the scroll the first row reads "B: B1", and the highlighted A then replaces its
    // letter, giving "A: B1". The wide answer moves up to row 4, and its overflow, empty at 77
    // characters, stands at the left edge of row 5.
    const std::vector<std::string> expected = {"A: B1", "C: C1", "D: D1", "E: " + text.substr(0, 77), text.substr(77)};
    EXPECT_EQ(panel_rows(loaded), expected);
    EXPECT_EQ(loaded.attr(1, kAnswerRow), kMarker);
    // The scroll has to stay inside the answer panel; the question window above must not move with
    // it.
    EXPECT_EQ(question_rows(loaded), shown({"One"}));

    const Frame& next = run.frames[2];
    expect_marker_on(next, 'A');
    // 79 characters are a whole read: the line feed left over is the next answer.
    const std::vector<std::string> shifted = {"", "A2", "B2", "C2", "D2"};
    EXPECT_EQ(answer_rows(next), length == 79 ? shifted : answers_of(2));
}

INSTANTIATE_TEST_SUITE_P(Lengths, WideAnswerOnRow5, ::testing::Values(77, 78, 79), kLengthName);

// The other side of the limit: from column 4, 76 characters end on column 79, one short of the
// edge, so the cursor stays on the last row and nothing moves.
TEST(AnswerText, SeventySixCharactersOnRow5DoNotScroll) {
    std::vector<std::string> answers = answers_of(1);
    answers[4] = wide(76);
    const Frame frame = screen_after(fixture(question({"One"}), lines(answers)), "");
    EXPECT_EQ(panel_rows(frame), (std::vector<std::string>{"A: A1", "B: B1", "C: C1", "D: D1", "E: " + wide(76)}));
}

struct ControlByteCase {
    const char* name;
    std::string answer;
    std::string row;  // the panel's first row
    unsigned bells;
};

void PrintTo(const ControlByteCase& c, std::ostream* os) { *os << c.name; }

class AnswerControlBytes : public ::testing::TestWithParam<ControlByteCase> {};

TEST_P(AnswerControlBytes, BellRingsAndBackspaceMovesBack) {
    const ControlByteCase& c = GetParam();
    std::vector<std::string> answers = answers_of(1);
    answers[0] = c.answer;
    const Frame frame = screen_after(fixture(question({"One"}), lines(answers)), "");
    EXPECT_EQ(panel_rows(frame)[0], c.row);
    EXPECT_EQ(frame.bells, c.bells);
    EXPECT_EQ(panel_rows(frame)[1], "B: B1");
}

// A bell rings without taking a cell. A backspace only moves the cursor, so in "AB\bC" the C
// replaces the B. Two of them at the start go from column 4 to column 2, where X covers the colon.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerControlBytes,
                         ::testing::Values(ControlByteCase{"bell", "Ring\ain\ag", "A: Ringing", 2},
                                           ControlByteCase{"backspace", "AB\bC", "A: AC", 0},
                                           ControlByteCase{"backspace_over_the_colon", "\b\bX", "AX", 0}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Keys ------------------------------------------------------------------------

struct MarkerCase {
    const char* keys;
    char selected;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << '"' << c.keys << '"'; }

class Marker : public ::testing::TestWithParam<MarkerCase> {};

// The highlighted letter is the one confirmed: question 1 alone is answered before the
// clock ends the test.
TEST_P(Marker, MovesWithWrapAndEnterConfirmsIt) {
    const MarkerCase& c = GetParam();
    const ProgramRun run = run_keys(simple_test(2), std::string(c.keys) + " Enter", "0 10200");
    ASSERT_GE(run.frames.size(), 4u);
    // The third frame from the end is the last one before Enter takes effect. With an empty key
    // list there are four frames, and this is frames[1], the question as it opened.
    expect_marker_on(run.frames[run.frames.size() - 3], c.selected);
    EXPECT_EQ(final_score(run.last()), score_of_one(c.selected == key_of(1)));
}

INSTANTIATE_TEST_SUITE_P(Keys, Marker,
                         ::testing::Values(MarkerCase{"", 'A'}, MarkerCase{"Down", 'B'}, MarkerCase{"Down*2", 'C'},
                                           MarkerCase{"Down*3", 'D'}, MarkerCase{"Down*4", 'E'},
                                           MarkerCase{"Down*5", 'A'}, MarkerCase{"Up", 'E'}, MarkerCase{"Up*2", 'D'},
                                           MarkerCase{"Up*5", 'A'}, MarkerCase{"Down*3 Up", 'C'},
                                           MarkerCase{"67", 'A'}, MarkerCase{"Down 99 69 51", 'B'},
                                           MarkerCase{"Left Right Home End x59 PgDn PgUp", 'A'}),
                         [](const auto& test) { return test_name(test.param.keys); });

TEST(Verdict, ComparesWithTheKeyOfItsOwnQuestion) {
    for (const int n : {2, 3}) {
        for (const bool right : {true, false}) {
            SCOPED_TRACE("question " + std::to_string(n) + (right ? " right" : " wrong"));
            // The questions before n are answered wrong, so n alone decides the raw score.
            std::string keys, clock = "0";
            for (int m = 1; m < n; ++m) {
                keys += select(other_than(key_of(m))) + " Enter ";
                // For n = 3 the clock becomes "0 1 1 10200": one early value for each question
                // before n keeps the test running, and the last value ends it once n itself is
                // confirmed.
                clock += " 1";
            }
            keys += select(right ? key_of(n) : other_than(key_of(n))) + " Enter";
            const ProgramRun run = run_keys(simple_test(4), keys, clock + " 10200");
            EXPECT_EQ(final_score(run.last()), score_of_one(right));
        }
    }
}

TEST(Keys, OtherKeysChangeNothing) {
    // Letters, controls and extended keys other than the four, among them extended
    // codes that equal Enter and Esc.
    const std::string keys = "67 99 69 32 3 9 8 Left Right Home End x59 x13 x27 x0 x1";
    const ProgramRun run = run_keys(simple_test(1), keys);
    // This status shows that neither of the extended codes equal to Enter and Esc was taken for
    // the plain key: Esc would have ended the run with 0.
    ASSERT_EQ(run.status, kOutOfKeys);
    ASSERT_EQ(run.frames.size(), 2u + 16u + 1u);
    for (std::size_t i = 2; i < run.frames.size(); ++i)
        EXPECT_EQ(run.frames[i].cells, run.frames[1].cells) << "after key " << i - 1;
}

struct CursorCase {
    const char* keys;
    int x, y;  // where the cursor stands afterwards
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << '"' << c.keys << '"'; }

class ExtendedKeyCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ExtendedKeyCursor, GoesToTheTopLeftOfTheCurrentWindow) {
    const CursorCase& c = GetParam();
    const ProgramRun run = run_keys(simple_test(1), c.keys);
    ASSERT_GE(run.frames.size(), 3u);
    // The frame from just before the last key of the case. The cursor must not yet be at the
    // target there, or the test would pass even if the key did nothing.
    const Frame& before = run.frames[run.frames.size() - 3];
    const Frame& after = run.last();
    ASSERT_FALSE(before.cursor_x == c.x && before.cursor_y == c.y) << "the cursor was there already";
    EXPECT_EQ(after.cursor_x, c.x);
    EXPECT_EQ(after.cursor_y, c.y);
}

// The current window is the one written to last: the question window after opening, the answer
// panel once the marker has moved. PgDn sends the cursor to the corner even though this one-line
// question has nothing to scroll.
INSTANTIATE_TEST_SUITE_P(Keys, ExtendedKeyCursor,
                         ::testing::Values(CursorCase{"Left", 1, 1}, CursorCase{"PgDn", 1, 1},
                                           CursorCase{"PgUp", 1, 1}, CursorCase{"Down Left", 1, kAnswerRow},
                                           CursorCase{"Down PgDn", 1, kAnswerRow}),
                         [](const auto& test) { return test_name(test.param.keys); });

class Escape : public ::testing::TestWithParam<const char*> {};

TEST_P(Escape, EndsAtOnceWithStatusZeroAndNoScore) {
    const ProgramRun run = run_keys(simple_test(3), GetParam());
    EXPECT_EQ(run.status, 0);
    ASSERT_GE(run.frames.size(), 2u);
    // The frame before the last is the wait for a key that received Esc, and the last one records
    // the end. Equal cells mean that the screen was left exactly as it stood.
    const Frame& waited = run.frames[run.frames.size() - 2];
    EXPECT_EQ(waited.kind, 'k');
    EXPECT_EQ(run.last().kind, 'e');
    EXPECT_EQ(run.last().cells, waited.cells) << "something was drawn after Esc";
    EXPECT_EQ(final_score(run.last()), -1);
}

INSTANTIATE_TEST_SUITE_P(Keys, Escape, ::testing::Values("Esc", "Down PgDn 67 Esc", "Enter Esc"),
                         [](const auto& test) { return test_name(test.param); });

// ---- Bytes that would mean something to a terminal ----------------------------

TEST(UntrustedText, TerminalControlsAreCellsOfTheirOwn) {
    const std::string hostile = "\x1B]2;title\a \x1B[2J \x1B[21t \x9B";
    const std::string shown_as = "←]2;title ←[2J ←[21t Ы";
    // The bell takes no cell, so the 22 are the visible characters of the other text, its three 1B
    // bytes and the final 9B included. With equal widths, any other difference between the two
    // screens must come from a control being obeyed.
    const std::string plain(22, 'x');  // as many cells as the hostile text fills

    const auto files_with = [](const std::string& text) {
        std::vector<std::string> answers = answers_of(1);
        // The same text is used as the question's first line and as answer A, so both ways onto
        // the screen are tested in one run. This is also why two bells are expected.
        answers[0] = text;
        return fixture(question({text, "Second"}), lines(answers));
    };
    const Frame hostile_frame = screen_after(files_with(hostile), "");
    const Frame plain_frame = screen_after(files_with(plain), "");

    EXPECT_EQ(hostile_frame.text(1, 6, 27), shown_as);
    EXPECT_EQ(hostile_frame.text(kAnswerRow, 4, 25), shown_as);
    EXPECT_EQ(hostile_frame.bells, 2u);
    // Everything else is as a harmless text of the same width leaves it.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            const bool hostile_cell = (y == 1 && x >= 6 && x <= 27) || (y == kAnswerRow && x >= 4 && x <= 25);
            if (!hostile_cell) {
                ASSERT_EQ(hostile_frame.cells[y - 1][x - 1], plain_frame.cells[y - 1][x - 1]) << x << "," << y;
            }
            // Colours are compared in the special cells as well: their characters differ from the
            // plain run, but no sequence may change an attribute anywhere on the screen.
            EXPECT_EQ(hostile_frame.attr(x, y), plain_frame.attr(x, y)) << x << "," << y;
        }
}

}  // namespace
