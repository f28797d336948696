// The figures' three forms: the CSV of the hand-worked table, the text form with and
// without enough sittings and with hostile data, the page's escaping, and the page as
// headless Chromium draws it at 1280 px.
#include "forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <locale>
#include <sstream>

#include "browser.h"
#include "fixture.h"
#include "simulated.h"

namespace {

namespace fs = std::filesystem;
using report::figures;
using report::Figures;
using report_test::hand_table;
using report_test::table;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The words of the first line of `text` whose words begin with `start`; empty if none.
std::vector<std::string> row_starting(const std::string& text, const std::vector<std::string>& start) {
    for (const std::string& line : lines_of(text)) {
        const std::vector<std::string> words = words_of(line);
        if (words.size() >= start.size() && std::equal(start.begin(), start.end(), words.begin())) return words;
    }
    return {};
}

std::size_t columns(const std::string& line) {
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The text with its paragraphs' line breaks and runs of blanks as single blanks, for
// finding a sentence wherever the form broke it.
std::string flowing(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const char blank = c == '\n' ? ' ' : c;
        if (blank == ' ' && !out.empty() && out.back() == ' ') continue;
        out += blank;
    }
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Five sittings would be enough; this has three.
Figures too_few_figures() {
    auto t = hand_table();
    t.sittings.resize(3);
    return figures(t);
}

constexpr const char* kHostile = "<script>alert(\"x\")</script> & 'Ко'";
constexpr const char* kHostileEscaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;Ко&#39;";

// ---- CSV ---------------------------------------------------------------------------

// The figures of statistics_test.cpp's hand working, to three places.
TEST(Csv, HandTable) {
    EXPECT_EQ(report::report_csv(figures(hand_table())),
              "question,answered,facility,discrimination,upper_lower,A,B,C,D,E,right,flag\r\n"
              "1,6,0.667,0.343,0.500,0.667,0.167,0.167,0.000,0.000,A,\r\n"
              "2,5,0.600,-0.327,1.000,0.000,0.600,0.200,0.200,0.000,B,слабый\r\n"
              "3,4,0.500,0.000,0.500,0.000,0.000,0.500,0.250,0.250,C,слабый\r\n");
}

TEST(Csv, UndefinedFiguresAreEmptyFields) {
    const std::string csv = report::report_csv(figures(table("AB", {"A-", "B-", "A-", "C-", "A-"})));
    const std::vector<std::string> lines = lines_of(csv);
    ASSERT_EQ(lines.size(), 3u);
    // Question 1's rest (question 2) never varies: no discrimination.
    EXPECT_EQ(lines[1], "1,5,0.600,,1.000,0.600,0.200,0.200,0.000,0.000,A,\r");
    EXPECT_EQ(lines[2], "2,0,,,0.000,,,,,,B,\r");
}

// A locale whose decimal separator is a comma, as many spreadsheet users have.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(Csv, DecimalPointWhateverTheLocale) {
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    const std::string csv = report::report_csv(figures(hand_table()));
    std::locale::global(before);
    EXPECT_NE(csv.find("0.667,0.343,0.500"), std::string::npos) << csv;
}

// ---- Text --------------------------------------------------------------------------

TEST(Text, HandTable) {
    const report::AnswerTable t = hand_table();
    const std::string text = report::report_text(figures(t), report::screen_pairs(t));
    using Words = std::vector<std::string>;
    EXPECT_EQ(row_starting(text, {"Кандидат"}), (Words{"Кандидат", "Дата", "Минут", "Верно", "Неверно", "Баллы", "Оценка"}));
    EXPECT_EQ(row_starting(text, {"Аня"}), (Words{"Аня", "2025-12-21", "170", "3", "0", "900", "отлично"}));
    EXPECT_EQ(row_starting(text, {"Егор"}), (Words{"Егор", "2025-12-21", "60", "0", "1", "460", "неудовлетворительно"}));
    EXPECT_NE(text.find("\n- Попыток: 6. Средний балл: 646.7. Медиана: 630.0.\n"), std::string::npos);
    // The fullest bin has the longest bar, a bin of half as many half of it, an empty one none.
    EXPECT_EQ(row_starting(text, {"700–749"}), (Words{"700–749", "2", std::string(40, '#')}));
    EXPECT_EQ(row_starting(text, {"900–949"}), (Words{"900–949", "1", std::string(20, '#')}));
    EXPECT_EQ(row_starting(text, {"600–649"}), (Words{"600–649", "0"}));
    EXPECT_EQ(row_starting(text, {"1", "6", "6"}), (Words{"1", "6", "6", "0.67", "0.34", "0.40", "0.50"}));
    EXPECT_EQ(row_starting(text, {"2", "6", "5"}),
              (Words{"2", "6", "5", "0.60", "-0.33", "-0.43", "1.00", "слабый", "проверить:", "C"}));
    // The letters: Q2's C correlates more strongly than its key.
    EXPECT_EQ(row_starting(text, {"2", "C"}), (Words{"2", "C", "0.20", "0.00", "0.00", "0.53", "сильнее", "ключа"}));
    EXPECT_EQ(row_starting(text, {"2", "B"}), (Words{"2", "B", "0.60", "1.00", "0.00", "-0.33", "ключ"}));
    const std::string flow = flowing(text);
    EXPECT_NE(flow.find("Надёжность (KR-20) по 3 вопросам: 0.36 (неудовлетворительная), 95-процентный интервал "
                        "(Фельдт) от -1.70 до 0.90."),
              std::string::npos)
        << text;
    EXPECT_NE(flow.find("Ошибка измерения ±0.8 сырого балла, то есть ±5 по 1000-балльной шкале"), std::string::npos) << text;
    EXPECT_NE(flow.find("Без вопроса 2 KR-20 был бы выше: он её снижает."), std::string::npos) << text;
    EXPECT_NE(flow.find("Проверьте ключ вопроса 2: буква C связана с остальным тестом сильнее ключа; можно рассмотреть "
                        "cstest amend 2 --key C."),
              std::string::npos)
        << text;
    EXPECT_NE(flow.find("Внимание: попыток меньше 30"), std::string::npos) << "six sittings are unstable:\n" << text;
    EXPECT_EQ(text.find("слишком мало"), std::string::npos);
    for (const std::string& line : lines_of(text)) EXPECT_LE(columns(line), 80u) << line;
}

// Five questions whose strong candidates choose B over the key: the first screen names
// three of them, with their reasons and amend commands, and lists the others by number,
// so that it stays one screen however many there are.
TEST(Text, FirstScreenNamesTheFirstKeysToCheckAndListsTheRest) {
    const std::string strong = std::string(20, 'A') + std::string(5, 'B'), weak = std::string(20, 'C') + "AAAAA";
    const report::AnswerTable t = table(std::string(25, 'A'), {strong, strong, strong, weak, weak, weak});
    const std::string text = report::report_text(figures(t), report::screen_pairs(t));
    const std::string first_screen = flowing(text.substr(0, text.find("\n\n", text.find("Главное:"))));
    for (int named = 21; named <= 23; ++named)
        EXPECT_NE(first_screen.find("Проверьте ключ вопроса " + std::to_string(named) + ": буква B связана"),
                  std::string::npos)
            << first_screen;
    EXPECT_EQ(first_screen.find("Проверьте ключ вопроса 24"), std::string::npos) << first_screen;
    EXPECT_NE(first_screen.find("Проверьте ключ и в вопросах 24 и 25 (в таблице вопросов ниже)."), std::string::npos)
        << first_screen;
}

TEST(Text, TooFewSittings) {
    const std::string text = report::report_text(too_few_figures(), {});
    EXPECT_FALSE(row_starting(text, {"Вера", "2025-12-21"}).empty()) << "the candidates are still shown:\n" << text;
    EXPECT_NE(flowing(text).find("Попыток меньше 5 — слишком мало, чтобы показатели вопросов и теста что-то значили"),
              std::string::npos)
        << text;
    EXPECT_TRUE(row_starting(text, {"№"}).empty()) << "no table of questions:\n" << text;
    EXPECT_EQ(text.find("Надёжность"), std::string::npos) << text;
}

// ESC and CSI, DEL, a C1 control in UTF-8 and as a lone byte, and a broken sequence.
TEST(Text, DataTextNeverControlsTheTerminal) {
    Figures f = figures(hand_table());
    f.candidates[0].name = "Ан\x1b[2Jя\x7f\xc2\x9b\x9b\xd0";
    f.candidates[0].grade = "от\rлично\x07";
    const std::string text = report::report_text(f, {});
    EXPECT_FALSE(row_starting(text, {"Ан?[2Jя????"}).empty()) << text;
    EXPECT_NE(text.find("от?лично?"), std::string::npos) << text;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "control byte " << int(byte);
    }
}

