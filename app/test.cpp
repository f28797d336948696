// The test: the introduction and exam screens, start-up, the question loop with its
// time limit, the question page, and the score with its grade.
//
// The source is UTF-8; it is compiled with code page 866 as the execution character
// set, so every string literal below is already in the console's code page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "backend.h"
#include "command_line.h"
#include "console"
#include "cp866.h"
#include "fingerprint.h"
#include "format.h"
#include "headless.h"
#include "record.h"
#include "roles.h"
#include "text.h"

namespace {

using int16 = std::int16_t;
using namespace console::key;

// ---- The test's state ----------------------------------------------------------

// A text data file and whether its first Ctrl-Z has been read: nothing after it is text.
struct TextFile {
    std::FILE* stream = nullptr;
    bool ended = false;
};

// Everything a run keeps, from its start to its end, with its starting values.
struct State {
    // The test driver's.
    int16 rcount = 0;  // questions answered right
    int16 wcount = 0;  // questions answered wrong
    int16 count = 0;   // raw score, then scaled score
    // Calendar time is kept in 64 bits: a 32-bit count runs out in January 2038.
    std::int64_t start_t = 0;
    std::int64_t cur_t = 0;
    double dif_t = 0.0;
    TextFile quest;                   // question.txt
    TextFile answ;                    // answer.txt
    std::FILE* quest45_46 = nullptr;  // q45_46.txt, read as binary

    // The question page's.
    char q[format::kQuestionBufferLines][format::kQuestionReadSize] = {};
    char a[format::kAnswerReadSize + 1] = {};
    std::uint8_t win1[format::kPictureBufferRows][format::kPictureRowBytes] = {};
    int16 n45_46 = format::kFirstPictureRows;  // rows of the next picture question
    char chosen = 0;                           // the letter confirmed last

