#include "render.h"

#include <optional>
#include <string_view>
#include <utility>

#include "cp866.h"

namespace console {
namespace {

using Pen = Renderer::Pen;

// The classic colour order (blue first) against the terminal's (red first).
constexpr int kAnsiOfClassic[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Of a blank's pen only a part shows: its background, or in reverse video its text
// colour, which bold may brighten.
Pen shown_part_of_blank(const Pen& pen) {
    return pen.reverse ? Pen{pen.fg, -1, pen.bold, true} : Pen{-1, pen.bg, false, false};
}

// A cell of the front: the model's cell last sent there, if the terminal is known to
// show it.
struct Shown {
    Cell cell;
    bool known = false;
    bool is(Cell other) const { return known && cell == other; }
};
using ShownRow = std::array<Shown, kColumns>;

// A cursor move, or nothing where the terminal has no way to make it.
using Move = std::optional<std::string>;

void keep_shorter(Move& best, Move candidate) {
    if (candidate && (!best || candidate->size() < best->size())) best = std::move(candidate);
}

// A control string with a parameter takes at least an introducer, a digit and a final
// byte. Formatting one (a terminfo expansion) is the dearest part of a move, so it is
// not done where a move that short has already been found.
constexpr std::size_t kShortestFormatted = 3;

template <typename Format>
void keep_shorter_formatted(Move& best, Format format) {
    if (!best || best->size() > kShortestFormatted) keep_shorter(best, format());
}

Move expanded(const std::function<std::string(int)>& capability, int parameter) {
    if (!capability) return std::nullopt;
    return capability(parameter);
}

// Cells written again to move the cursor right: a few, as more than a cursor address
// has bytes never pay.
constexpr int kMostRewritten = 8;

// `count` times `step`.
Move steps(const std::string& step, int count) {
    if (step.empty()) return std::nullopt;
    std::string steps;
    for (int i = 0; i < count; ++i) steps += step;
    return steps;
}

bool is_parameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// Where the colour-setting sequence (ESC [ parameters m) that ends `s` starts; npos if
// `s` does not end with one.
std::size_t trailing_sgr(const std::string& s) {
    if (s.empty() || s.back() != 'm') return std::string::npos;
    std::size_t i = s.size() - 1;
    while (i > 0 && is_parameter(s[i - 1])) --i;
    return i >= 2 && s[i - 1] == '[' && s[i - 2] == '\x1b' ? i - 2 : std::string::npos;
}

// Appends one part of a pen change. A colour-setting part after another joins it, so
// that "\e[30m" after "\e[47m" costs "\e[47;30m"; no parameters at all stand for 0.
void append_pen_part(std::string& change, const std::string& part) {
    if (trailing_sgr(part) != 0 || trailing_sgr(change) == std::string::npos) {
        change += part;
        return;
    }
    const std::string_view parameters(part.data() + 2, part.size() - 3);
    change.pop_back();
    if (change.back() == '[') change += '0';
    change += ';';
    change += parameters.empty() ? "0" : parameters;
    change += 'm';
}

// Rows top..bottom moved by one: up (each row takes the one below, and the bottom row is
// uncovered) or down. The uncovered row comes in blank in the background of attribute
// `fill`, or in the default colours if there is none.
struct Scroll {
    int top = 0, bottom = 0;
    bool up = true;
    std::optional<std::uint8_t> fill;
    int gain = 0;  // the cell bytes it is estimated to save
    std::string controls;  // what makes the terminal scroll
    int uncovered() const { return up ? bottom : top; }
};

// An erase of `count` cells from the cursor on, which stays where it is.
struct Erase {
    int count = 0;
    std::string text;
};

}  // namespace

GlyphTable utf8_glyphs() {
    GlyphTable table;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = cp866::glyph(static_cast<std::uint8_t>(b));
        // The no-break space looks like a space and costs one byte as one.
        cp866::append_utf8(table[static_cast<std::size_t>(b)], cp == 0xA0 ? U' ' : cp);
    }
    return table;
}

struct Renderer::State {
    State(Capabilities capabilities, const GlyphTable& glyph_table, bool use_color)
        : caps(std::move(capabilities)), glyphs(glyph_table), color(use_color && caps.colors >= 8) {}