// ---- The page ----------------------------------------------------------------------

TEST(Html, EscapesTextFromTheData) {
    Figures f = figures(hand_table());
    f.candidates[0].name = kHostile;
    f.candidates[1].grade = "<b>хорошо</b>";
    const std::string page = report::report_html(f, {}, {"первый", "<img src=x onerror=alert(1)>", "третий"});
    EXPECT_NE(page.find(kHostileEscaped), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;хорошо&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>хорошо"), std::string::npos);
}

// Questions 2 and 3 are flagged: they are listed, with their first lines, before the
// table of all questions; question 3 lies past the lines given and has none.
TEST(Html, FlaggedQuestionsFirst) {
    const std::string page = report::report_html(figures(hand_table()), {}, {"Первый вопрос", "Что такое байт?"});
    const std::size_t list = page.find("<ul class=\"flagged\">"), table_at = page.find("<table class=\"questions\">");
    ASSERT_NE(list, std::string::npos);
    ASSERT_NE(table_at, std::string::npos);
    EXPECT_LT(list, table_at);
    const std::string flagged = page.substr(list, page.find("</ul>", list) - list);
    EXPECT_NE(flagged.find("Вопрос 2</b> — слабый; проверить ключ: cstest amend 2 --key C. Что такое байт?</li>"),
              std::string::npos)
        << flagged;
    EXPECT_NE(flagged.find("Вопрос 3</b> — слабый; проверить ключ: cstest amend 3 --key D. </li>"), std::string::npos)
        << flagged;
    EXPECT_EQ(flagged.find("Вопрос 1<"), std::string::npos) << flagged;
}

TEST(Html, TooFewSittings) {
    const std::string page = report::report_html(too_few_figures(), {}, {});
    EXPECT_NE(page.find("Попыток меньше 5 — слишком мало"), std::string::npos);
    EXPECT_NE(page.find("<td>Вера</td>"), std::string::npos) << "the candidates are still shown";
    EXPECT_EQ(page.find("<table class=\"questions\">"), std::string::npos);
    EXPECT_EQ(page.find("Надёжность"), std::string::npos);
}

// A page in a folder of its own, opened in headless Chromium.
class ChromiumPage : public testing::Test {
protected:
    void SetUp() override {
        chromium_ = browser::find_chromium();
        ASSERT_FALSE(chromium_.empty()) << "Chromium is needed to check the page and was not found: install Debian's "
                                           "chromium (scripts/setup test does) or set CHROMIUM to its path";
        char pattern[] = "/tmp/cstest-page-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    void write(const std::string& page) { std::ofstream(folder_ / "report.html") << page; }

    // Chromium on the page; fails the test where the page logged anything (a script
    // error, or a fetch its policy refused: it must need nothing from outside).
    browser::Run open(const std::vector<std::string>& options) {
        const browser::Run run = browser::run_chromium(chromium_, folder_ / "report.html", options, std::chrono::seconds(60));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(browser::page_messages(run.errors), std::vector<std::string>{});
        return run;
    }

    std::string chromium_;
    fs::path folder_;
};

// The page as a browser draws it: the hand-worked table, with a hostile first name.
class PageInChromium : public ChromiumPage {
protected:
    void SetUp() override {
        ChromiumPage::SetUp();
        figures_ = figures(hand_table());
        figures_.candidates[0].name = kHostile;
        write(report::report_html(figures_, {}, {"Первый", "Второй", "Третий"}));
    }

    Figures figures_;
};

TEST_F(PageInChromium, DrawsTheHistogramAndTheTableAt1280) {
    using browser::Axis;
    using browser::rgb;
    const fs::path shot = folder_ / "shot.png";
    open({"--screenshot=" + shot.string(), "--window-size=1280,2000", "--force-device-scale-factor=1",
          "--force-color-profile=srgb", "--hide-scrollbars"});
    const std::optional<browser::Picture> picture = browser::read_png(shot);
    ASSERT_TRUE(picture.has_value()) << "no screenshot";
    EXPECT_EQ(picture->width, 1280);
    EXPECT_EQ(picture->height, 2000);

    // Five filled bins (450, 500, 550, 700, 900), as wide as each other; 700-749 holds two
    // sittings and its bar stands twice as high as the others.
    const auto bins = browser::spans_holding(*picture, rgb(report::kScoreBarColour), Axis::kColumns);
    ASSERT_EQ(bins.size(), 5u);
    const int one = browser::count_in(*picture, rgb(report::kScoreBarColour), Axis::kColumns, bins[0].middle());
    EXPECT_GT(one, 10);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        EXPECT_EQ(bins[i].length(), bins[0].length()) << "bin " << i;
        EXPECT_EQ(browser::count_in(*picture, rgb(report::kScoreBarColour), Axis::kColumns, bins[i].middle()),
                  i == 3 ? 2 * one : one)
            << "bin " << i;
    }

    // One facility bar a question, its length in proportion to the facility.
    const auto facility = browser::spans_holding(*picture, rgb(report::kFacilityBarColour), Axis::kRows);
    ASSERT_EQ(facility.size(), 3u);
    const double third = browser::count_in(*picture, rgb(report::kFacilityBarColour), Axis::kRows, facility[2].middle());
    ASSERT_GT(third, 10);
    for (std::size_t q = 0; q < 2; ++q) {
        const double length = browser::count_in(*picture, rgb(report::kFacilityBarColour), Axis::kRows, facility[q].middle());
        EXPECT_NEAR(length / third, *figures_.questions[q].facility / *figures_.questions[2].facility, 0.05) << "question " << q + 1;
    }
    // Each question's right letter has its bar, and so do its wrong letters that were
    // chosen, on the same row as its facility's.
    for (const char* colour : {report::kRightLetterBarColour, report::kWrongLetterBarColour}) {
        const auto letters = browser::spans_holding(*picture, rgb(colour), Axis::kRows);
        ASSERT_EQ(letters.size(), 3u) << colour;
        for (std::size_t q = 0; q < 3; ++q) EXPECT_EQ(letters[q].middle(), facility[q].middle()) << colour << ", question " << q + 1;
    }
}

// The document Chromium built: the hostile name stayed text, and the histogram's bars
// and the questions' rows are there.
TEST_F(PageInChromium, BuildsTheDocument) {
    const std::string dom = open({"--dump-dom"}).output;
    EXPECT_EQ(occurrences(dom, "<rect class=\"bin\""), 5u) << dom;
    const std::size_t table_at = dom.find("<table class=\"questions\">");
    ASSERT_NE(table_at, std::string::npos) << dom;
    EXPECT_EQ(occurrences(dom.substr(table_at, dom.find("</table>", table_at) - table_at), "<tr"), 4u);
    EXPECT_NE(dom.find("&lt;script&gt;alert(\"x\")&lt;/script&gt; &amp; 'Ко'"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<script"), std::string::npos);
}

// The pictures of a class of 60 simulated candidates, one of whose keys is wrong, as
// Chromium draws them: the grade boundaries, a point a question in the scatter with the
// marked ones in their colour and labelled, and a trace line for every letter chosen.
class PicturesInChromium : public ChromiumPage {
protected:
    void SetUp() override {
        ChromiumPage::SetUp();
        table_ = report_test::simulate({60, 80, 21});
        table_.key[4] = table_.key[4] == 'A' ? 'B' : 'A';  // question 5's key is now wrong
        figures_ = figures(table_);
        write(report::report_html(figures_, report::screen_pairs(table_), {}));
    }

    report::AnswerTable table_;
    Figures figures_;
};

TEST_F(PicturesInChromium, DrawsEveryMark) {
    const std::string dom = open({"--dump-dom"}).output;
    EXPECT_EQ(occurrences(dom, "class=\"grade\""), 6u) << "one line a grade boundary";
    std::size_t points = 0, marked = 0;
    for (const report::QuestionFigures& q : figures_.questions) {
        if (!q.facility || !q.discrimination) continue;
        ++points;
        marked += q.check_key || (!q.flag.empty() && q.flag != "дистрактор");
    }
    EXPECT_EQ(occurrences(dom, "<circle class=\"question\""), points);
    EXPECT_EQ(occurrences(dom, "class=\"label\""), marked);
    EXPECT_TRUE(figures_.questions[4].check_key) << "the wrong key is caught";
    EXPECT_NE(dom.find(std::string("fill=\"") + report::kFlaggedPointColour + "\"><title>Вопрос 5</title>"), std::string::npos);
    std::size_t lines = 0;
    for (const report::QuestionFigures& q : figures_.questions)
        for (const auto& letter : q.trace) lines += std::any_of(letter.begin(), letter.end(), [](const auto& s) { return s.has_value(); });
    EXPECT_EQ(occurrences(dom, "<polyline class=\"letter\""), lines);
    EXPECT_EQ(occurrences(dom, "<svg class=\"trace\""), 80u);
}

// The marks are drawn, not only written: the screenshot holds the grade lines' colour,
// both colours of the scatter's points and both of the trace lines.
TEST_F(PicturesInChromium, DrawsThemInTheirColours) {
    const fs::path shot = folder_ / "shot.png";
    open({"--screenshot=" + shot.string(), "--window-size=1280,12000", "--force-device-scale-factor=1",
          "--force-color-profile=srgb", "--hide-scrollbars"});
    const std::optional<browser::Picture> picture = browser::read_png(shot);
    ASSERT_TRUE(picture.has_value());
    using browser::Axis;
    EXPECT_EQ(browser::spans_holding(*picture, browser::rgb(report::kGradeLineColour), Axis::kColumns).size(), 6u)
        << "six dashed boundaries, apart from each other";
    for (const char* colour : {report::kQuestionPointColour, report::kFlaggedPointColour, report::kTraceKeyColour,
                               report::kTraceLetterColour})
        EXPECT_FALSE(browser::spans_holding(*picture, browser::rgb(colour), Axis::kRows).empty()) << colour;
}

}  // namespace
