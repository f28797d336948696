// makematerial run as the build runs it, on a small fixture of 80 sources written
// by the tests themselves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------------ helpers

std::string read(const fs::path& path) {
    // Binary mode keeps CR, LF and Ctrl-Z bytes as they are, which the byte comparisons below rely
    // on. A file that cannot be opened reads as an empty string rather than failing, so a test
    // that must know the file is there has to check for it separately.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content: trunc discards what was there, so a test can write a changed source
// over the earlier one in the same folder. The parent folder must already exist.
void write(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The text may be several bytes long, so a Cyrillic letter or a box-drawing character can be
// repeated; times counts copies, not bytes.
std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx). The letter "Ш" is two bytes,
// of which only the first counts, so 76 of them give 76 and not 152. The input is taken to be
// valid UTF-8.
std::size_t code_points(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Width is in characters, not bytes, because the picture rows mix one-, two- and three-byte
// characters. The fill must be exactly one character: a longer one could overshoot the width, and
// an empty one would never end the loop. Text already wide enough comes back unchanged.
std::string padded(std::string text, std::size_t width, std::string_view fill) {
    while (code_points(text) < width) text += fill;
    return text;
}

// Keeps empty pieces, so the result has one more element than there are separators: "a\n" gives
// "a" and "", and empty text gives a single "". Callers count on that last piece, either dropping
// it or including it in an expected size. The separator must not be empty, or the search would
// never advance.
std::vector<std::string> split(const std::string& text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size())
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Changes the first occurrence only, so the pattern must be specific enough to hit the intended
// line first. A pattern that is not found fails the test instead of silently leaving the source as
// it was. EXPECT is used since the fatal ASSERT macros cannot stand in a function that returns a
// value.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "fixture has no \"" << from << "\"";
    if (at == std::string::npos) return text;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

struct Outcome {
    // The exit code of the tool, or -1 when the command did not end by a normal exit.
    int status;
    // Standard error cut into lines, without the empty piece after the final newline; empty when
    // nothing was printed there.
    std::vector<std::string> errors;
    std::string output;
};

// Runs one command line through the shell and captures both streams in files under scratch, which
// must exist. Each run overwrites the captures of the one before, so they are read into the
// Outcome before returning. The arguments go in as they stand, and paths among them must already
// be quoted.
Outcome run_tool(const std::string& arguments, const fs::path& scratch) {
    const fs::path stdout_file = scratch / "stdout.txt";
    const fs::path stderr_file = scratch / "stderr.txt";
    const std::string command = std::string("'") + MAKEMATERIAL + "' " + arguments + " >'" + stdout_file.string() +
                                "' 2>'" + stderr_file.string() + "'";
    // The result is a wait status, not an exit code: an exit with 1 is usually stored as 256,
    // hence the WIFEXITED and WEXITSTATUS macros below.
    const int raw = std::system(command.c_str());
    std::vector<std::string> errors = split(read(stderr_file), "\n");
    // There is always a last element to look at, since split returns at least one piece even for
    // empty text.
    if (errors.back().empty()) errors.pop_back();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, errors, read(stdout_file)};
}

// Keeps blanks and other shell characters in a path within one word. The path itself must hold no
// single quote, which would end the quoting early.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// ------------------------------------------------------------------ fixture

char key_of(int number) { return "ABCDE"[(number * 3) % 5]; }

// Pads to two digits, so question 5 is 05.txt and question 45 is 45.txt; the expected error
// positions are built from the same names.
std::string source_name(int number) { return (number < 10 ? "0" : "") + std::to_string(number) + ".txt"; }

// Number and letter together make each answer unique, as in "B. ответ 7B", so an answer that lands
// in the wrong place shows up in a comparison. The line end is left to the caller.
std::string answer_line(int number, char letter) {
    return std::string(1, letter) + ". ответ " + std::to_string(number) + letter;
}

// Always six lines, A to E and then ANSWER. The key advances by three letters modulo five:
// questions 1 to 5 get D, B, E, C, A, and then the cycle repeats. Over 80 questions each letter is
// the key 16 times and never twice running, so the untouched fixture gives the balance check
// nothing to report.
std::string answers_of(int number) {
    std::string out;
    for (char letter : std::string_view("ABCDE")) out += answer_line(number, letter) + "\n";
    return out + "ANSWER: " + key_of(number) + "\n";
}

// Lines 1-2 the question, 3-7 answers A-E, 8 the ANSWER line.
std::string plain_question(int number) {
    const std::string n = std::to_string(number);
    return "Вопрос " + n + ": чему равно " + n + " + 1?\nВторая строка вопроса " + n + ".\n" + answers_of(number);
}

// Everything a text question may hold, at its limits.
std::string rich_question() {
    return "Вопрос 1: что выведет программа? № ° √ ∙ · ¤ ■ Ёё Єє Її Ўў\n"
           "\n"
           "┌──────────┐ ╔══╗ ░▒▓█▄▌▐▀\n"
           "│ x := x+1 │ ║  ║ \"кавычки\" <= >= != -> ^ * ~ {} [] | \\ ` @\n"
           "└──────────┘ ╚══╝\n" +
           repeat("ж", 68) + "\n" + "A. " + repeat("Ш", 76) + "\n" + answers_of(1).substr(answers_of(1).find("B. "));
}

// 59 lines is the most a question may have; a sixtieth is refused in the table of bad sources. The
// lines are numbered so that a lost or swapped one would change the text.
std::string tall_question() {
    std::string out;
    for (int i = 1; i <= 59; ++i) out += "строка " + std::to_string(i) + " вопроса 2\n";
    return out + answers_of(2);
}

// The two pictures have different heights, so mixing them up would change both the row counts and
// the place where question 46 starts in the data file.
std::size_t height_of(int number) { return number == 45 ? 48 : 30; }

// Each row is 74 characters. Row 0 is padded with blanks, so trailing blanks have to survive. Row
// 1 lists the glyphs of codes 1 to 31 in order, followed by the house of code 127, so column 15
// holds code 16. The other rows carry their own number.
std::string text_row(int number, std::size_t row) {
    if (row == 0) return padded("Вопрос " + std::to_string(number) + ": что изображено?", 74, " ");
    if (row == 1) return padded("☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂ ", 74, "░");
    return padded("строка " + std::to_string(row) + " ┌─┐", 74, "▒");
}

// Ten white-on-blue cells, then a band whose colour changes with the row, including
// a key character that is a space.
std::string colour_row(std::size_t row) {
    static const std::string kBands[] = {"r", "y", " ", "."};
    // 10 + 20 + 44 makes the 74 columns of a row. The band starts at column 10 and follows the row
    // number modulo 4: row 1 is yellow, row 2 uses the space key, and in row 3 the band matches
    // the rest of the row.
    return repeat("w", 10) + repeat(kBands[row % 4], 20) + repeat(".", 44);
}

// Lines 1 PICTURE, 2-6 KEY, 7 TEXT, then the rows, COLOURS, the rows, the answers.
std::string picture_question(int number) {
    std::string out =
        "PICTURE\n"
        "KEY . lightgrey black\n"
        "KEY w white blue\n"
        "KEY r lightred lightgrey\n"
        "KEY y yellow black\n"
        "KEY   black cyan\n"
        "TEXT\n";
    // The bars mark both ends of a row, so that blanks at its edges count as cells.
    for (std::size_t r = 0; r < height_of(number); ++r) out += "|" + text_row(number, r) + "|\n";
    out += "COLOURS\n";
    for (std::size_t r = 0; r < height_of(number); ++r) out += "|" + colour_row(r) + "|\n";
    return out + answers_of(number);
}

// Returns a new map on each call, so a test can alter its copy freely and call fixture() again for
// the original text of a question.
std::map<int, std::string> fixture() {
    std::map<int, std::string> sources;
    for (int number = 1; number <= 80; ++number)
        sources[number] = number == 45 || number == 46 ? picture_question(number) : plain_question(number);
    sources[1] = rich_question();
    sources[2] = tall_question();
    sources[3] = "\nПосле пустой первой строки.\n" + answers_of(3);
    return sources;
}

// The full set of files a build writes, compared one by one in the tests below. The order matters
// to the rewrite test, whose list of changed names follows it.
const char* const kOutputs[] = {"question.txt", "answer.txt", "q45_46.txt", "answer_key.inc", "notes.txt"};

class MakeMaterial : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameterised test's name holds a '/', which would leave its parent folder behind.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id and the test name keep tests that run at the same time, in one process or
        // several, out of each other's folders.
        root_ = fs::temp_directory_path() / ("makematerial_" + std::to_string(::getpid()) + "_" + name);
        // A process id can come round again, so a folder left by an interrupted run is cleared
        // first; stale files would spoil the checks that nothing was written.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path dir(const std::string& name) const { return root_ / name; }

    // Adds to or overwrites what the folder already holds and deletes nothing. A source erased
    // from the map is therefore absent only if that folder never had it.
    fs::path write_sources(const std::string& name, const std::map<int, std::string>& sources) const {
        fs::create_directories(dir(name));
        for (const auto& [number, text] : sources) write(dir(name) / source_name(number), text);
        return dir(name);
    }

    // The options are appended directly to the last path, so they must begin with a blank, as in "
    // --strict". The output folder is not created here: the tests look at whether it exists to
    // tell if the tool wrote anything.
    Outcome build(const fs::path& sources, const fs::path& out, const std::string& options = "") const {
        return run_tool("build " + quoted(sources) + " " + quoted(out) + options, root_);
    }

    Outcome check(const fs::path& sources, const std::string& options = "") const {
        return run_tool("check " + quoted(sources) + options, root_);
    }

    // The key is passed as a path of its own, beside the data folder that also holds it.
    Outcome unpack(const fs::path& data, const fs::path& out) const {
        return run_tool("unpack " + quoted(data) + " " + quoted(data / "answer_key.inc") + " " + quoted(out), root_);
    }

    // Holds all that a test creates, including the captured output of the tool, and is removed
    // after each test.
    fs::path root_;
};