    Capabilities caps;
    GlyphTable glyphs;
    bool color;
    int columns = kColumns, rows = kRows;

    // The front, what the terminal shows: the cells, the pen and the cursor, as far as
    // they are known.
    std::array<ShownRow, kRows> front{};
    Pen pen;
    bool pen_known = false;
    int col = -1, row = -1;  // -1: unknown
    bool valid = false;      // false: the terminal may show anything
    unsigned bells_rung = 0;

    const Cells* cells = nullptr;  // the model being presented

    Pen pen_of(std::uint8_t attr) const;
    bool is_blank(std::uint8_t byte) const;
    bool looks_alike(Cell a, Cell b) const;
    bool fits_pen(Cell cell) const;
    bool writable(int at_col, int at_row) const;
    // ech erases in the current background only where the terminal has bce.
    bool erases_blanks() const { return caps.ech && caps.background_erase; }

    void present(const Screen& screen, std::string& out);
    void clear(std::string& out);
    void draw_changes(std::string& out);
    void put(int at_col, int at_row, std::string& out);
    std::optional<Erase> erasure(int at_col, int at_row) const;
    void erase(int at_col, int at_row, const Erase& erasure, std::string& out);
    void set_pen(const Pen& to, std::string& out);

    void move_to(int to_col, int to_row, std::string& out);
    Move vertical_move(int from, int to) const;
    Move horizontal_move(int from, int to, int on_row) const;
    Move forward(int from, int to, int on_row) const;
    Move rewritten(int from, int to, int on_row) const;
    void forget_cursor() { col = row = -1; }

    std::optional<Scroll> choose_scroll() const;
    bool scrolls(bool up) const;
    int drawn_bytes(int at_row, const ShownRow& shown) const;
    std::optional<std::uint8_t> fill_attribute(int at_row) const;
    ShownRow blank_row(std::optional<std::uint8_t> fill) const;
    std::string scroll_controls(const Scroll& scroll) const;
    void scroll(const Scroll& scroll, std::string& out);
};

Pen Renderer::State::pen_of(std::uint8_t attr) const {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    if (color && caps.colors >= 16) return {kAnsiOfClassic[fg & 7] + (fg & 8), kAnsiOfClassic[bg], false, false};
    if (color) return {kAnsiOfClassic[fg & 7], kAnsiOfClassic[bg], (fg & 8) != 0, false};
    // Without colour the light backgrounds show in reverse video and bright text in
    // bold, so the areas and the red answer marker stay apart.
    const bool light_background = bg == 2 || bg == 3 || bg == 5 || bg == 6 || bg == 7;
    return {-1, -1, (fg & 8) != 0, light_background};
}

bool Renderer::State::is_blank(std::uint8_t byte) const {
    const std::string& glyph = glyphs[byte];
    return glyph.size() == 1 && glyph[0] == ' ';
}

// In the same glyph and pen, or as blanks whose pens show the same.
bool Renderer::State::looks_alike(Cell a, Cell b) const {
    if (a == b) return true;
    if (glyphs[a.ch] != glyphs[b.ch]) return false;
    if (is_blank(a.ch)) return shown_part_of_blank(pen_of(a.attr)) == shown_part_of_blank(pen_of(b.attr));
    return pen_of(a.attr) == pen_of(b.attr);
}

// Whether the cell can go out in the pen the terminal has now.
bool Renderer::State::fits_pen(Cell cell) const {
    if (!pen_known) return false;
    if (is_blank(cell.ch)) return shown_part_of_blank(pen_of(cell.attr)) == shown_part_of_blank(pen);
    return pen_of(cell.attr) == pen;
}

// A terminal that wraps at once, without the last-column delay, would scroll when its
// bottom-right cell is written; that one cell is left alone there.
bool Renderer::State::writable(int at_col, int at_row) const {
    return !(at_col == columns - 1 && at_row == rows - 1 && caps.auto_margins && !caps.wrap_glitch);
}

void Renderer::State::present(const Screen& screen, std::string& out) {
    cells = &screen.cells();
    const bool cleared = !valid;
    if (cleared) clear(out);
    if (screen.bells() != bells_rung) {
        out += caps.bel;
        bells_rung = screen.bells();
    }
    // A cleared terminal shows nothing worth scrolling.
    if (const std::optional<Scroll> moved = cleared ? std::nullopt : choose_scroll()) scroll(*moved, out);
    draw_changes(out);
    move_to(screen.cursor_x() - 1, screen.cursor_y() - 1, out);
}

// Clears in the default colours, which a terminal larger than the model shows beyond
// it; no cell of the model shows so, so every one is drawn after.
void Renderer::State::clear(std::string& out) {
    pen_known = false;
    set_pen(Pen{}, out);
    out += caps.clear;  // which also homes the cursor
    front.fill(ShownRow{});
    col = row = 0;
    valid = true;
}

// Every cell the terminal does not show as the model has it is written; the cursor
// moves skip over the others, or write them again where that is shorter.
void Renderer::State::draw_changes(std::string& out) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const Cell cell = (*cells)[r][c];
            Shown& shown = front[r][c];
            if (shown.is(cell)) continue;
            if (shown.known && looks_alike(shown.cell, cell)) {
                shown.cell = cell;
            } else if (const std::optional<Erase> blanks = erasure(c, r)) {
                erase(c, r, *blanks, out);
            } else if (writable(c, r)) {
                put(c, r, out);
            }
        }
}

