// Questions 45 and 46 on the scripted console: rows of screen cells from q45_46.txt,
// copied to the question window's area and moved row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "format.h"
#include "program.h"
#include "roles.h"

namespace {

using testing_support::Files;
using testing_support::Frame;
using testing_support::run_program;
using testing_support::whole_test;

constexpr int kRowCells = format::kPictureColumns;
constexpr std::size_t kRowBytes = format::kPictureRowBytes;
constexpr int kViewRows = format::kWindowRows;
constexpr std::size_t kQuestion45Bytes = format::kFirstPictureRows * kRowBytes;
constexpr std::size_t kFileBytes = format::kPictureFileBytes;

// Row r of the file (0 to 77, question 46's rows numbered on from 48): its number in
// the first two cells, then letters that shift with the row and colours that change
// along it, so that any cell shown tells which row and column it came from.
std::string picture_row(int r) {
    std::string row;
    for (int c = 0; c < kRowCells; ++c) {
        const char digit = static_cast<char>('0' + (c == 0 ? r / 10 : r % 10));
        row += c < 2 ? digit : static_cast<char>('a' + (r + c) % 26);
        row += static_cast<char>((r % 7 + 1) << 4 | (c % 15 + 1));
    }
    return row;
}

std::string picture_file(std::size_t size) {
    std::string file;
    for (int r = 0; r < 78; ++r) file += picture_row(r);
    return file.substr(0, size);
}

// What one row of the question window shows: the first `bytes` bytes of row `file_row`
// of the file, and after them the rest of row `under`, or zero cells (black on black,
// blank) where `under` is -1.
struct ShownRow {
    int file_row = 0;
    std::size_t bytes = kRowBytes;
    int under = -1;
};

// Rows first..last of the file, whole.
std::vector<ShownRow> file_rows(int first, int last) {
    std::vector<ShownRow> rows;
    for (int r = first; r <= last; ++r) rows.push_back({r});
    return rows;
}

std::vector<ShownRow> operator+(std::vector<ShownRow> a, const std::vector<ShownRow>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The question window's 20 rows as `rows` give them; rows past their end are blank.
void expect_picture(const Frame& frame, const std::vector<ShownRow>& rows) {
    for (int y = 1; y <= kViewRows; ++y) {
        const ShownRow row = static_cast<std::size_t>(y) <= rows.size() ? rows[static_cast<std::size_t>(y - 1)] : ShownRow{0, 0};
        std::string cells = picture_row(row.file_row).substr(0, row.bytes);
        // A zero cell shows as a blank.
        cells += row.under < 0 ? std::string(kRowBytes - row.bytes, '\0') : picture_row(row.under).substr(row.bytes);
        for (int x = 1; x <= kRowCells; ++x) {
            const auto ch = static_cast<std::uint8_t>(cells[2 * static_cast<std::size_t>(x - 1)]);
            const auto attr = static_cast<std::uint8_t>(cells[2 * static_cast<std::size_t>(x - 1) + 1]);
            if (frame.ch(x, y) != (ch == 0 ? ' ' : ch) || frame.attr(x, y) != attr) {
                ADD_FAILURE() << "screen row " << y << ", column " << x << ": shows (" << int(frame.ch(x, y)) << ", "
                              << int(frame.attr(x, y)) << "), expected (" << int(ch) << ", " << int(attr)
                              << ")\n  row shows: " << frame.text(y, 1, 74);
                break;  // one report per row
            }
        }
    }
}

Files with_pictures(const std::string& pictures) {
    Files files = whole_test();
    files["q45_46.txt"] = pictures;
    return files;
}

// Past the introduction and questions 1 to 44, each answered at once.
const std::string kToQuestion45 = "Enter*45 ";

std::string number_box(int n) { return "  " + std::to_string(n) + "  "; }

struct ViewCase {
    const char* name;
    std::size_t file_size;
    const char* keys;  // in question 45, then perhaps 46
    int question;      // the one on screen afterwards
    std::vector<ShownRow> rows;  // what its window shows
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name << " (" << c.file_size << " bytes: " << c.keys << ")"; }

class PictureView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(PictureView, ShowsTwentyRowsOfTheBuffer) {
    const ViewCase& c = GetParam();
    const std::string file = picture_file(c.file_size);
    const auto run = run_program(with_pictures(file), kToQuestion45 + c.keys + " Esc");
    EXPECT_EQ(run.status, 0);
    ASSERT_GE(run.frames.size(), 2u);
    const Frame& shown = run.frames[run.frames.size() - 2];  // waiting for the Esc
    EXPECT_EQ(shown.text(4, 75, 80), number_box(c.question));
    expect_picture(shown, c.rows);
}

// Question 46's rows are numbered on from 48 in the file.
INSTANTIATE_TEST_SUITE_P(
    Scrolling, PictureView,
    ::testing::Values(
        ViewCase{"Question45AtTheTop", kFileBytes, "", 45, file_rows(0, 19)},
        ViewCase{"Question45OneRowDown", kFileBytes, "PgDn", 45, file_rows(1, 20)},
        ViewCase{"Question45ToItsLastRow", kFileBytes, "PgDn*28", 45, file_rows(28, 47)},
        ViewCase{"Question45NoFurther", kFileBytes, "PgDn*29", 45, file_rows(28, 47)},
        ViewCase{"Question45BackToTheTop", kFileBytes, "PgDn*28 PgUp*28", 45, file_rows(0, 19)},
        ViewCase{"Question45PgUpPartWay", kFileBytes, "PgDn*28 PgUp*3", 45, file_rows(25, 44)},
        ViewCase{"Question45NoAboveTheTop", kFileBytes, "PgDn*3 PgUp*4", 45, file_rows(0, 19)},
        ViewCase{"Question46StartsAtItsOwnRows", kFileBytes, "PgDn*5 Enter", 46, file_rows(48, 67)},
        ViewCase{"Question46ToItsLastRow", kFileBytes, "Enter PgDn*10", 46, file_rows(58, 77)},
        ViewCase{"Question46NoFurther", kFileBytes, "Enter PgDn*11", 46, file_rows(58, 77)},
        ViewCase{"Question46BackToTheTop", kFileBytes, "Enter PgDn*10 PgUp*11", 46, file_rows(48, 67)}),
    [](const auto& test) { return std::string(test.param.name); });

// A short file: what is missing keeps the buffer's earlier contents, zero cells (black
// on black) for question 45 and question 45's rows for question 46, and the scroll
// limits still count 48 and 30 rows.
INSTANTIATE_TEST_SUITE_P(
    ShortFile, PictureView,
    ::testing::Values(
        ViewCase{"EmptyFileLeavesQuestion45Blank", 0, "", 45, {}},
        // 5,000 bytes: 33 rows and 116 bytes.
        ViewCase{"CutInRow33OfQuestion45", 5000, "PgDn*29", 45, file_rows(28, 32) + std::vector<ShownRow>{{33, 116}}},
        ViewCase{"CutInQuestion45LeavesQuestion46ItsRows", 5000, "Enter PgDn*11", 46,
                 file_rows(10, 32) + std::vector<ShownRow>{{33, 116}}},
        // 6 rows, 4 cells and one character byte of question 46, over question 45's rows.
        ViewCase{"CutInRow6OfQuestion46", kQuestion45Bytes + 6 * kRowBytes + 9, "Enter", 46,
                 file_rows(48, 53) + std::vector<ShownRow>{{54, 9, 6}} + file_rows(7, 19)},
        ViewCase{"CutInQuestion46StillScrollsTen", kQuestion45Bytes + 6 * kRowBytes + 9, "Enter PgDn*11", 46,
                 file_rows(10, 29)}),
    [](const auto& test) { return std::string(test.param.name); });

bool in_question_window(int x, int y) { return x <= kRowCells && y <= kViewRows; }

struct ArrowCase {
    const char* keys;
    int marker_row;  // of the answer panel
    int top;
};

class PictureArrows : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(PictureArrows, MoveTheMarkerAndPgDnStillDrawsIntoTheQuestionArea) {
    const ArrowCase& c = GetParam();
    const std::string file = picture_file(kFileBytes);
    const auto run = run_program(with_pictures(file), kToQuestion45 + c.keys + " Esc");
    EXPECT_EQ(run.status, 0);
    ASSERT_GE(run.frames.size(), 47u);
    const Frame& first = run.frames[45];  // question 45 as drawn
    const Frame& shown = run.frames[run.frames.size() - 2];
    expect_picture(shown, file_rows(c.top, c.top + kViewRows - 1));
    const int marker_y = 20 + c.marker_row;
    EXPECT_EQ(shown.ch(1, marker_y), 'A' + c.marker_row - 1);
    EXPECT_EQ(shown.attr(1, marker_y), role::kMarker.attribute());
    EXPECT_EQ(shown.ch(1, 21), 'A');
    EXPECT_EQ(shown.attr(1, 21), role::kAnswers.attribute()) << "A still highlighted";
    // Everything else is as question 45 first showed it: nothing went into the
    // answer panel, which was the current window when PgDn came.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            const bool marker = x == 1 && (y == 21 || y == marker_y);
            if (!in_question_window(x, y) && !marker) {
                EXPECT_EQ(shown.cells[y - 1][x - 1], first.cells[y - 1][x - 1]) << x << ", " << y;
            }
        }
    // The copy leaves the cursor where the marker's letter put it.
    EXPECT_EQ(shown.cursor_x, 2);
    EXPECT_EQ(shown.cursor_y, marker_y);
}

INSTANTIATE_TEST_SUITE_P(Marker, PictureArrows,
                         ::testing::Values(ArrowCase{"Down PgDn", 2, 1}, ArrowCase{"Up PgDn PgDn", 5, 2}));

TEST(PictureQuestions, TakeAnswersButNoTextEntries) {
    // Question 47 shows the 45th entry of question.txt, which is its own; the
    // answers of 45 and 46 come from answer.txt like any others.
    const auto run = run_program(whole_test(), "Enter*47 Esc");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.frames.size(), 49u);
    for (int n : {45, 46, 47}) {
        const Frame& frame = run.frames[static_cast<std::size_t>(n)];
        EXPECT_EQ(frame.text(4, 75, 80), number_box(n));
        EXPECT_EQ(frame.text(21, 1, 13), "A: Ответ A " + std::to_string(n));
        EXPECT_EQ(frame.text(25, 1, 13), "E: Ответ E " + std::to_string(n));
    }
    EXPECT_EQ(run.frames[47].text(1, 6, 24), "Вопрос 47, строка 1");
}

TEST(PictureQuestions, EscInQuestion45EndsTheRunBeforeQuestion46) {
    // Had Esc not ended it, the Enter would confirm 45 and 46 would wait for a key the
    // script does not have.
    const std::string file = picture_file(kFileBytes);
    const auto run = run_program(with_pictures(file), kToQuestion45 + "Esc Enter");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.frames.size(), 47u);
    const Frame& end = run.last();
    EXPECT_EQ(end.kind, 'e');
    EXPECT_EQ(end.text(4, 75, 80), number_box(45));
    expect_picture(end, file_rows(0, 19));
}

}  // namespace
