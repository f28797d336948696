#include "question_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "console"
#include "roles.h"
#include "screens.h"

namespace test {
namespace {

using namespace console::key;

// Opens `path` for reading only if it is a regular file. The open does not wait for a
// FIFO's writer. Both kinds of data file are read as bytes: read_text_line does the
// text-mode work.
std::FILE* open_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat status {};
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (std::FILE* stream = fdopen(fd, "rb")) return stream;
    }
    if (fd >= 0) close(fd);
    return nullptr;
}

// Reads a line the way a text-mode stream delivers it: carriage returns are dropped
// wherever they stand, the first Ctrl-Z ends the file for this and every later read,
// and at most size - 1 characters arrive, the line feed staying with them. At the end
// of the file the buffer is left as it was and the result is null.
char* read_text_line(char* buffer, int size, TextFile& file) {
    int length = 0;
    while (!file.ended && length < size - 1) {
        const int c = getc_unlocked(file.stream);  // one thread: no stream lock per character
        if (c == EOF) break;
        if (c == '\r') continue;
        if (c == 0x1A) {
            file.ended = true;
            break;
        }
        buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (length == 0) return nullptr;
    buffer[length] = 0;
    return buffer;
}

bool is_terminator(const char* line) { return std::strcmp(line, "E\n") == 0; }

void show_number(int16 n) {
    number_box();
    colours(role::kNumber);
    gotoxy(3, 2);
    cprintf("%2d", n);
}

void mark(int16 k, Role role) {
    colours(role);
    gotoxy(1, k + 1);
    putch('A' + k);
}

// Moves the answer marker by `step` (1 down, 4 up), wrapping around the five answers.
void move_marker(int16& k, int16 step) {
    answer_panel();
    mark(k, role::kAnswers);
    k = static_cast<int16>((k + step) % format::kAnswers);
    mark(k, role::kMarker);
}

void clear_question_window() {
    question_window();
    colours(role::kQuestionText);
    clrscr();
}

}  // namespace

DataStreams::~DataStreams() {
    for (std::FILE* stream : {quest.stream, answ.stream, quest45_46})
        if (stream != nullptr) std::fclose(stream);
}

const char* DataStreams::open(const std::string& folder) {
    const auto path = [&folder](const char* name) { return folder + "/" + name; };
    if ((quest.stream = open_regular_file(path(format::kQuestionFile))) == nullptr) return format::kQuestionFile;
    if ((answ.stream = open_regular_file(path(format::kAnswerFile))) == nullptr) return format::kAnswerFile;
    if ((quest45_46 = open_regular_file(path(format::kPictureFile))) == nullptr) return format::kPictureFile;
    return nullptr;
}

// How a question's text moves in its window: the two kinds differ only here.
struct QuestionPage::Page {
    int16 last_qdown;  // PgDn moves the view while qdown is below this
    // A text question puts the cursor in the current window's corner before it reads
    // an extended key's second code; a picture question leaves it.
    bool homes_cursor;
    void (QuestionPage::*show)(int16 qtop, int16 qdown);
};

// Reads the next answer into `a`, its line feed cut off. At the end of the file the
// buffer keeps the last answer, which its row then repeats.
void QuestionPage::read_answer() {
    read_text_line(a, format::kAnswerReadSize, files_.answ);
    char* line_feed = static_cast<char*>(std::memchr(a, '\n', format::kAnswerReadSize));
    *(line_feed ? line_feed : a + format::kAnswerReadSize) = 0;
}

// The five answers are read first, then written a row each in `order`. An answer of 77
// characters or more wraps in the panel, and on its last row scrolls it; the letters
// come back only as the marker passes them. That is meant.
void QuestionPage::show_answers(const AnswerOrder& order) {
    answer_panel();
    colours(role::kAnswers);
    cputs("A:\n\rB:\n\rC:\n\rD:\n\rE:");
    char read[format::kAnswers][sizeof a];
    for (auto& answer : read) {
        read_answer();
        std::memcpy(answer, a, sizeof a);
    }
    for (int row = 1; row <= format::kAnswers; ++row) {
        gotoxy(format::kAnswerColumn, row);
        clreol();
        cputs(read[order[static_cast<std::size_t>(row - 1)]]);
    }
}