// Cuts the file at the line E that closes each question. The fixture has no question line ending
// in a Latin E, which would be cut as well. The last piece must be empty, proving that the file
// ends right after a closing E; it is then dropped, leaving one entry per question.
std::vector<std::string> question_entries(const std::string& question_file) {
    std::vector<std::string> entries = split(question_file, "E\r\n");
    EXPECT_EQ(entries.back(), "");
    entries.pop_back();
    return entries;
}

// ------------------------------------------------------------------ building

TEST_F(MakeMaterial, WritesTheDataFilesInTheProgramsLayout) {
    const auto out = dir("out");
    ASSERT_EQ(build(write_sources("src", fixture()), out).status, 0);

    const auto entries = question_entries(read(out / "question.txt"));
    // 80 questions less the two pictures, which go to a file of their own. Question 44 is thus at
    // index 43, and question 47 follows at index 44.
    ASSERT_EQ(entries.size(), 78u);
    // "Вопрос 44" and "Вопрос 47" in code page 866: the pictures leave no entry.
    EXPECT_EQ(entries[43].substr(0, 9), "\x82\xae\xaf\xe0\xae\xe1 44");
    EXPECT_EQ(entries[44].substr(0, 9), "\x82\xae\xaf\xe0\xae\xe1 47");
    EXPECT_EQ(split(entries[1], "\r\n").size(), 60u) << "59 lines and the empty piece after the last CR LF";
    EXPECT_EQ(entries[2].substr(0, 2), "\r\n") << "a leading blank line is part of the question";
    EXPECT_EQ(entries[0].substr(entries[0].find("\xfc"), 4), "\xfc \xf8 ") << "No and degree sign";

    const auto answers = split(read(out / "answer.txt"), "\r\n");
    // 80 questions of five answers are 400 lines, and the empty piece after the last CR LF makes
    // 401. Unlike the question texts, the answers of the pictures are in this file.
    ASSERT_EQ(answers.size(), 401u);
    EXPECT_EQ(answers[0], repeat("\x98", 76)) << "76 capital Sha";
    EXPECT_EQ(answers[44 * 5], "\xae\xe2\xa2\xa5\xe2 45A") << "answers of question 45 come 45th";

    const std::string cells = read(out / "q45_46.txt");
    // (48 + 30) rows of 74 cells, two bytes each: 78 * 148 = 11544, with no line ends in between.
    ASSERT_EQ(cells.size(), 11544u);
    // Rows follow each other without gaps, a cell being the character byte and then the colour
    // byte, with the background in the high four bits. Question 46 starts at 48 * 74 * 2 = 7104,
    // so its last cell, row 29 and column 73, is at 7104 + 2219 * 2 = 11542, the final two bytes
    // of the file.
    const auto cell = [&](int number, std::size_t row, std::size_t column) {
        const std::size_t first = number == 45 ? 0 : 48 * 74 * 2;
        return cells.substr(first + (row * 74 + column) * 2, 2);
    };
    EXPECT_EQ(cell(45, 1, 0), std::string("\x01\x1f", 2)) << "smiley, white on blue";
    EXPECT_EQ(cell(45, 1, 15), std::string("\x10\x0e")) << "right-pointer glyph, yellow on black";
    EXPECT_EQ(cell(45, 1, 31), std::string("\x7f\x07")) << "house glyph, lightgrey on black";
    EXPECT_EQ(cell(45, 0, 10), std::string(" \x7c")) << "lightred on lightgrey";
    EXPECT_EQ(cell(45, 2, 12), std::string("\xb1\x30")) << "medium shade; space key: black on cyan";
    EXPECT_EQ(cell(46, 0, 0), std::string("\x82\x1f")) << "question 46 follows 45";
    EXPECT_EQ(cell(46, 29, 73), std::string("\xb1\x07")) << "last cell: medium shade, lightgrey on black";

    // The leading 0 takes index 0, so that the key of question n stands at index n.
    std::string key = "{0";
    for (int number = 1; number <= 80; ++number) key += std::string(", '") + key_of(number) + "'";
    EXPECT_EQ(read(out / "answer_key.inc"), key + "}\n");
}