    // The record's: where the data files are, and the answers of an attempt resumed.
    std::string folder = ".";
    bool resuming = false;
    std::vector<record::Answer> kept;
};

State state;

// Puts the state back as it is when the program starts, closing what a run opened.
void start_afresh() {
    for (std::FILE* stream : {state.quest.stream, state.answ.stream, state.quest45_46})
        if (stream != nullptr) std::fclose(stream);
    state = State{};
}

const char* const otm1 = "очень плохо";
const char* const otm2 = "плохо";
const char* const otm3 = "посредственно";
const char* const otm4 = "неплохо";
const char* const otm5 = "хорошо";
const char* const otm6 = "очень хорошо";
const char* const otm7 = "отлично";

constexpr double kTimeLimitSeconds = 10200.0;  // 170 minutes

// The right letter of each question; byte 0 is unused.
const char answers[format::kQuestions + 1] =
#include "answer_key.inc"
    ;

// ---- Ends ----------------------------------------------------------------------

// The record of this run's attempt; none with --no-record.
record::Writer attempt_record;

// A line on standard error, where the program speaks outside the test's screens.
void say(const std::string& line) { std::fprintf(stderr, "cstest: %s\n", text::printable(line).c_str()); }

// Every end of a run that the program chooses goes through here: the record's writing
// is finished, and what did not go as it should is said once the terminal is handed
// back, and makes the status 1.
int final_status(int status) {
    const bool whole = attempt_record.close([](const std::string& line) {
        end_console();
        say(line);
    });
    return whole ? status : 1;
}

[[noreturn]] void end_test(int status) { endprogram(final_status(status)); }

// Esc during a question: the attempt is closed as left, with the answers given so far.
[[noreturn]] void leave() {
    attempt_record.candidate_left(clocktime());
    end_test(0);
}

// ---- Screen areas -------------------------------------------------------------

void question_window() { window(1, 1, 74, 20); }
void time_box() { window(75, 1, 80, 2); }
void number_box() { window(75, 3, 80, 4); }
void key_panel() { window(75, 5, 80, 20); }
void answer_panel() { window(1, 21, 80, 25); }

void colours(Role role) {
    textbackground(role.background);
    textcolor(role.text);
}

// ---- Reading the data files ---------------------------------------------------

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

// ---- Start-up ----------------------------------------------------------------

void wait_for_key() { getch(); }

void introduction_screen() {
    window(1, 1, 80, 25);
    colours(role::kIntroduction);
    clrscr();
    cputs("\n\n\n\n\n     Предлагаемый    Вашему    вниманию   тест   разработан    Velmoran  Tessik\n\r");
    cputs(" Quorvandelt Olmac(США) для проверки компетентности в области Computer Science. ");
    cputs("     Тест состоит из  80  заданий,  на выполнение которых отводится  170 минут. ");
    cputs(" Каждое задание включает вопрос и 5 вариантов ответа на него.  Нажимая  клавишы ");
    cputs(" ");
    putch(24);
    cputs(" и ");
    putch(25);
    cputs(", выберете правильный ответ. Ввод ответа осуществляется  нажатием клавишы ");
    cputs(" Enter (Ввод).  Если  вопрос  не помещается  в  выделенное  для него  окно,  то ");
    cputs(" для просмотра текста вопроса  можно воспользоваться  клавишами PgDn и PgUp.\n\r");
    cputs("     Оценку своей компетентности по 1000-балльной шкале Вы узнаете,  ответив на ");
    cputs(" все вопросы или исчерпав время, отведенное на тест.\n\r\n");
    cputs("                          Желаем успеха!");
}

// The key panel's labels are written one row lower than they end up: the last one
// ends in the panel's bottom-right cell, and the wrap there scrolls the panel once.
// The first three blue labels are wider than the panel and wrap; that is meant.
void key_help() {
    key_panel();
    textbackground(role::kKeyName.background);  // the text colour stays the number box's
    clrscr();
    textcolor(role::kKeyName.text);
    gotoxy(2, 2);
    cputs("PgDn");
    gotoxy(2, 6);
    cputs("PgUp");
    gotoxy(3, 10);
    putch(24);
    gotoxy(5, 10);
    putch(25);
    gotoxy(2, 14);
    cputs("Enter");
    textcolor(role::kKeyHelp.text);
    gotoxy(2, 3);
    cputs("Текст вверх");
    gotoxy(2, 7);
    cputs("Текст вниз");
    gotoxy(1, 11);
    cputs(" Выборответа");
    gotoxy(1, 15);
    cputs(" Ввод\n\rответа");
}

void exam_screen() {
    question_window();
    textbackground(role::kQuestionText.background);  // the text colour stays the introduction's
    clrscr();
    time_box();
    colours(role::kTimeLabel);
    clrscr();
    cputs("Время");
    number_box();
    colours(role::kNumberLabel);
    clrscr();
    cputs("Вопрос");
    key_help();
    answer_panel();
    colours(role::kAnswers);
    clrscr();
    cputs("A:\n\rB:\n\rC:\n\rD:\n\rE:");
    question_window();
    colours(role::kQuestionText);
    gotoxy(10, 10);
}

// A start-up step failed: its message, a key, and status 1, so that whoever started
// the program (a lab's login script, say) can tell.
[[noreturn]] void fail(const char* message) {
    cputs(message);
    wait_for_key();
    end_test(1);
}

// Opens a data file only if it is a regular file: a folder, a device, a FIFO or a
// terminal in its place would never end or never answer. The open does not wait for a
// FIFO's writer. Both kinds of file are read as bytes: read_text_line does the
// text-mode work.
std::FILE* open_or_fail(const char* name, const char* message) {
    const std::string path = state.folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat status {};
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (std::FILE* stream = fdopen(fd, "rb")) return stream;
    }
    if (fd >= 0) close(fd);
    fail(message);
}

// ---- The question page -------------------------------------------------------

void show_number(int16 n) {
    number_box();
    colours(role::kNumber);
    gotoxy(3, 2);
    cprintf("%2d", n);
}