void QuestionPage::show_lines(int16 qtop, int16 qdown) {
    clear_question_window();
    for (int16 j = qtop; j < qdown; ++j) {
        gotoxy(format::kTextColumn, j - qtop + 1);
        cputs(q[j]);
    }
}

void QuestionPage::show_picture_rows(int16 qtop, int16) { puttext(1, 1, 74, 20, win1[qtop]); }

// Skips what remains of a question too long for `q`, up to its terminator line, so
// that the next question starts where it should.
void QuestionPage::skip_rest_of_question() {
    char rest[format::kQuestionReadSize];
    while (read_text_line(rest, format::kQuestionReadSize, files_.quest) && !is_terminator(rest)) {
    }
}

// Loads the text, showing its first 19 lines if `shown`; returns the number of text
// lines. A line too wide for its row wraps, and on row 19 scrolls the window: that is
// meant.
int16 QuestionPage::load_text(bool shown) {
    int16 i = 0;
    for (;;) {
        const char* cp = read_text_line(q[i], format::kQuestionReadSize, files_.quest);
        ++i;
        if (cp == nullptr || is_terminator(q[i - 1])) break;
        if (i == format::kQuestionBufferLines) {
            // The buffer's last slot is the terminator's: the 60th line is dropped.
            skip_rest_of_question();
            break;
        }
        if (shown && i < format::kViewLines + 1) {
            gotoxy(format::kTextColumn, i);
            cputs(q[i - 1]);
        }
    }
    --i;
    std::memset(q[i], 0, format::kQuestionReadSize);
    return i;
}

// What part of a row the file still has is kept, the rest of the buffer keeps what it
// held; the scroll limit counts the rows all the same. How much was read is not used:
// a short file leaves the rest of the buffer as it was.
void QuestionPage::read_picture() {
    [[maybe_unused]] const std::size_t bytes =
        std::fread(win1, 1, static_cast<std::size_t>(n45_46) * format::kPictureRowBytes, files_.quest45_46);
}

// Reads keys until Enter (true) or Esc (false): PgDn and PgUp move the view by one line,
// the arrows move the marker `k`; every other key is ignored.
bool QuestionPage::key_loop(const Page& page, int16& k) {
    int16 qtop = 0;
    int16 qdown = format::kViewLines;
    int c;
    while ((c = getch()) != kEnter) {
        if (c == kExtended) {
            if (page.homes_cursor) gotoxy(1, 1);
            c = getch();
            if (c == kPgDn && qdown < page.last_qdown) {
                ++qtop;
                (this->*page.show)(qtop, ++qdown);
            } else if (c == kPgUp && qtop > 0) {
                --qtop;
                (this->*page.show)(qtop, --qdown);
            } else if (c == kDown) {
                move_marker(k, 1);
            } else if (c == kUp) {
                move_marker(k, 4);
            }
        } else if (c == kEsc) {
            return false;
        }
    }
    return true;
}

std::optional<char> QuestionPage::question(int16 n, const AnswerOrder& order) {
    std::memset(q, 0, sizeof q);
    std::memset(a, 0, sizeof a);
    show_number(n);
    show_answers(order);
    int16 k = 0;
    answer_panel();
    mark(k, role::kMarker);
    clear_question_window();
    bool confirmed;
    if (format::is_picture(n)) {
        read_picture();
        show_picture_rows(0, format::kViewLines);
        // qdown is the last row shown.
        confirmed = key_loop(Page{static_cast<int16>(n45_46 - 1), false, &QuestionPage::show_picture_rows}, k);
        if (confirmed) n45_46 = format::kSecondPictureRows;
    } else {
        // qdown counts one past the last line shown.
        const int16 i = load_text(true);
        confirmed = key_loop(Page{i, true, &QuestionPage::show_lines}, k);
    }
    if (!confirmed) return std::nullopt;
    return static_cast<char>('A' + order[static_cast<std::size_t>(k)]);
}

void QuestionPage::pass_question(int16 n) {
    std::memset(q, 0, sizeof q);
    for (int row = 1; row <= format::kAnswers; ++row) read_answer();
    if (format::is_picture(n)) {
        read_picture();
        n45_46 = format::kSecondPictureRows;
    } else {
        load_text(false);
    }
}

}  // namespace test