// Question 5's right letter is A: a right answer far longer than the others.
std::map<int, std::string> fixture_with_a_long_key() {
    auto sources = fixture();
    EXPECT_EQ(key_of(5), 'A');
    sources[5] = replaced(sources[5], "A. ответ 5A", "A. ответ 5A, и он много длиннее всех прочих");
    return sources;
}

// Shared by the notes and the warnings, which word the finding alike; only the prefix differs, a
// question number in one and a file and line in the other.
const std::string kLongKey = "длинный: ответ A заметно длиннее остальных, и это ключ";

TEST_F(MakeMaterial, WritesNotesForTheAuthors) {
    auto sources = fixture_with_a_long_key();
    // Question 6's right answer is long too, but so is a wrong one.
    ASSERT_EQ(key_of(6), 'D');
    sources[6] = replaced(replaced(sources[6], "D. ответ 6D", "D. ответ 6D, и он много длиннее"),
                          "B. ответ 6B", "B. ответ 6B, и он длиннее тоже");
    const auto out = dir("out");
    ASSERT_EQ(build(write_sources("src", sources), out).status, 0);
    // Question 1's 76-character answer A stands out too, but it is not the key.
    EXPECT_EQ(read(out / "notes.txt"),
              "1: длинный: ответ A заметно длиннее остальных (ключ - другой)\n"
              "2: длинный текст: строк 59, на экране 19, остальное листается клавишей PgDn (ещё строк: 40)\n"
              "5: " + kLongKey + "\n");
}

