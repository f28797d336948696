// The data files and answer key built from material/questions, checked against what
// the program and the test's design need of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "figures.h"
#include "format.h"

// Checks the built question, answer and picture files against the limits in format.h, and the
// answer key against the balance expected of it. Text files pass through text_lines, which vets
// the bytes and splits on CR LF before the tests count entries, lines and widths; the picture file
// is read raw. The key is compiled in here, with question q's letter at index q and a zero at
// index 0.
static const char answers[81] =
#include "answer_key.inc"
    ;

namespace {

const std::filesystem::path kMaterialDir = MATERIAL_DIR;

std::string read(const std::string& name) {
    std::ifstream in(kMaterialDir / name, std::ios::binary);
    // A failed open does not stop here: the result is an empty string, and the callers' size
    // assertions then fail too.
    EXPECT_TRUE(in) << "cannot open " << (kMaterialDir / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_printable_cp866(unsigned char byte) { return (byte >= 0x20 && byte <= 0x7E) || byte >= 0x80; }

// The lines of a code page 866 text file, failing the test on any byte that is
// neither printable nor part of a CR LF pair.
std::vector<std::string> text_lines(const std::string& name) {
    const std::string data = read(name);
    // One line is open from the start, so back() is valid even for an empty file. "A\r\nB\r\n"
    // yields A, B and an empty third line, dropped at the end.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        // A lone CR or LF takes the other branch, where it fails as unprintable but stays in the
        // line.
        if (byte == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
            lines.emplace_back();
            ++i;
        } else {
            EXPECT_TRUE(is_printable_cp866(byte))
                << name << ": byte 0x" << std::hex << int{byte} << std::dec << " at offset " << i;
            lines.back() += data[i];
        }
    }
    EXPECT_TRUE(lines.back().empty()) << name << ": the last line has no CR LF";
    lines.pop_back();
    return lines;
}

TEST(ShippedQuestions, AreSeventyEightTerminatedEntriesWithinTheScreenLimits) {
    std::vector<std::vector<std::string>> entries(1);
    for (const auto& line : text_lines("question.txt")) {
        if (line == "E")
            entries.emplace_back();
        else
            entries.back().push_back(line);
    }
    EXPECT_TRUE(entries.back().empty()) << "text after the last terminator";
    entries.pop_back();
    ASSERT_EQ(entries.size(), std::size_t{format::kTextQuestions});
    std::size_t long_questions = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Questions 45 and 46 are pictures without a text entry, so index 43 is question 44 and
        // index 44 is question 47.
        const int number = static_cast<int>(i) + (i < 44 ? 1 : 3);
        SCOPED_TRACE("question " + std::to_string(number));
        EXPECT_GE(entries[i].size(), 1u);
        EXPECT_LE(entries[i].size(), std::size_t{format::kMaxQuestionLines});
        EXPECT_NE(entries[i].size(), std::size_t{format::kMisleadingQuestionLines});
        for (const auto& line : entries[i]) EXPECT_LE(line.size(), std::size_t{format::kQuestionWidth}) << line;
        if (entries[i].size() > std::size_t{format::kViewLines}) ++long_questions;
    }
    // The test keeps several questions that need PgDn: moving through a long text is
    // part of what it asks of a candidate.
    EXPECT_GE(long_questions, 6u);
}

TEST(ShippedAnswers, AreFiveLinesForEachOfEightyQuestionsWithinTheWidth) {
    const auto lines = text_lines("answer.txt");
    ASSERT_EQ(lines.size(), std::size_t{format::kQuestions * format::kAnswers});
    // Answers lie in groups of five: index 7 is question 2, answer C.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_LE(lines[i].size(), std::size_t{format::kAnswerWidth}) << "question " << i / 5 + 1 << ", answer " << static_cast<char>('A' + i % 5);
}

TEST(ShippedPictures, HoldBothPicturesWithValidAttributes) {
    const std::string cells = read("q45_46.txt");
    ASSERT_EQ(cells.size(), format::kPictureFileBytes);
    // Cells are a character byte and then an attribute byte, so odd offsets hold the attributes,
    // whose top bit must be clear.
    for (std::size_t i = 1; i < cells.size(); i += 2)
        EXPECT_EQ(static_cast<unsigned char>(cells[i]) & 0x80, 0) << "cell " << i / 2;
}

// The built key holds to the item-writing check's balance: each letter about a fifth of
// the questions, no long run of one letter.
TEST(ShippedKey, IsBalancedAndHasNoLongRuns) {
    EXPECT_EQ(answers[0], 0);
    std::vector<std::size_t> keys;
    for (int q = 1; q <= format::kQuestions; ++q) {
        ASSERT_TRUE(answers[q] >= 'A' && answers[q] <= 'E') << "question " << q;
        keys.push_back(static_cast<std::size_t>(answers[q] - 'A'));
    }
    const check::Balance balance = check::key_balance(keys);
    for (std::size_t l = 0; l < balance.counts.size(); ++l) {
        EXPECT_GE(balance.counts[l], balance.fewest) << static_cast<char>('A' + l);
        EXPECT_LE(balance.counts[l], balance.most) << static_cast<char>('A' + l);
    }
    EXPECT_EQ(balance.runs, std::vector<std::size_t>{}) << "a run of one letter too long";
}

}  // namespace
