// The proof sheet made by the real program: its screens are the ones the test itself
// shows a candidate, its page draws them in their colours in a browser, and bad input
// is refused with one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser.h"
#include "codes.h"
#include "program.h"
#include "snapshot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Extra;
using testing_support::Files;
using testing_support::run_program;

Files shipped() { return testing_support::data_files_in(CSTEST_MATERIAL); }

testing_support::Run proof(const std::vector<std::string>& args, const Files& files = shipped()) {
    Extra extra;
    extra.args = {"proof"};
    extra.args.insert(extra.args.end(), args.begin(), args.end());
    return run_program(files, "", "0", extra);
}

// The views of one --text file: each heading, then its screen.
struct TextView {
    std::string heading;
    console::Cells cells{};
};

std::vector<TextView> views_in(const std::string& text) {
    std::vector<TextView> views;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Вопрос ", 0) != 0) continue;
        const std::string heading = line;
        std::string snapshot;
        for (int i = 0; i < 2 * console::kRows + 1 && std::getline(lines, line); ++i) snapshot += line + "\n";
        const auto cells = console::parse_snapshot(snapshot);
        EXPECT_TRUE(cells) << "unreadable screen under " << views.size() << ": " << snapshot.substr(0, 200);
        views.push_back({heading, cells.value_or(console::Cells{})});
    }
    return views;
}

// The screens the test shows a candidate who answers the questions before `n` at once
// and then presses PgDn `pages` times, the clock standing still.
console::Cells program_screen(int n, int pages) {
    const std::string keys = "Enter*" + std::to_string(n) + " PgDn*" + std::to_string(pages);
    Extra extra;
    extra.args = {"--no-record"};
    const testing_support::Run run = run_program(shipped(), pages ? keys : "Enter*" + std::to_string(n), "0", extra);
    return run.last().cells;
}

struct ViewCase {
    int question;
    const char* unit;  // "строки" of a text, "ряды" of a picture
    int lines;         // of the question's text or picture
    std::vector<int> tops;  // the first line (0-based) of each view: the PgDn presses that reach it
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << "question " << c.question; }

class ProofViews : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ProofViews, AreTheScreensTheTestShows) {
    const ViewCase& c = GetParam();
    const testing_support::TempFolder out;
    const auto run = proof({"--text", out.path(), std::to_string(c.question)});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string name = (c.question < 10 ? "0" : "") + std::to_string(c.question) + ".txt";
    const std::vector<TextView> views = views_in(testing_support::read_file(out.file(name)));
    ASSERT_EQ(views.size(), c.tops.size());
    const int shown = std::string(c.unit) == "ряды" ? 20 : 19;
    for (std::size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE("view " + std::to_string(i + 1));
        const int first = c.tops[i] + 1, last = std::min(c.tops[i] + shown, c.lines);
        EXPECT_EQ(views[i].heading, "Вопрос " + std::to_string(c.question) + ", вид " + std::to_string(i + 1) + " из " +
                                        std::to_string(views.size()) + ": " + c.unit + " " + std::to_string(first) +
                                        "-" + std::to_string(last) + " из " + std::to_string(c.lines) +
                                        "; правильный ответ " + testing_support::right_letter(c.question));
        EXPECT_EQ(views[i].cells, program_screen(c.question, c.tops[i]));
    }
}

// The shipped material's question 1 is short (14 lines), 4 a long listing (35 lines),
// and 45 and 46 the pictures (48 and 30 rows).
INSTANTIATE_TEST_SUITE_P(Shipped, ProofViews,
                         ::testing::Values(ViewCase{1, "строки", 14, {0}}, ViewCase{4, "строки", 35, {0, 16}},
                                           ViewCase{45, "ряды", 48, {0, 20, 28}}, ViewCase{46, "ряды", 30, {0, 10}}),
                         [](const auto& test) { return "question_" + std::to_string(test.param.question); });

// ---- The page in a browser -------------------------------------------------------

browser::Rgb colour(console::Colour c) {
    const unsigned rgb = console::rgb(c);
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)};
}