// ---------------------------------------------------------- the check

// The blank-separated words of the line of `text` that begins with `start`.
std::vector<std::string> words_of_line(const std::string& text, const std::string& start) {
    // Only the first matching line is used, and no match gives an empty list, which fails the
    // comparison in the caller. Dropping the empty pieces makes the result independent of how many
    // blanks align the columns.
    for (const auto& line : split(text, "\n")) {
        if (line.rfind(start, 0) != 0) continue;
        std::vector<std::string> words;
        for (const auto& word : split(line, " "))
            if (!word.empty()) words.push_back(word);
        return words;
    }
    return {};
}

TEST_F(MakeMaterial, WarnsOfACueThatGivesAKeyAwayAndWithStrictRefusesItUntilAccepted) {
    auto sources = fixture_with_a_long_key();
    const auto src = write_sources("src", sources);
    const std::string at = (src / "05.txt").string() + ":3: ";

    const Outcome warned = build(src, dir("warned"));
    EXPECT_EQ(warned.status, 0);
    // One finding and a closing line with the count.
    ASSERT_EQ(warned.errors.size(), 2u) << ::testing::PrintToString(warned.errors);
    EXPECT_EQ(warned.errors[0], at + kLongKey);
    EXPECT_NE(warned.errors[1].find(": 1 (это предупреждения"), std::string::npos) << warned.errors[1];
    EXPECT_TRUE(fs::exists(dir("warned") / "answer_key.inc"));

    const Outcome refused = build(src, dir("refused"), " --strict");
    EXPECT_EQ(refused.status, 1);
    ASSERT_EQ(refused.errors.size(), 2u) << ::testing::PrintToString(refused.errors);
    EXPECT_EQ(refused.errors[0], at + kLongKey);
    // A strict refusal comes before anything is written, so not even the folder appears.
    EXPECT_FALSE(fs::exists(dir("refused")));

    // Line 8 is the ANSWER line; the reason goes to the notes, and an accepted cue
    // whose question no longer has it is a finding of its own.
    sources[5] += "\nПРИНЯТО длинный: в ключе нужна оговорка о пустом списке\n";
    sources[7] += "ПРИНЯТО центр: ответы похожи нарочно\n";
    const Outcome stale = build(write_sources("src", sources), dir("stale"), " --strict");
    EXPECT_EQ(stale.status, 1);
    ASSERT_EQ(stale.errors.size(), 2u) << ::testing::PrintToString(stale.errors);
    EXPECT_EQ(stale.errors[0], (src / "07.txt").string() + ":9: признак \"центр\" принят, но в вопросе его нет: "
                                                            "уберите строку ПРИНЯТО");

    // Puts back the plain text of question 7; the next write_sources overwrites the stale file in
    // the same folder.
    sources[7] = fixture()[7];
    const Outcome accepted = build(write_sources("src", sources), dir("accepted"), " --strict");
    EXPECT_EQ(accepted.status, 0);
    EXPECT_TRUE(accepted.errors.empty()) << ::testing::PrintToString(accepted.errors);
    EXPECT_NE(read(dir("accepted") / "notes.txt")
                  .find("5: " + kLongKey + "; принято: в ключе нужна оговорка о пустом списке\n"),
              std::string::npos);
}

