// The sizes of the three data files and of the screen they are drawn on, named once
// for the program, the generator, the tests and the benchmarks. Each size says why
// it is what it is.
#pragma once

#include <cstddef>

namespace format {

// The test: 80 questions of five answers A to E, in 170 minutes (and the minutes the
// examiner grants a candidate); 45 and 46 are pictures, the other 78 have their text
// in question.txt.
inline constexpr int kQuestions = 80;
inline constexpr int kMinutes = 170;
inline constexpr int kAnswers = 5;
inline constexpr int kFirstPicture = 45;
inline constexpr int kSecondPicture = 46;
inline constexpr int kTextQuestions = kQuestions - 2;
constexpr bool is_picture(int n) { return n == kFirstPicture || n == kSecondPicture; }

// The question window is 74 columns by 20 rows; a text line starts at column 6.
inline constexpr int kWindowColumns = 74;
inline constexpr int kWindowRows = 20;
inline constexpr int kTextColumn = 6;
// Text lines shown at a time: row 20 only ever takes the cursor after line 19.
inline constexpr int kViewLines = kWindowRows - 1;

// question.txt. A line of 68 characters ends at column 73: one more reaches the
// window's last column, where the wrap comes at once and the line feed then skips a
// row. Lines are read 74 characters at a time (the window's width), into 75 bytes.
inline constexpr int kQuestionWidth = kWindowColumns - (kTextColumn - 1) - 1;
inline constexpr int kQuestionReadSize = kWindowColumns + 1;
// The question buffer holds 60 lines: 59 of text and the terminator line's slot.
inline constexpr int kQuestionBufferLines = 60;
inline constexpr int kMaxQuestionLines = kQuestionBufferLines - 1;
// A question of exactly 20 lines has its last line hidden until PgDn, while row 20
// looks like room for it: it reads as 19 lines. The generator refuses it.
inline constexpr int kMisleadingQuestionLines = kViewLines + 1;

// answer.txt: five lines a question. The panel is 80 columns wide and an answer starts
// at column 4, so 76 characters stop one short of the wrap at its right edge. An
// answer is read 79 characters at a time, into 80 bytes.
inline constexpr int kAnswerColumn = 4;
inline constexpr int kPanelColumns = 80;
inline constexpr int kAnswerWidth = kPanelColumns - (kAnswerColumn - 1) - 1;
inline constexpr int kAnswerReadSize = 80;

// q45_46.txt: rows of 74 screen cells (character and attribute byte), exactly the
// window's width; 48 rows for question 45, then 30 for question 46, into a buffer of
// 60 rows.
inline constexpr int kPictureColumns = kWindowColumns;
inline constexpr std::size_t kPictureRowBytes = 2 * kPictureColumns;
inline constexpr int kFirstPictureRows = 48;
inline constexpr int kSecondPictureRows = 30;
inline constexpr int kPictureBufferRows = 60;
constexpr int picture_rows(int n) { return n == kFirstPicture ? kFirstPictureRows : kSecondPictureRows; }
inline constexpr std::size_t kPictureFileBytes = (kFirstPictureRows + kSecondPictureRows) * kPictureRowBytes;

// The data files' names, in the order the program opens them.
inline constexpr const char* kQuestionFile = "question.txt";
inline constexpr const char* kAnswerFile = "answer.txt";
inline constexpr const char* kPictureFile = "q45_46.txt";

}  // namespace format