void Renderer::State::put(int at_col, int at_row, std::string& out) {
    const Cell cell = (*cells)[at_row][at_col];
    move_to(at_col, at_row, out);
    if (!fits_pen(cell)) set_pen(pen_of(cell.attr), out);
    out += glyphs[cell.ch];
    front[at_row][at_col] = {cell, true};
    // In the last column the cursor wraps, or waits to: its place is not trusted.
    if (++col >= columns) forget_cursor();
}

// Where the terminal has ech and bce, the erase of the run of blanks of the look of the
// one at (at_col, at_row), up to the last of them the terminal does not show yet: if it
// and a step past it cost less than writing the blanks.
std::optional<Erase> Renderer::State::erasure(int at_col, int at_row) const {
    const Cell blank = (*cells)[at_row][at_col];
    if (!erases_blanks() || !is_blank(blank.ch) || pen_of(blank.attr).reverse) return std::nullopt;
    int count = 0;
    for (int c = at_col; c < kColumns && looks_alike((*cells)[at_row][c], blank); ++c)
        if (!front[at_row][c].is((*cells)[at_row][c])) count = c - at_col + 1;
    const auto cells_written = static_cast<std::size_t>(count);
    if (cells_written <= 2 * kShortestFormatted) return std::nullopt;
    Erase erasure{count, caps.ech(count)};
    if (erasure.text.size() + kShortestFormatted >= cells_written) return std::nullopt;
    return erasure;
}

void Renderer::State::erase(int at_col, int at_row, const Erase& erasure, std::string& out) {
    const Cell blank = (*cells)[at_row][at_col];
    move_to(at_col, at_row, out);
    if (!fits_pen(blank)) set_pen(pen_of(blank.attr), out);
    out += erasure.text;
    for (int c = at_col; c < at_col + erasure.count; ++c) front[at_row][c] = {(*cells)[at_row][c], true};
}

// Attributes are turned off all at once (sgr0), and so are colours set back to the
// default; the rest is set one part at a time.
void Renderer::State::set_pen(const Pen& to, std::string& out) {
    if (pen_known && pen == to) return;
    Pen from = pen;
    std::string change;
    if (!pen_known || (from.bold && !to.bold) || (from.reverse && !to.reverse) || (to.fg < 0 && from.fg >= 0) ||
        (to.bg < 0 && from.bg >= 0)) {
        append_pen_part(change, caps.sgr0);
        from = Pen{};
    }
    if (to.bold && !from.bold) append_pen_part(change, caps.bold);
    if (to.reverse && !from.reverse) append_pen_part(change, caps.rev);
    if (to.fg >= 0 && to.fg != from.fg) append_pen_part(change, caps.setaf(to.fg));
    if (to.bg >= 0 && to.bg != from.bg) append_pen_part(change, caps.setab(to.bg));
    out += change;
    pen = to;
    pen_known = true;
}