TEST_F(MakeMaterial, HoldsTheKeyToItsBalanceAsStrictlyAsTheCues) {
    auto sources = fixture();
    // Questions 1 to 4 keyed D: D is the key 19 times, and four times running.
    ASSERT_EQ(key_of(1), 'D');
    for (int number : {2, 3, 4})
        sources[number] = replaced(sources[number], std::string("ANSWER: ") + key_of(number), "ANSWER: D");
    const auto src = write_sources("src", sources);

    const Outcome refused = build(src, dir("out"), " --strict");
    EXPECT_EQ(refused.status, 1);
    ASSERT_EQ(refused.errors.size(), 3u) << ::testing::PrintToString(refused.errors);
    // The 16 questions keyed D by the fixture and the three changed here make 19. B, E and C each
    // fall to 15, still within the range, so no other letter is reported.
    EXPECT_EQ(refused.errors[0], src.string() + ": ключ D в 19 вопросах из 80, можно от 14 до 18");
    EXPECT_EQ(refused.errors[1], (src / "04.txt").string() + ":8: ключ D больше 3 раз подряд");
    // Must be checked before the next build, which succeeds without --strict and writes to this
    // same folder.
    EXPECT_FALSE(fs::exists(dir("out")));
    EXPECT_EQ(build(src, dir("out")).status, 0);
}

TEST_F(MakeMaterial, CheckPrintsTheFiguresAndWritesNothing) {
    const auto src = write_sources("src", fixture_with_a_long_key());
    const Outcome run = check(src);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.errors.empty());
    EXPECT_EQ(run.errors[0], (src / "05.txt").string() + ":3: " + kLongKey);
    // 78 questions guessed (15,6), 5 given away by its length, 1 pointing at a wrong answer:
    // 16,6, scored at 17 right: raw 17 - 63 / 4 = 2.
    EXPECT_NE(run.output.find("A 16, B 16, C 16, D 16, E 16 (можно от 14 до 18 каждой)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("верных в среднем 16,6 из 80; при 17 верных - 450 очков, \"очень плохо\""),
              std::string::npos)
        << run.output;
    // Questions 1 and 5 both have an answer that stands out by its length, but only in question 5
    // is it the key: two cases, one right and one wrong, 50 %.
    EXPECT_EQ(words_of_line(run.output, "длинный "),
              (std::vector<std::string>{"длинный", "2", "1", "1", "50", "%"}))
        << run.output;
    // Counted before the last line of the test adds another source folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3) << "src and the two captures";

    EXPECT_EQ(check(src, " --strict").status, 1);
    EXPECT_EQ(check(write_sources("clean", fixture()), " --strict").status, 0);
}

TEST_F(MakeMaterial, DropsBlankLinesBeforeTheAnswersAndAcceptsWindowsFiles) {
    auto sources = fixture();
    const auto lf = dir("lf");
    ASSERT_EQ(build(write_sources("src_lf", sources), lf).status, 0);

    // One blank line is empty and one holds only spaces; both must vanish for the output to match
    // the build from the unchanged sources.
    sources[7] = replaced(sources[7], "вопроса 7.\n", "вопроса 7.\n\n  \n");
    for (int number : {8, 45}) {
        std::string crlf = "\xEF\xBB\xBF";
        for (const auto& line : split(fixture()[number], "\n")) crlf += line + "\r\n";
        // The source ends in a newline, so split yields a final empty piece and the loop adds one
        // CR LF too many; these are the two bytes cut off. Questions 8 and 45 cover a text and a
        // picture, each with a byte order mark in front.
        sources[number] = crlf.substr(0, crlf.size() - 2);
    }
    const auto windows = dir("windows");
    ASSERT_EQ(build(write_sources("src_windows", sources), windows).status, 0);

    for (const char* name : kOutputs) EXPECT_EQ(read(windows / name), read(lf / name)) << name;
}

TEST_F(MakeMaterial, RewritesOnlyTheFilesWhoseContentChanged) {
    auto sources = fixture();
    const auto out = dir("out");
    ASSERT_EQ(build(write_sources("src", sources), out).status, 0);
    // Read back what was set, as a file system may store times more coarsely.
    std::map<std::string, fs::file_time_type> aged;
    const auto age_outputs = [&] {
        for (const char* name : kOutputs) {
            // A day back is far enough that a file written now cannot end up with the same time,
            // even where times are stored coarsely.
            fs::last_write_time(out / name, fs::file_time_type::clock::now() - std::chrono::hours(24));
            aged[name] = fs::last_write_time(out / name);
        }
    };
    // Any time other than the recorded one counts as a rewrite. The names come back in the order
    // of kOutputs, each followed by a blank, hence the blank in the expected strings.
    const auto rewritten = [&] {
        std::string names;
        for (const char* name : kOutputs)
            if (fs::last_write_time(out / name) != aged[name]) names += std::string(name) + " ";
        return names;
    };

    age_outputs();
    ASSERT_EQ(build(write_sources("src", sources), out).status, 0);
    EXPECT_EQ(rewritten(), "");

    // Only the key changes, from E to A, and the texts stay the same. The files need no new ageing
    // first, as the build before it rewrote none of them.
    sources[3] = replaced(sources[3], std::string("ANSWER: ") + key_of(3), "ANSWER: A");
    ASSERT_NE(key_of(3), 'A');
    ASSERT_EQ(build(write_sources("src", sources), out).status, 0);
    EXPECT_EQ(rewritten(), "answer_key.inc ");

    // answer_key.inc was just rewritten, so its time has to be recorded again or it would be
    // listed a second time.
    age_outputs();
    sources[46] = replaced(sources[46], "KEY r lightred", "KEY r lightgreen");
    ASSERT_EQ(build(write_sources("src", sources), out).status, 0);
    EXPECT_EQ(rewritten(), "q45_46.txt ");
}

