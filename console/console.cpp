// The console's operations: the screen model, shown and fed by the backend the console
// runs on (the terminal, or the script of the tests and the proof sheet).
#include "console"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "backend.h"
#include "screen.h"

namespace {

console::Screen model;
bool opened = false;
const console::Backend* backend = &console::default_backend();

console::Screen& screen() {
    if (!opened) {
        opened = true;
        backend->open(model);
    }
    return model;
}

// The second code of an extended key, returned by the next getch; -1 when none waits.
int pending_second_code = -1;

}  // namespace

void console::reset_console(const Backend& next) {
    model = console::Screen{};
    opened = false;
    pending_second_code = -1;
    backend = &next;
}

void window(int left, int top, int right, int bottom) { screen().window(left, top, right, bottom); }
void gotoxy(int x, int y) { screen().gotoxy(x, y); }
void textcolor(int color) { screen().textcolor(color); }
void textbackground(int color) { screen().textbackground(color); }
void clrscr() { screen().clrscr(); }
void clreol() { screen().clreol(); }

int putch(int c) {
    screen().put(static_cast<std::uint8_t>(c));
    return c & 0xFF;
}

int cputs(const char* s) {
    const std::string_view text(s);
    screen().write(text);
    return text.empty() ? 0 : static_cast<unsigned char>(text.back());
}

// The text is cut at the buffer's end; the test's longest formatted line is under 80.
int cprintf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return 0;
    cputs(text);
    return length < static_cast<int>(sizeof text) ? length : static_cast<int>(sizeof text) - 1;
}

void puttext(int left, int top, int right, int bottom, const void* cells) {
    screen().puttext(left, top, right, bottom, static_cast<const std::uint8_t*>(cells));
}

int getch() {
    if (pending_second_code >= 0) {
        const int code = pending_second_code;
        pending_second_code = -1;
        return code;
    }
    const int key = backend->read_key(screen());
    if (key >= console::key::kEvent) {
        pending_second_code = key - console::key::kEvent;
        return 0;
    }
    return key;
}

int kbhit() { return pending_second_code >= 0 || backend->key_waiting(screen()) ? 1 : 0; }

std::int64_t clocktime() {
    screen();
    return backend->clock_seconds();
}

void endprogram(int status) {
    backend->end(screen(), status);
    std::abort();  // a backend's end does not return
}

void end_console() { backend->close(screen()); }