// The shortest of: from a known place, a move to the row followed by one along it; or
// the absolute place.
void Renderer::State::move_to(int to_col, int to_row, std::string& out) {
    if (to_col == col && to_row == row) return;
    Move best;
    if (row >= 0) {
        const Move down_or_up = vertical_move(row, to_row);
        const Move along = horizontal_move(col, to_col, to_row);
        if (down_or_up && along) best = *down_or_up + *along;
    }
    keep_shorter_formatted(best, [&] { return caps.cup(to_row, to_col); });
    out += *best;
    col = to_col;
    row = to_row;
}

// Down or up a step at a time, or to the row's absolute place.
Move Renderer::State::vertical_move(int from, int to) const {
    if (from == to) return "";
    const bool down = to > from;
    const int count = down ? to - from : from - to;
    Move best = steps(down ? caps.cud1 : caps.cuu1, count);
    keep_shorter_formatted(best, [&] { return expanded(caps.vpa, to); });
    return best;
}

// Forward, back a step at a time or to the left edge and forward from there, or to
// the column's absolute place.
Move Renderer::State::horizontal_move(int from, int to, int on_row) const {
    if (from == to) return "";
    Move best;
    if (to > from) {
        best = forward(from, to, on_row);
    } else {
        best = steps(caps.cub1, from - to);
        const Move from_edge = caps.cr.empty() ? std::nullopt : forward(0, to, on_row);
        if (from_edge) keep_shorter(best, caps.cr + *from_edge);
    }
    keep_shorter_formatted(best, [&] { return expanded(caps.hpa, to); });
    return best;
}

// Right by writing again the cells in between, or a step at a time.
Move Renderer::State::forward(int from, int to, int on_row) const {
    if (from == to) return "";
    Move best = rewritten(from, to, on_row);
    keep_shorter(best, steps(caps.cuf1, to - from));
    return best;
}

// The cells from..to-1 of a row written again as the terminal shows them, where they are
// a few, and each is known, can be written and shows in the current pen.
Move Renderer::State::rewritten(int from, int to, int on_row) const {
    if (to - from > kMostRewritten) return std::nullopt;
    std::string cells_again;
    for (int c = from; c < to; ++c) {
        const Shown& shown = front[on_row][c];
        if (!shown.known || !writable(c, on_row) || !fits_pen(shown.cell)) return std::nullopt;
        cells_again += glyphs[shown.cell.ch];
    }
    return cells_again;
}

// The scroll of a block of rows by one that saves the most, if it saves more than its
// control strings cost; estimated in cell bytes, before anything is drawn. Each row of
// the model costs the glyph bytes of its cells that the terminal does not show: as the
// row is now, as the row below or above it would be after a scroll, and as the blank row
// a scroll uncovers. A block's gain is what its rows cost now less what they would cost
// after the scroll.
std::optional<Scroll> Renderer::State::choose_scroll() const {
    if (!scrolls(true) && !scrolls(false)) return std::nullopt;
    std::array<int, kRows> now{}, from_below{}, from_above{}, uncovered{};
    int changed = 0;
    for (int r = 0; r < kRows; ++r) changed += now[r] = drawn_bytes(r, front[r]);
    // A scroll sends at least two formatted strings (a region, or the places of the
    // lines), so a change that costs no more gains nothing from one.
    if (changed <= static_cast<int>(2 * kShortestFormatted)) return std::nullopt;
    for (int r = 0; r < kRows; ++r) {
        from_below[r] = r + 1 < kRows ? drawn_bytes(r, front[r + 1]) : 0;
        from_above[r] = r > 0 ? drawn_bytes(r, front[r - 1]) : 0;
        uncovered[r] = drawn_bytes(r, blank_row(fill_attribute(r)));
    }
    Scroll best;
    for (int top = 0; top < kRows; ++top) {
        int cost_now = now[top], rows_risen = 0, rows_fallen = 0;
        for (int bottom = top + 1; bottom < kRows; ++bottom) {
            cost_now += now[bottom];
            rows_risen += from_below[bottom - 1];
            rows_fallen += from_above[bottom];
            const int up_gain = cost_now - rows_risen - uncovered[bottom];
            const int down_gain = cost_now - rows_fallen - uncovered[top];
            if (scrolls(true) && up_gain > best.gain) best = {top, bottom, true, fill_attribute(bottom), up_gain, {}};
            if (scrolls(false) && down_gain > best.gain) best = {top, bottom, false, fill_attribute(top), down_gain, {}};
        }
    }
    if (best.gain == 0) return std::nullopt;
    best.controls = scroll_controls(best);
    if (best.gain <= static_cast<int>(best.controls.size())) return std::nullopt;
    return best;
}