// ---------------------------------------------------------------- round trip

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const auto start = text.find(from);
    return text.substr(start, text.find(to, start) - start);
}

TEST_F(MakeMaterial, UnpackGivesSourcesThatBuildTheSameFiles) {
    const auto sources = fixture();
    const auto first = dir("first");
    ASSERT_EQ(build(write_sources("src", sources), first).status, 0);
    const auto unpacked = dir("unpacked");
    ASSERT_EQ(unpack(first, unpacked).status, 0);

    for (const auto& [number, text] : sources) {
        const std::string again = read(unpacked / source_name(number));
        if (number == 45 || number == 46) {
            // The legend is generated afresh; the text layer and the answers are not.
            EXPECT_EQ(between(again, "TEXT\n", "COLOURS\n"), between(text, "TEXT\n", "COLOURS\n")) << number;
            // The newline in the pattern ties it to the start of a line, so the comparison runs
            // from answer A to the end of the file.
            EXPECT_EQ(again.substr(again.find("\nA. ")), text.substr(text.find("\nA. "))) << number;
        } else {
            EXPECT_EQ(again, text) << number;
        }
    }

    const auto second = dir("second");
    ASSERT_EQ(build(unpacked, second).status, 0);
    // Even where the unpacked picture sources differ from the fixture, the second build must give
    // the same bytes in all five files.
    for (const char* name : kOutputs) EXPECT_EQ(read(second / name), read(first / name)) << name;
}

// The program reads its text files in text mode: a carriage return is dropped wherever
// it stands, and the first Ctrl-Z ends the file. Unpack reads them the same way.
TEST_F(MakeMaterial, UnpackReadsTheDataFilesAsTheProgramDoes) {
    const auto sources = fixture();
    const auto data = dir("data");
    ASSERT_EQ(build(write_sources("src", sources), data).status, 0);
    const std::string answers = read(data / "answer.txt");
    // The first "5A" at a line end belongs to question 5, before those of 15 and 25. The Ctrl-Z is
    // a literal of its own because a hex escape takes in every hex digit after it, and the A of
    // ANSWERS is one.
    write(data / "answer.txt", replaced(answers, "5A\r\n", "5\rA\r\n") + "\x1A" + "ANSWERS AFTER THE END\r\n");
    write(data / "question.txt", read(data / "question.txt") + "\x1A" + "Вопрос после конца\r\nE\r\n");

    const Outcome run = unpack(data, dir("unpacked"));
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run.errors);
    // Question 5 had the stray carriage return, and question 80 is the last one before the Ctrl-Z,
    // so text read past the end would be most likely to show there.
    for (int number : {1, 5, 80}) EXPECT_EQ(read(dir("unpacked") / source_name(number)), sources.at(number)) << number;
}

TEST_F(MakeMaterial, UnpackRefusesDataFilesOfTheWrongShape) {
    const auto data = dir("data");
    ASSERT_EQ(build(write_sources("src", fixture()), data).status, 0);
    const std::string questions = read(data / "question.txt");
    // Takes off the final "E\r\n", leaving the last question without its closing line.
    write(data / "question.txt", questions.substr(0, questions.size() - 3));
    write(data / "q45_46.txt", read(data / "q45_46.txt") + "xx");

    const Outcome run = unpack(data, dir("unpacked"));
    EXPECT_EQ(run.status, 1);
    // Two findings for the shortened question file and one for the picture file with two bytes too
    // many: the first bad file does not stop the others from being examined.
    ASSERT_EQ(run.errors.size(), 3u);
    EXPECT_NE(run.errors[0].find("question.txt:"), std::string::npos) << run.errors[0];
    EXPECT_NE(run.errors[1].find("question.txt:"), std::string::npos) << run.errors[1];
    EXPECT_NE(run.errors[2].find("q45_46.txt:1: "), std::string::npos) << run.errors[2];
    EXPECT_FALSE(fs::exists(dir("unpacked")));
}

// ---------------------------------------------------------------- bad sources

std::string text_row_line(int number, std::size_t row) { return "|" + text_row(number, row) + "|\n"; }

struct BadSource {
    // Names the case in test output and, through case_name, in the test's own name, so it must
    // stay unique once every other character has become an underscore.
    const char* what;
    int number;
    // Text to look for in the good source of that question; its first occurrence is replaced.
    std::string find;
    std::string replace;
    int line;
    // A piece of the message that tells this finding from others on the same line.
    std::string fragment;
};

// Lets the test framework print a failing case by its description instead of dumping the object's
// bytes.
std::ostream& operator<<(std::ostream& out, const BadSource& bad) { return out << bad.what; }

