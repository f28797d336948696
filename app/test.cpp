// The test: the introduction and exam screens, start-up, the question loop with its
// time limit, the question page, and the score with its grade.
//
// The source is UTF-8; it is compiled with code page 866 as the execution character
// set, so every string literal below is already in the console's code page.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console"

namespace {

using int16 = std::int16_t;

// ---- Test driver state --------------------------------------------------------

int16 rcount = 0;  // questions answered right
int16 wcount = 0;  // questions answered wrong
int16 count = 0;   // raw score, then scaled score
// Calendar time is kept in 64 bits: a 32-bit count runs out in January 2038.
std::int64_t start_t = 0;
std::int64_t cur_t = 0;
double dif_t = 0.0;

std::FILE* quest = nullptr;       // question.txt, read as text
std::FILE* answ = nullptr;        // answer.txt, read as text
std::FILE* quest45_46 = nullptr;  // q45_46.txt, read as binary

const char* const otm1 = "очень плохо";
const char* const otm2 = "плохо";
const char* const otm3 = "посредственно";
const char* const otm4 = "неплохо";
const char* const otm5 = "хорошо";
const char* const otm6 = "очень хорошо";
const char* const otm7 = "отлично";

constexpr int16 kQuestions = 80;
constexpr double kTimeLimitSeconds = 10200.0;  // 170 minutes

// ---- Question page state ------------------------------------------------------

constexpr int kLineSize = 75;    // a question line: 74 characters and the terminator
constexpr int kMaxLines = 60;    // 59 text lines and the slot of the terminator line
constexpr int kAnswerSize = 80;  // one read of an answer: 79 characters at most
constexpr int kViewLines = 19;
constexpr int kRowCells = 74;
constexpr int kRowBytes = 2 * kRowCells;
constexpr int kPictureRows = 60;

char q[kMaxLines][kLineSize];
char a[kAnswerSize + 1];
std::uint8_t win1[kPictureRows][kRowBytes];
int16 n45_46 = 48;  // rows of the next picture question: 48 for question 45, then 30

// The right letter of each question; byte 0 is unused.
const char answers[kQuestions + 1] =
#include "answer_key.inc"
    ;

// ---- Screen areas -------------------------------------------------------------

void question_window() { window(1, 1, 74, 20); }
void time_box() { window(75, 1, 80, 2); }
void number_box() { window(75, 3, 80, 4); }
void key_panel() { window(75, 5, 80, 20); }
void answer_panel() { window(1, 21, 80, 25); }

void colours(int background, int text) {
    textbackground(background);
    textcolor(text);
}

// ---- Reading the data files ---------------------------------------------------

// Reads a line the way a text-mode stream delivers it: carriage returns are dropped
// wherever they stand, the first Ctrl-Z ends the file, and at most size - 1
// characters arrive, the line feed staying with them. At the end of the file the
// buffer is left as it was and the result is null.
char* read_text_line(char* buffer, int size, std::FILE* stream) {
    int length = 0;
    while (length < size - 1) {
        const int c = getc_unlocked(stream);  // one thread: no stream lock per character
        if (c == EOF) break;
        if (c == '\r') continue;
        if (c == 0x1A) {
            // Whatever follows a Ctrl-Z is not part of the text: every later read ends.
            std::fseek(stream, 0, SEEK_END);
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
    colours(7, 0);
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
void key_help() {
    key_panel();
    textbackground(5);
    clrscr();
    textcolor(0);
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
    textcolor(1);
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
    textbackground(1);
    clrscr();
    time_box();
    colours(15, 1);
    clrscr();
    cputs("Время");
    number_box();
    colours(3, 1);
    clrscr();
    cputs("Вопрос");
    key_help();
    answer_panel();
    colours(7, 0);
    clrscr();
    cputs("A:\n\rB:\n\rC:\n\rD:\n\rE:");
    question_window();
    colours(1, 14);
    gotoxy(10, 10);
}

[[noreturn]] void fail(const char* message) {
    cputs(message);
    wait_for_key();
    endprogram(0);
}

std::FILE* open_or_fail(const char* name, const char* message) {
    // Both kinds of file are opened as bytes: read_text_line does the text-mode work.
    std::FILE* stream = std::fopen(name, "rb");
    if (stream == nullptr) fail(message);
    return stream;
}

void inittest() {
    introduction_screen();
    if (getch() == 27) endprogram(0);
    exam_screen();
    start_t = clocktime();
    if (start_t < 0) fail("Время не отслеживается! Конец работы. Ok?");
    quest = open_or_fail("question.txt", "Файл question.txt не открывается! Конец работы. Ok?");
    answ = open_or_fail("answer.txt", "Файл answer.txt не открывается! Конец работы. Ok?");
    quest45_46 = open_or_fail("q45_46.txt", "Файл q45_46.txt не открывается! Конец работы. Ok?");
}

// ---- The question page -------------------------------------------------------

void show_number(int16 n) {
    number_box();
    colours(3, 14);
    gotoxy(3, 2);
    cprintf("%2d", n);
}

void show_answers() {
    answer_panel();
    colours(7, 0);
    cputs("A:\n\rB:\n\rC:\n\rD:\n\rE:");
    for (int row = 1; row <= 5; ++row) {
        read_text_line(a, kAnswerSize, answ);  // at the end the row repeats the last answer
        char* line_feed = static_cast<char*>(std::memchr(a, '\n', kAnswerSize));
        *(line_feed ? line_feed : a + kAnswerSize) = 0;
        gotoxy(4, row);
        clreol();
        cputs(a);
    }
}

void mark(int16 k, int background, int text) {
    colours(background, text);
    gotoxy(1, k + 1);
    putch('A' + k);
}

// Moves the answer marker by `step` (1 down, 4 up), wrapping around the five answers.
void move_marker(int16& k, int16 step) {
    answer_panel();
    mark(k, 7, 0);
    k = static_cast<int16>((k + step) % 5);
    mark(k, 4, 7);
}

void clear_question_window() {
    question_window();
    colours(1, 14);
    clrscr();
}

void show_lines(int16 qtop, int16 qdown) {
    clear_question_window();
    for (int16 j = qtop; j < qdown; ++j) {
        gotoxy(6, j - qtop + 1);
        cputs(q[j]);
    }
}

bool is_terminator(const char* line) { return std::strcmp(line, "E\n") == 0; }

// Skips what remains of a question too long for `q`, up to its terminator line, so
// that the next question starts where it should.
void skip_rest_of_question() {
    char rest[kLineSize];
    while (read_text_line(rest, kLineSize, quest) && !is_terminator(rest)) {
    }
}

// Loads the text, showing its first 19 lines; returns the number of text lines.
int16 load_text() {
    int16 i = 0;
    for (;;) {
        const char* cp = read_text_line(q[i], kLineSize, quest);
        ++i;
        if (cp == nullptr || is_terminator(q[i - 1])) break;
        if (i == kMaxLines) {
            // The buffer's last slot is the terminator's: the 60th line is dropped.
            skip_rest_of_question();
            break;
        }
        if (i < kViewLines + 1) {
            gotoxy(6, i);
            cputs(q[i - 1]);
        }
    }
    --i;
    std::memset(q[i], 0, kLineSize);
    return i;
}

// Extended keys shared by both kinds of question: the arrows move the marker.
void move_marker_on(int code, int16& k) {
    if (code == 80) move_marker(k, 1);
    if (code == 72) move_marker(k, 4);
}

void text_question(int16& k) {
    const int16 i = load_text();
    int16 qtop = 0;
    int16 qdown = kViewLines;
    int c;
    while ((c = getch()) != 13) {
        if (c == 0) {
            gotoxy(1, 1);
            c = getch();
            if (c == 81 && qdown < i) {
                show_lines(++qtop, ++qdown);
            } else if (c == 73 && qtop > 0) {
                show_lines(--qtop, --qdown);
            } else {
                move_marker_on(c, k);
            }
        } else if (c == 27) {
            endprogram(0);
        }
    }
}

void show_picture_rows(int16 qtop) { puttext(1, 1, 74, 20, win1[qtop]); }

void picture_question(int16& k) {
    // One byte at a time in effect: whatever part of a row the file still has is kept.
    std::fread(win1, 1, static_cast<std::size_t>(n45_46) * kRowBytes, quest45_46);
    show_picture_rows(0);
    int16 qtop = 0;
    int16 qdown = kViewLines;
    int c;
    while ((c = getch()) != 13) {
        if (c == 0) {
            c = getch();
            if (c == 81 && qdown < n45_46 - 1) {
                ++qdown;
                show_picture_rows(++qtop);
            } else if (c == 73 && qtop > 0) {
                --qdown;
                show_picture_rows(--qtop);
            } else {
                move_marker_on(c, k);
            }
        } else if (c == 27) {
            endprogram(0);
        }
    }
    n45_46 = 30;
}

int16 question(int16 n) {
    std::memset(q, 0, sizeof q);
    std::memset(a, 0, sizeof a);
    show_number(n);
    show_answers();
    int16 k = 0;
    answer_panel();
    mark(k, 4, 7);
    clear_question_window();
    if (n == 45 || n == 46) {
        picture_question(k);
    } else {
        text_question(k);
    }
    if ('A' + k == answers[n]) {
        ++rcount;
    } else {
        ++wcount;
    }
    return n;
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

void show_elapsed_minutes() {
    time_box();
    colours(15, 4);
    gotoxy(1, 2);
    cprintf("%3d'", whole_minutes(dif_t));
}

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

int main() {
    int16 n = 0;
    inittest();
    while (n++ < kQuestions && dif_t < kTimeLimitSeconds) {
        question(n);
        cur_t = clocktime();
        // Subtracted as doubles: readings far apart cannot overflow the 64-bit difference.
        dif_t = static_cast<double>(cur_t) - static_cast<double>(start_t);
        show_elapsed_minutes();
    }
    question_window();
    textbackground(1);
    clrscr();
    textcolor(14);
    gotoxy(10, 10);
    count = static_cast<int16>(rcount - wcount / 4);
    count = scaled_score(count);
    const char* otmp = grade(count);
    cprintf("Вы набрали %d очков из 1000 возможных.\n\r         Это %s. Ok?", count, otmp);
    wait_for_key();
    return 0;
}