// Question 1's one screen, drawn by Chromium at 1280 px: the question window, the key
// panel beside it, the answer panel below with the marker on A, each in its colours.
TEST(ProofPage, DrawsTheScreensCellsInTheirColours) {
    const std::string chromium = browser::find_chromium();
    ASSERT_FALSE(chromium.empty()) << "Chromium is needed to check the page and was not found: install Debian's "
                                      "chromium (scripts/setup test does) or set CHROMIUM to its path";
    const testing_support::TempFolder out;
    const fs::path page = out.file("proof.html"), shot = out.file("proof.png");
    ASSERT_EQ(proof({"--html", page.string(), "1"}).status, 0);
    const browser::Run run = browser::run_chromium(
        chromium, page,
        {"--screenshot=" + shot.string(), "--window-size=1280,1000", "--force-device-scale-factor=1",
         "--force-color-profile=srgb", "--hide-scrollbars"},
        std::chrono::seconds(60));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(browser::page_messages(run.errors), std::vector<std::string>{}) << "the page fetched or failed something";
    const auto picture = browser::read_png(shot);
    ASSERT_TRUE(picture) << "no screenshot";

    // The answer panel's light grey spans the screen's 80 columns, and its last five
    // rows; the question window's blue, rows 1 to 20. A cell is twice as high as wide.
    const auto grey_columns = browser::spans_holding(*picture, colour(console::kLightGrey), browser::Axis::kColumns);
    const auto grey_rows = browser::spans_holding(*picture, colour(console::kLightGrey), browser::Axis::kRows);
    const auto blue_rows = browser::spans_holding(*picture, colour(console::kBlue), browser::Axis::kRows);
    ASSERT_FALSE(grey_columns.empty());
    ASSERT_FALSE(grey_rows.empty());
    ASSERT_FALSE(blue_rows.empty());
    const browser::Span across = grey_columns.front(), window = blue_rows.front();
    // The grey rows that begin where the blue ones end; anti-aliased text elsewhere on
    // the page has grey pixels too.
    const auto below = std::find_if(grey_rows.begin(), grey_rows.end(),
                                    [&](const browser::Span& span) { return std::abs(span.first - window.last - 1) <= 1; });
    ASSERT_NE(below, grey_rows.end()) << "no answer panel below the question window";
    const browser::Span panel = *below;
    const double cell_width = across.length() / 80.0, cell_height = panel.length() / 5.0;
    EXPECT_NEAR(cell_height / cell_width, 2.0, 0.1);
    EXPECT_NEAR(window.length() / cell_height, 20.0, 0.5) << "the question window is 20 rows";
    const auto cell = [&](int column, int row) {  // a pixel inside a cell, 1-based, clear of its glyph
        return picture->at(across.first + static_cast<int>((column - 0.9) * cell_width),
                           window.first + static_cast<int>((row - 0.9) * cell_height));
    };
    EXPECT_EQ(cell(40, 18), colour(console::kBlue)) << "the question window";
    EXPECT_EQ(cell(77, 12), colour(console::kMagenta)) << "the key panel";
    EXPECT_EQ(cell(76, 4), colour(console::kCyan)) << "the number box";
    EXPECT_EQ(cell(40, 23), colour(console::kLightGrey)) << "the answer panel";
    EXPECT_EQ(cell(1, 21), colour(console::kRed)) << "the marker on A";
}

// The right letters are the program's: a sheet of files built apart from it says so.
TEST(ProofSheet, OfOtherMaterialWarnsThatTheKeyIsTheProgramsOwn) {
    const auto run = proof({"--html", "-", "1"}, testing_support::whole_test());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("собраны не вместе с программой"), std::string::npos) << run.errors;
    EXPECT_NE(run.output.find("<svg"), std::string::npos) << "--html - writes the page to standard output";
    EXPECT_EQ(proof({"--html", "-", "1"}).errors, "") << "the shipped material is the program's own";
}

// ---- Bad input -----------------------------------------------------------------------

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    void (*spoil)(Files& files);
    int status;
    const char* says;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class ProofRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(ProofRefuses, WithOneLine) {
    const BadInput& c = GetParam();
    Files files = shipped();
    if (c.spoil) c.spoil(files);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args)
        if (arg == "OUT") arg = "proof.html";
    const auto run = proof(args, files);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(run.files_left, std::vector<std::string>{}) << "a page was written all the same";
}

INSTANTIATE_TEST_SUITE_P(
    Input, ProofRefuses,
    ::testing::Values(
        BadInput{"question_81", {"--html", "OUT", "80-81"}, nullptr, 2, "нет вопроса 81"},
        BadInput{"question_0", {"--html", "OUT", "0"}, nullptr, 2, "нет вопроса 0"},
        BadInput{"list_not_understood", {"--html", "OUT", "1-x"}, nullptr, 2, "не понят"},
        BadInput{"list_with_control_codes", {"--html", "OUT", "1\x1b]0;x\x07"}, nullptr, 2, "\"1?]0;x?\" не понят"},
        BadInput{"option_with_control_codes", {"--\x1b[2J"}, nullptr, 2, "неизвестный параметр --?[2J"},
        BadInput{"no_data_files", {"--html", "OUT", "--material", "."}, [](Files& f) { f.clear(); }, 1,
                 "question.txt: нет файла данных"},
        BadInput{"answer_file_short", {"--html", "OUT"},
                 [](Files& f) { f["answer.txt"] = f["answer.txt"].substr(0, f["answer.txt"].rfind("\r\n", f["answer.txt"].size() - 3) + 2); },
                 1, "answer.txt:399: строк 399, нужно 400"},
        BadInput{"question_file_without_its_last_terminator", {"--html", "OUT"},
                 [](Files& f) { f["question.txt"].resize(f["question.txt"].size() - 3); }, 1, "question.txt:"},
        BadInput{"picture_file_cut", {"--html", "OUT"}, [](Files& f) { f["q45_46.txt"].resize(100); }, 1,
                 "q45_46.txt:1: размер 100 байт"},
        BadInput{"no_output_named", {"1"}, nullptr, 2, "нужен --html"},
        BadInput{"unknown_option", {"--pdf", "x"}, nullptr, 2, "неизвестный параметр --pdf"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