// Question 07: lines 1-2 text, 3-7 answers, 8 ANSWER. Question 45: 1 PICTURE,
// 2-6 KEY, 7 TEXT, 8-55 rows, 56 COLOURS, 57-104 rows, 105-110 answers and key.
// Question 46 has 30 rows: COLOURS at 38.
const BadSource kBadSources[] = {
    {"question line over 68", 7, "Вопрос 7: чему равно 7 + 1?", repeat("ж", 69), 1, "68"},
    {"answer over 76", 7, "A. ответ 7A", "A. " + repeat("ж", 77), 3, "76"},
    {"60 question lines", 7, "Вторая строка вопроса 7.\n", repeat("строка\n", 59), 60, "59"},
    {"exactly 20 question lines", 7, "Вторая строка вопроса 7.\n", repeat("строка\n", 19), 20, "ровно 20"},
    {"empty question", 7, "Вопрос 7: чему равно 7 + 1?\nВторая строка вопроса 7.\n", " \n", 1, "нет текста"},
    {"no answers at all", 7, "A. ответ 7A\nB. ответ 7B\nC. ответ 7C\nD. ответ 7D\nE. ответ 7E\n", "", 3, "нет ответов"},
    {"missing answer", 7, "C. ответ 7C\n", "", 5, "нет ответа C"},
    {"extra letter", 7, "E. ответ 7E\n", "E. ответ 7E\nF. ещё\n", 8, "лишний ответ F"},
    {"repeated answer", 7, "C. ответ 7C\n", "C. ответ 7C\nC. снова\n", 6, "лишний ответ C"},
    {"answers out of order", 7, "C. ответ 7C\nD. ответ 7D\n", "D. ответ 7D\nC. ответ 7C\n", 5, "порядку"},
    {"answer before A", 7, "A. ответ 7A\nB. ответ 7B\n", "B. ответ 7B\nA. ответ 7A\n", 3, "порядку"},
    {"answer wrapped onto a second line", 7, "B. ответ 7B\n", "B. ответ 7B\nпродолжение\n", 5, "ожидался ответ"},
    {"empty answer", 7, "B. ответ 7B", "B.", 4, "пустой ответ B"},
    {"Cyrillic answer letter", 7, "B. ответ 7B", "В. ответ 7B", 4, "кириллиц"},
    {"ANSWER letter out of range", 7, std::string("ANSWER: ") + key_of(7), "ANSWER: F", 8, "ANSWER"},
    {"ANSWER missing", 7, std::string("ANSWER: ") + key_of(7) + "\n", "", 7, "нет строки ANSWER"},
    {"text after ANSWER", 7, std::string("ANSWER: ") + key_of(7) + "\n",
     std::string("ANSWER: ") + key_of(7) + "\n\nещё\n", 10, "после строки ANSWER"},
    {"ПРИНЯТО without a colon", 7, std::string("ANSWER: ") + key_of(7) + "\n",
     std::string("ANSWER: ") + key_of(7) + "\nПРИНЯТО медиана\n", 9, "\"ПРИНЯТО имя: причина\""},
    {"ПРИНЯТО of an unknown cue", 7, std::string("ANSWER: ") + key_of(7) + "\n",
     std::string("ANSWER: ") + key_of(7) + "\nПРИНЯТО длина: так надо\n", 9, "неизвестный признак \"длина\""},
    {"ПРИНЯТО without a reason", 7, std::string("ANSWER: ") + key_of(7) + "\n",
     std::string("ANSWER: ") + key_of(7) + "\nПРИНЯТО центр:  \n", 9, "нет причины"},
    {"a cue accepted twice", 7, std::string("ANSWER: ") + key_of(7) + "\n",
     std::string("ANSWER: ") + key_of(7) + "\nПРИНЯТО центр: одно\nПРИНЯТО Центр: другое\n", 10, "строке 9"},
    {"question line E", 7, "Вторая строка вопроса 7.", "E", 2, "одной буквы E"},
    {"tab", 7, "Вторая строка", "Вторая\tстрока", 2, "табуляц"},
    {"character outside code page 866", 7, "7 + 1?", "7 × 1?", 1, "U+00D7"},
    {"control glyph in a text question", 7, "7 + 1?", "7 ☺ 1?", 1, "только в картинке"},
    {"invalid UTF-8", 7, "Вторая", "\xC2\xF2\xEE", 2, "UTF-8"},
    {"picture without PICTURE", 45, "PICTURE\n", "", 1, "PICTURE"},
    {"picture without COLOURS", 45, "COLOURS\n", "", 109, "COLOURS"},
    {"picture one row short", 45, text_row_line(45, 5), "", 7, "48"},
    {"picture one row long", 46, "COLOURS\n|" + colour_row(0) + "|\n",
     "COLOURS\n|" + colour_row(0) + "|\n|" + colour_row(0) + "|\n", 38, "30"},
    {"picture row too narrow", 45, text_row_line(45, 5), "|" + padded("строка 5 ┌─┐", 73, "▒") + "|\n", 13, "74"},
    {"picture row without delimiter", 45, text_row_line(45, 5), text_row(45, 5) + "|\n", 13, "|"},
    {"unknown colour", 45, "KEY y yellow black", "KEY y jellow black", 5, "jellow"},
    {"bright background", 45, "KEY y yellow black", "KEY y black yellow", 5, "lightgrey"},
    {"malformed KEY", 45, "KEY y yellow black", "KEY yy yellow black", 5, "KEY"},
    {"KEY declared twice", 45, "KEY y yellow black\n", "KEY y yellow black\nKEY y red black\n", 6, "строке 5"},
    {"colour not declared, reported once", 45, "KEY y yellow black\n", "", 57, "не объявлен"},
};

