// The live view on the terminal: the terminal's own capabilities (terminfo), raw mode
// to read q, and the terminal handed back at every end (held_terminal.h, which the
// test's console shares). A frame is a line per row of the window; only the rows that
// changed are written, each whole, in one write, so nothing flickers; the last row is
// never written, so that nothing scrolls. Between frames the program sleeps in poll.
#include "watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "cp866.h"
#include "format.h"
#include "held_terminal.h"
#include "listing.h"
#include "room.h"
#include "terminfo.h"
#include "text.h"

namespace commands {
namespace {

namespace held_terminal = console::held_terminal;
using Clock = std::chrono::steady_clock;

constexpr int kBarCells = 10;
constexpr char kCtrlC = 0x03;
// The lines above the attempts': the record and the time, the counts, a blank, headings.
constexpr int kHeadLines = 4;

// A row of the window: UTF-8 text, and whether it is marked (shown in reverse).
struct Line {
    std::string text;
    bool marked = false;
};

// `text` (printable UTF-8) cut or padded with blanks to exactly `width` columns.
std::string fit(const std::string& text, int width) {
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = std::max<std::size_t>(1, cp866::decode_utf8(text.data() + i, text.size() - i, cp));
        const std::string character = text.substr(i, length);
        const int columns = static_cast<int>(text::columns(character));
        if (used + columns > width) break;
        out += character;
        used += columns;
        i += length;
    }
    return out + std::string(static_cast<std::size_t>(std::max(0, width - used)), ' ');
}

// A bar of the answered questions out of the test's.
std::string bar(int answered) {
    const int filled = answered * kBarCells / format::kQuestions;
    std::string cells;
    for (int cell = 0; cell < kBarCells; ++cell) cells += cell < filled ? "█" : "░";
    return cells;
}

struct Field {
    const char* heading;
    int width;
};
// The columns of an attempt's line, in order; the name's is as wide as the longest
// name shown (from its heading's width to kWidestName), and the place takes what is left.
constexpr int kWidestName = 20;
constexpr Field kName{"Кандидат", 8}, kNumber{"№", 2}, kStanding{"Итог", 10}, kQuestion{"Вопр", 4},
    kAnswered{"Ответы", kBarCells + 3}, kMinutes{"Минуты", 9}, kLastAnswer{"Ответ", 7}, kPlace{"Место", 0};

std::string right_aligned(const std::string& text, int width) {
    const int columns = static_cast<int>(text::columns(text));
    return std::string(static_cast<std::size_t>(std::max(0, width - columns)), ' ') + text;
}

std::string joined(const std::vector<std::pair<std::string, Field>>& cells) {
    std::string line = "  ";  // the mark's
    for (const auto& [text, field] : cells) line += (field.width ? fit(text, field.width) : text) + " ";
    return line;
}

Line line_of(const Seated& seated, std::int64_t now, const Field& name) {
    const record::AttemptRow& attempt = seated.attempt;
    std::string minutes = std::to_string(seated.minutes_used()) + "/" + std::to_string(attempt.allowed_minutes);
    if (seated.near_limit()) minutes += " !";
    Line line;
    line.marked = seated.standing == Standing::kAway || seated.near_limit();
    line.text = joined({{text::printable(attempt.candidate), name},
                        {right_aligned(std::to_string(seated.number), kNumber.width), kNumber},
                        {names_of(seated).words, kStanding},
                        {seated.question ? right_aligned(std::to_string(*seated.question), kQuestion.width) : "", kQuestion},
                        {bar(attempt.answered) + right_aligned(std::to_string(attempt.answered), 3), kAnswered},
                        {minutes, kMinutes},
                        {attempt.last_answer ? age(*attempt.last_answer, now) : "", kLastAnswer},
                        {text::printable(place(attempt.seat)), kPlace}});
    if (line.marked) line.text[0] = '!';
    return line;
}

std::string counts(const Room& room) {
    int under_way = 0, away = 0, near = 0, closed = 0;
    for (const Seated& seated : room.seated) {
        under_way += seated.standing == Standing::kUnderWay;
        away += seated.standing == Standing::kAway;
        closed += seated.standing == Standing::kClosed;
        near += seated.near_limit();
    }
    return "Идут: " + std::to_string(under_way) + "   нет связи: " + std::to_string(away) +
           "   меньше " + std::to_string(kNearLimitMinutes) + " мин: " + std::to_string(near) +
           "   закрыты сегодня: " + std::to_string(closed) + "   q — выход";
}

// The window's rows for the room (or, where the record could not be read, the last
// room read and why), `rows` of them at most.
std::vector<Line> frame(const std::string& path, const Room& room, const std::string& error, int columns, int rows) {
    Field name = kName;
    for (const Seated& seated : room.seated)
        name.width = std::clamp(static_cast<int>(text::columns(text::printable(seated.attempt.candidate))), name.width,
                                kWidestName);
    const std::string when = local_time(room.now);
    const std::string title = "cstest status: " + text::printable(record::shown(path));
    std::vector<Line> lines = {
        {fit(title, std::max(0, columns - static_cast<int>(text::columns(when)) - 1)) + " " + when},
        {error.empty() ? counts(room) : text::printable(error), !error.empty()},
        {""},
        {joined({{name.heading, name}, {kNumber.heading, kNumber}, {kStanding.heading, kStanding},
                 {kQuestion.heading, kQuestion}, {kAnswered.heading, kAnswered}, {kMinutes.heading, kMinutes},
                 {kLastAnswer.heading, kLastAnswer}, {kPlace.heading, kPlace}})}};
    const int room_for = rows - kHeadLines;
    const int shown = static_cast<int>(room.seated.size()) <= room_for ? static_cast<int>(room.seated.size())
                                                                      : std::max(0, room_for - 1);
    for (int i = 0; i < shown; ++i) lines.push_back(line_of(room.seated[static_cast<std::size_t>(i)], room.now, name));
    if (shown < static_cast<int>(room.seated.size()) && room_for > 0)
        lines.push_back({"  … и ещё " + std::to_string(room.seated.size() - static_cast<std::size_t>(shown))});
    if (static_cast<int>(lines.size()) > rows) lines.resize(static_cast<std::size_t>(std::max(0, rows)));
    return lines;
}

// The view's hold of the terminal: what it draws with, and what the window shows now.
class View {
public:
    View(console::TerminalDescription description, const std::string& codeset)
        : description_(std::move(description)), glyphs_(console::glyphs_for_charset(codeset)), utf8_(codeset == "UTF-8") {}

