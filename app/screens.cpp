// The source is UTF-8; it is compiled with code page 866 as the execution character
// set, so every string literal below is already in the console's code page.
#include "screens.h"

#include "console"

namespace test {

void question_window() { window(1, 1, 74, 20); }
void time_box() { window(75, 1, 80, 2); }
void number_box() { window(75, 3, 80, 4); }
void key_panel() { window(75, 5, 80, 20); }
void answer_panel() { window(1, 21, 80, 25); }

void colours(Role role) {
    textbackground(role.background);
    textcolor(role.text);
}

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

namespace {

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

}  // namespace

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

// Six characters (10,000 minutes) fill the row and scroll the box: that is meant.
void show_minutes(int minutes) {
    time_box();
    colours(role::kMinutes);
    gotoxy(1, 2);
    cprintf("%3d'", minutes);
}

}  // namespace test