// Takes its folders and tool runs from MakeMaterial and adds one table entry per test, so each bad
// source is tried in a folder of its own.
class BadSourceTest : public MakeMaterial, public ::testing::WithParamInterface<BadSource> {};

TEST_P(BadSourceTest, IsRefusedWithItsFileAndLineAndNothingWritten) {
    const BadSource& bad = GetParam();
    auto sources = fixture();
    sources[bad.number] = replaced(sources[bad.number], bad.find, bad.replace);
    const auto src = write_sources("src", sources);
    const auto out = dir("out");

    const Outcome run = build(src, out);

    EXPECT_EQ(run.status, 1);
    // Exactly one message: a single mistake must not set off further ones, such as one for each
    // row that uses an undeclared colour.
    ASSERT_EQ(run.errors.size(), 1u) << ::testing::PrintToString(run.errors);
    const std::string where = (src / source_name(bad.number)).string() + ":" + std::to_string(bad.line) + ": ";
    EXPECT_EQ(run.errors[0].substr(0, where.size()), where) << run.errors[0];
    // The search starts after the file and line, because the temporary path holds a process id
    // whose digits could match a fragment such as "48".
    EXPECT_NE(run.errors[0].find(bad.fragment, where.size()), std::string::npos) << run.errors[0];
    EXPECT_FALSE(fs::exists(out));
}

std::string case_name(const ::testing::TestParamInfo<BadSource>& test) {
    std::string name;
    // Test names may hold only letters, digits and underscores. The loop goes byte by byte, so a
    // Cyrillic letter becomes two underscores. The cast is needed because isalnum is undefined for
    // negative values, which bytes above 127 can be where char is signed.
    for (char c : std::string_view(test.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, BadSourceTest, ::testing::ValuesIn(kBadSources), case_name);

TEST_F(MakeMaterial, ReportsEveryBadFileAndAMissingOne) {
    auto sources = fixture();
    sources[12] = replaced(sources[12], "Вторая строка", "Вторая\tстрока");
    sources.erase(30);
    sources[46] = replaced(sources[46], "KEY y yellow", "KEY y jellow");
    const auto src = write_sources("src", sources);

    const Outcome run = build(src, dir("out"));

    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.errors.size(), 3u) << ::testing::PrintToString(run.errors);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // the message must open with the file and line.
    EXPECT_EQ(run.errors[0].rfind((src / "12.txt").string() + ":2: ", 0), 0u) << run.errors[0];
    EXPECT_EQ(run.errors[1].rfind((src / "30.txt").string() + ":1: ", 0), 0u) << run.errors[1];
    EXPECT_EQ(run.errors[2].rfind((src / "46.txt").string() + ":5: ", 0), 0u) << run.errors[2];
    EXPECT_FALSE(fs::exists(dir("out")));
}

// --help anywhere asks for the usage, on standard output with status 0; any other word
// like an option, or a wrong count of words, is a mistake: the usage on standard error
// with status 2, and nothing read or written under such a name.
TEST_F(MakeMaterial, AnswersHelpAndTakesNoOptionForAFolder) {
    // "check --stritc" is a misspelt option that must not pass for a folder name, "check" lacks
    // its folder, and "frobnicate" is not a command. The arguments are fixed words, so they need
    // no quoting.
    const struct {
        const char* arguments;
        int status;
        bool usage_on_output;
    } cases[] = {{"--help", 0, true},           {"check --help", 0, true}, {"build -h out", 0, true},
                 {"check --stritc", 2, false}, {"check", 2, false},        {"frobnicate a", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = run_tool(c.arguments, root_);
        EXPECT_EQ(run.status, c.status);
        const std::string usage = "использование:";
        EXPECT_EQ(run.output.rfind(usage, 0) == 0, c.usage_on_output) << run.output;
        // Together with the line above this requires the usage on exactly one of the two streams,
        // so a copy on both, or on the wrong one, fails.
        EXPECT_EQ(!run.errors.empty() && run.errors[0] == usage, !c.usage_on_output);
    }
}

}  // namespace