    // Takes the terminal; false if it is gone.
    bool begin() {
        raw_ = held_terminal::raw_settings();
        measure();
        held_terminal::install_signal_handlers();
        return enter();
    }
    // What the signals said since the last look: a resize, or going on after a stop.
    bool woken() {
        const held_terminal::Woken woken = held_terminal::woken();
        if (woken.continued && !enter()) return false;
        if (woken.resized) measure();
        return true;
    }
    bool draw(const std::vector<Line>& lines) {
        std::string out = drawn_.empty() ? description_.caps.sgr0 + description_.caps.clear : std::string();
        drawn_.resize(static_cast<std::size_t>(std::max(0, rows_ - 1)));
        for (std::size_t row = 0; row < drawn_.size(); ++row) {
            const Line line = row < lines.size() ? lines[row] : Line{};
            std::string bytes = encoded(fit(line.text, columns_));
            if (line.marked) bytes = description_.caps.rev + bytes + description_.caps.sgr0;
            if (bytes == drawn_[row]) continue;
            out += description_.caps.cup(static_cast<int>(row), 0) + bytes;
            drawn_[row] = std::move(bytes);
        }
        return out.empty() || held_terminal::write_raw(out.data(), out.size());
    }
    int columns() const { return columns_; }
    int rows() const { return rows_ - 1; }

private:
    void measure() {
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns_ = size.ws_col;
            rows_ = size.ws_row;
        }
        drawn_.clear();  // drawn whole at the new size
        // Without an alternate screen, the view stays and the shell's prompt comes below it.
        held_terminal::set_hand_back(
            description_.caps.sgr0 + description_.show_cursor + description_.alternate_off +
            (description_.alternate_off.empty() ? description_.caps.cup(rows_ - 1, 0) + "\r\n" : std::string()));
    }
    bool enter() {
        drawn_.clear();
        return held_terminal::enter(raw_, description_.alternate_on + description_.hide_cursor);
    }
    // UTF-8 as the terminal's character set writes it; a character it lacks as '?'.
    std::string encoded(const std::string& text) const { return utf8_ ? text : console::in_glyphs(text, glyphs_); }

    console::TerminalDescription description_;
    console::GlyphTable glyphs_;
    bool utf8_;
    termios raw_{};
    int columns_ = 80, rows_ = 25;
    std::vector<std::string> drawn_;  // each row's bytes as last written
};

enum class Typed { kNothing, kQuit, kInterrupt, kGone };

// What the keys typed since the last look ask for.
Typed typed() {
    char bytes[64];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return Typed::kGone;
    for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == kCtrlC) return Typed::kInterrupt;
        if (bytes[i] == 'q' || bytes[i] == 'Q') return Typed::kQuit;
    }
    return Typed::kNothing;
}

void hand_back_at_exit() { held_terminal::hand_back(); }

}  // namespace

int watch_room(const Request& request, const std::string& path) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        request.tell("--watch рисует на терминале, а ввод или вывод перенаправлен; без --watch состояние выводится один раз");
        return kUsageError;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return request.fail("не задан тип терминала (переменная TERM)");
    console::TerminalDescription description;
    std::string error;
    if (!console::describe_terminal(term, description, error)) return request.fail(error);
    if (const std::string why = held_terminal::save(); !why.empty()) return request.fail(why);
    View view(std::move(description), held_terminal::locale_codeset());
    std::atexit(hand_back_at_exit);
    if (!view.begin()) return 1;
    Room room;
    for (Clock::time_point next = Clock::now();;) {
        if (Clock::now() >= next) {
            Room read;
            error.clear();
            if (read_room(path, std::time(nullptr), read, error)) room = std::move(read);
            else room.now = std::time(nullptr);
            next = Clock::now() + std::chrono::milliseconds(kWatchEveryMs);
        }
        // Between a stop's hand-back and the terminal taken again, nothing is drawn: it is
        // the shell's screen then.
        if (held_terminal::held() && !view.draw(frame(path, room, error, view.columns(), view.rows()))) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {held_terminal::wake_fd(), POLLIN, 0}};
        const int got = poll(ready, 2, static_cast<int>(std::max<std::int64_t>(0, left)));
        if (got < 0 && errno != EINTR) break;
        // A signal that interrupts the poll leaves its word in the pipe, unseen by it.
        if ((got < 0 || (ready[1].revents & POLLIN)) && !view.woken()) break;
        if (got <= 0 || !(ready[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const Typed what = typed();
        if (what == Typed::kInterrupt) {
            held_terminal::hand_back();
            held_terminal::die_by(SIGINT);
        }
        if (what == Typed::kQuit) {
            held_terminal::hand_back();
            return 0;
        }
        if (what == Typed::kGone) break;
    }
    held_terminal::hand_back();
    return 1;
}

}  // namespace commands