// Reads the next answer into `a`, its line feed cut off. At the end of the file the
// buffer keeps the last answer, which its row then repeats.
void read_answer() {
    read_text_line(state.a, format::kAnswerReadSize, state.answ);
    char* line_feed = static_cast<char*>(std::memchr(state.a, '\n', format::kAnswerReadSize));
    *(line_feed ? line_feed : state.a + format::kAnswerReadSize) = 0;
}

// An answer of 77 characters or more wraps in the panel, and on its last row scrolls
// it; the letters come back only as the marker passes them. That is meant.
void show_answers() {
    answer_panel();
    colours(role::kAnswers);
    cputs("A:\n\rB:\n\rC:\n\rD:\n\rE:");
    for (int row = 1; row <= format::kAnswers; ++row) {
        read_answer();
        gotoxy(format::kAnswerColumn, row);
        clreol();
        cputs(state.a);
    }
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

void show_lines(int16 qtop, int16 qdown) {
    clear_question_window();
    for (int16 j = qtop; j < qdown; ++j) {
        gotoxy(format::kTextColumn, j - qtop + 1);
        cputs(state.q[j]);
    }
}

bool is_terminator(const char* line) { return std::strcmp(line, "E\n") == 0; }

// Skips what remains of a question too long for `q`, up to its terminator line, so
// that the next question starts where it should.
void skip_rest_of_question() {
    char rest[format::kQuestionReadSize];
    while (read_text_line(rest, format::kQuestionReadSize, state.quest) && !is_terminator(rest)) {
    }
}

// Loads the text, showing its first 19 lines if `shown`; returns the number of text
// lines. A line too wide for its row wraps, and on row 19 scrolls the window: that is
// meant.
int16 load_text(bool shown) {
    int16 i = 0;
    for (;;) {
        const char* cp = read_text_line(state.q[i], format::kQuestionReadSize, state.quest);
        ++i;
        if (cp == nullptr || is_terminator(state.q[i - 1])) break;
        if (i == format::kQuestionBufferLines) {
            // The buffer's last slot is the terminator's: the 60th line is dropped.
            skip_rest_of_question();
            break;
        }
        if (shown && i < format::kViewLines + 1) {
            gotoxy(format::kTextColumn, i);
            cputs(state.q[i - 1]);
        }
    }
    --i;
    std::memset(state.q[i], 0, format::kQuestionReadSize);
    return i;
}

void show_picture_rows(int16 qtop, int16) { puttext(1, 1, 74, 20, state.win1[qtop]); }

// How a question's text moves in its window: the two kinds differ only here.
struct Page {
    int16 last_qdown;  // PgDn moves the view while qdown is below this
    // A text question puts the cursor in the current window's corner before it reads
    // an extended key's second code; a picture question leaves it.
    bool homes_cursor;
    void (*show)(int16 qtop, int16 qdown);
};

// Reads keys until Enter: PgDn and PgUp move the view by one line, the arrows move the
// marker `k`, Esc ends the program; every other key is ignored.
void key_loop(const Page& page, int16& k) {
    int16 qtop = 0;
    int16 qdown = format::kViewLines;
    int c;
    while ((c = getch()) != kEnter) {
        if (c == kExtended) {
            if (page.homes_cursor) gotoxy(1, 1);
            c = getch();
            if (c == kPgDn && qdown < page.last_qdown) {
                page.show(++qtop, ++qdown);
            } else if (c == kPgUp && qtop > 0) {
                page.show(--qtop, --qdown);
            } else if (c == kDown) {
                move_marker(k, 1);
            } else if (c == kUp) {
                move_marker(k, 4);
            }
        } else if (c == kEsc) {
            leave();
        }
    }
}

// qdown counts one past the last line shown.
void text_question(int16& k) {
    const int16 i = load_text(true);
    key_loop(Page{i, true, show_lines}, k);
}

// qdown is the last row shown. What part of a row the file still has is kept, the rest
// of the buffer keeps what it held; the scroll limit counts the rows all the same.
// How much was read is not used: a short file leaves the rest of the buffer as it was.
void read_picture() {
    [[maybe_unused]] const std::size_t bytes =
        std::fread(state.win1, 1, static_cast<std::size_t>(state.n45_46) * format::kPictureRowBytes, state.quest45_46);
}

void picture_question(int16& k) {
    read_picture();
    show_picture_rows(0, format::kViewLines);
    key_loop(Page{static_cast<int16>(state.n45_46 - 1), false, show_picture_rows}, k);
    state.n45_46 = format::kSecondPictureRows;
}

int16 question(int16 n) {
    std::memset(state.q, 0, sizeof state.q);
    std::memset(state.a, 0, sizeof state.a);
    show_number(n);
    show_answers();
    int16 k = 0;
    answer_panel();
    mark(k, role::kMarker);
    clear_question_window();
    if (format::is_picture(n)) {
        picture_question(k);
    } else {
        text_question(k);
    }
    state.chosen = static_cast<char>('A' + k);
    if (state.chosen == answers[n]) {
        ++state.rcount;
    } else {
        ++state.wcount;
    }
    return n;
}

// Reads question n's data as `question` does, drawing nothing, so that the files stand
// where they would after it.
void pass_question(int16 n) {
    std::memset(state.q, 0, sizeof state.q);
    for (int row = 1; row <= format::kAnswers; ++row) read_answer();
    if (format::is_picture(n)) {
        read_picture();
        state.n45_46 = format::kSecondPictureRows;
    } else {
        load_text(false);
    }
}

// ---- Time and score ----------------------------------------------------------

// Whole minutes, truncated toward zero; held to the range of int, so a clock gone
// wild cannot make the conversion undefined.
int whole_minutes(double seconds) {
    const double minutes = seconds / 60.0;
    if (minutes >= 2147483647.0) return 2147483647;
    if (minutes <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(minutes);
}

// Six characters (10,000 minutes) fill the row and scroll the box: that is meant.
void show_elapsed_minutes() {
    time_box();
    colours(role::kMinutes);
    gotoxy(1, 2);
    cprintf("%3d'", whole_minutes(state.dif_t));
}

// Subtracted as doubles: readings far apart cannot overflow the 64-bit difference.
void time_elapsed() { state.dif_t = static_cast<double>(state.cur_t) - static_cast<double>(state.start_t); }

// ---- Start-up ----------------------------------------------------------------

// Before anything is drawn: opens the record and finds the candidate's open attempt of
// this material. A record that cannot be used ends the program, the terminal untouched.
void open_record(const TestOptions& options) {
    state.folder = options.material;
    if (!options.record) return;
    const auto material = material::fingerprint(state.folder, std::string(answers + 1, format::kQuestions));
    std::string error;
    attempt_record = record::Writer::open(options.record_path, options.candidate, material.value_or(""), say, error);
    if (!attempt_record) {
        say(error);
        std::exit(1);
    }
    const std::optional<record::OpenAttempt>& resumed = attempt_record.resumed();
    if (!resumed) return;
    state.resuming = true;
    state.start_t = resumed->started;
    state.kept = resumed->answers;
}

// Goes on with a resumed attempt: the questions answered so far are passed over and
// counted, and the minutes shown count from the attempt's first start. Returns how
// many questions were answered.
int16 resume() {
    int16 n = 0;
    for (const record::Answer& answer : state.kept) {
        if (answer.question != n + 1) break;  // the answers go on from the first unanswered one
        pass_question(++n);
        ++(answer.right ? state.rcount : state.wcount);
    }
    state.cur_t = clocktime();
    if (state.cur_t < 0) fail("Время не отслеживается! Конец работы. Ok?");
    time_elapsed();
    show_elapsed_minutes();
    return n;
}

void open_data_files() {
    state.quest.stream = open_or_fail(format::kQuestionFile, "Файл question.txt не открывается! Конец работы. Ok?");
    state.answ.stream = open_or_fail(format::kAnswerFile, "Файл answer.txt не открывается! Конец работы. Ok?");
    state.quest45_46 = open_or_fail(format::kPictureFile, "Файл q45_46.txt не открывается! Конец работы. Ok?");
}

// Returns how many questions were answered before: none, unless an attempt is resumed,
// which goes straight to the exam screen.
int16 inittest() {
    if (state.resuming) {
        exam_screen();
        open_data_files();
        return resume();
    }
    introduction_screen();
    if (getch() == kEsc) end_test(0);
    exam_screen();
    state.start_t = clocktime();
    if (state.start_t < 0) fail("Время не отслеживается! Конец работы. Ok?");
    open_data_files();
    attempt_record.attempt_began(state.start_t);
    return 0;
}

// ---- The proof sheet --------------------------------------------------------------

// A page of the proof sheet ended instead of waiting for its last key.
struct PageEnded {};

// The proof sheet's screens of question n: the real question page on the scripted
// console, the data files of `folder` read from their start as a run reads them, a
// PgDn at a time down to each view's first line.
std::vector<console::Cells> question_views(const std::string& folder, int n, const std::vector<int>& tops) {
    std::vector<console::Cells> frames;
    console::headless::Script script;
    script.keys.assign(static_cast<std::size_t>(tops.back()), console::key::kEvent + kPgDn);
    script.keys.push_back(kEnter);
    script.on_frame = [&frames](const console::Screen& screen) { frames.push_back(screen.cells()); };
    script.on_end = [](int) { throw PageEnded{}; };
    start_afresh();
    state.folder = folder;
    console::headless::configure(std::move(script));
    console::reset_console(console::headless_backend);
    std::vector<console::Cells> views;
    try {
        exam_screen();
        open_data_files();
        for (int16 m = 1; m < n; ++m) pass_question(m);
        // As for a candidate who answered the questions before it at once.
        if (n > 1) show_elapsed_minutes();
        question(static_cast<int16>(n));
    } catch (const PageEnded&) {
        return views;
    }
    for (const int top : tops) views.push_back(frames[static_cast<std::size_t>(top)]);
    return views;
}

// Each three raw points are worth 20, and a multiple of three scores 10 more than the
// two raw scores above it (78 gives 980, 79 and 80 give 970): the uneven steps are meant.
int16 scaled_score(int16 raw) {
    if (raw % 3 != 0) return static_cast<int16>((raw / 3) * 20 + 450);
    return static_cast<int16>((raw / 3) * 20 + 460);
}

const char* grade(int16 score) {
    if (score < 520) return otm1;
    if (score < 570) return otm2;
    if (score < 620) return otm3;
    if (score < 700) return otm4;
    if (score < 780) return otm5;
    if (score < 830) return otm6;
    return otm7;
}

}  // namespace

int main(int argc, char** argv) {
    TestOptions options;
    const std::string key(answers + 1, format::kQuestions);
    const proof::Pages pages{key, material::built_fingerprint(), question_views, [&key](const std::string& folder) {
                                 return material::fingerprint(folder, key).value_or("");
                             }};
    if (const std::optional<int> status = command_line(argc, argv, options, pages)) return *status;
    open_record(options);
    int16 n = inittest();
    while (n++ < format::kQuestions && state.dif_t < kTimeLimitSeconds) {
        question(n);
        state.cur_t = clocktime();
        time_elapsed();
        attempt_record.question_answered({n, state.chosen, state.chosen == answers[n], state.cur_t - state.start_t});
        show_elapsed_minutes();
    }
    question_window();
    textbackground(role::kEndScreen.background);
    clrscr();
    textcolor(role::kEndScreen.text);
    gotoxy(10, 10);
    state.count = static_cast<int16>(state.rcount - state.wcount / 4);
    state.count = scaled_score(state.count);
    const char* otmp = grade(state.count);
    const bool all_answered = state.rcount + state.wcount == format::kQuestions;
    attempt_record.attempt_ended(state.cur_t, all_answered ? record::Ending::kFinished : record::Ending::kTime, state.rcount,
                          state.wcount, state.count, cp866::to_utf8(otmp));
    cprintf("Вы набрали %d очков из 1000 возможных.\n\r         Это %s. Ok?", state.count, otmp);
    wait_for_key();
    return final_status(0);
}