bool Renderer::State::scrolls(bool up) const {
    return (caps.csr && !(up ? caps.ind : caps.ri).empty()) || (!caps.il1.empty() && !caps.dl1.empty());
}

// The glyph bytes of the model's cells in row `at_row` that `shown` does not show. A
// terminal that erases runs of blanks at once draws blanks for next to nothing, so there
// they count for nothing: a scroll that would save only blanks saves nothing.
int Renderer::State::drawn_bytes(int at_row, const ShownRow& shown) const {
    const bool blanks_free = erases_blanks();
    int bytes = 0;
    for (std::size_t c = 0; c < kColumns; ++c) {
        const Cell cell = (*cells)[at_row][c];
        if (shown[c].is(cell) || (blanks_free && is_blank(cell.ch))) continue;
        bytes += static_cast<int>(glyphs[cell.ch].size());
    }
    return bytes;
}

// On a terminal with bce the uncovered row comes in the background of its first cell in
// the model, which then need not be drawn again; elsewhere in the default colours, as
// it must on a terminal larger than the model, where it would show beyond it.
std::optional<std::uint8_t> Renderer::State::fill_attribute(int at_row) const {
    if (!caps.background_erase || columns != kColumns || rows != kRows) return std::nullopt;
    const std::uint8_t attr = (*cells)[at_row][0].attr;
    if (pen_of(attr).reverse) return std::nullopt;
    return attr;
}

// The row a scroll uncovers, as the front has it: blanks in the background of `fill`,
// or unknown in the default colours, which no cell of the model shows.
ShownRow Renderer::State::blank_row(std::optional<std::uint8_t> fill) const {
    ShownRow blanks{};
    if (fill) blanks.fill(Shown{Cell{' ', *fill}, true});
    return blanks;
}

// Within a scroll region, which is set back to the whole terminal at once; or, on a
// terminal without one, by deleting a line at one end of the block and inserting one
// at the other.
std::string Renderer::State::scroll_controls(const Scroll& s) const {
    const std::string& step = s.up ? caps.ind : caps.ri;
    if (caps.csr && !step.empty()) return caps.csr(s.top, s.bottom) + caps.cup(s.uncovered(), 0) + step + caps.csr(0, rows - 1);
    return caps.cup(s.up ? s.top : s.bottom, 0) + caps.dl1 + caps.cup(s.uncovered(), 0) + caps.il1;
}

// The pen is set first: the uncovered row takes its background on a terminal with bce,
// and on some that do not say so.
void Renderer::State::scroll(const Scroll& s, std::string& out) {
    set_pen(s.fill ? pen_of(*s.fill) : Pen{}, out);
    out += s.controls;
    forget_cursor();  // setting a region, deleting and inserting lines move it
    if (s.up) {
        for (int r = s.top; r < s.bottom; ++r) front[r] = front[r + 1];
    } else {
        for (int r = s.bottom; r > s.top; --r) front[r] = front[r - 1];
    }
    front[s.uncovered()] = blank_row(s.fill);
}

Renderer::Renderer(Capabilities caps, const GlyphTable& glyphs, bool use_color)
    : state_(std::make_unique<State>(std::move(caps), glyphs, use_color)) {}

Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

void Renderer::resize(int columns, int rows) {
    state_->columns = columns;
    state_->rows = rows;
    invalidate();
}

void Renderer::invalidate() { state_->valid = false; }

void Renderer::present(const Screen& screen, std::string& out) { state_->present(screen, out); }

Pen Renderer::pen_of(std::uint8_t attr) const { return state_->pen_of(attr); }

}  // namespace console
