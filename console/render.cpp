#include "render.h"

#include <optional>
#include <utility>

#include "cp866.h"

namespace console {
namespace {

// The classic colour order (blue first) against the terminal's (red first).
constexpr int kAnsiOfClassic[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint32_t packed(Cell c) { return static_cast<std::uint32_t>(c.ch | (c.attr << 8)); }

std::string repeated(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

void keep_shorter(std::optional<std::string>& best, std::optional<std::string> candidate) {
    if (candidate && (!best || candidate->size() < best->size())) best = std::move(candidate);
}

// Stepping `count` times with `step`, or once with `jump`, whichever is shorter.
std::optional<std::string> stepped(const std::string& step, const std::function<std::string(int)>& jump, int count) {
    std::optional<std::string> best;
    if (!step.empty()) best = repeated(step, count);
    if (jump) keep_shorter(best, jump(count));
    return best;
}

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

Renderer::Renderer(Capabilities caps, GlyphTable glyphs, bool use_color)
    : caps_(std::move(caps)), glyphs_(std::move(glyphs)), color_(use_color && caps_.colors >= 8) {}

void Renderer::resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    invalidate();
}

Renderer::Pen Renderer::pen_of(std::uint8_t attr) const {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    if (color_ && caps_.colors >= 16) return {kAnsiOfClassic[fg & 7] + (fg & 8), kAnsiOfClassic[bg], false, false};
    if (color_) return {kAnsiOfClassic[fg & 7], kAnsiOfClassic[bg], (fg & 8) != 0, false};
    // Without colour the light backgrounds show in reverse video and bright text in
    // bold, so the areas and the red answer marker stay apart.
    const bool light_background = bg == 2 || bg == 3 || bg == 5 || bg == 6 || bg == 7;
    return {-1, -1, (fg & 8) != 0, light_background};
}

void Renderer::set_pen(const Pen& pen, std::string& out) {
    if (pen_known_ && pen == pen_) return;
    Pen shown = pen_;
    if (!pen_known_ || (shown.bold && !pen.bold) || (shown.reverse && !pen.reverse)) {
        out += caps_.sgr0;
        shown = Pen{};
    }
    if (pen.bold && !shown.bold) out += caps_.bold;
    if (pen.reverse && !shown.reverse) out += caps_.rev;
    if (pen.fg != shown.fg && pen.fg >= 0 && caps_.setaf) out += caps_.setaf(pen.fg);
    if (pen.bg != shown.bg && pen.bg >= 0 && caps_.setab) out += caps_.setab(pen.bg);
    pen_ = pen;
    pen_known_ = true;
}

std::string Renderer::vertical_move(int from, int to) const {
    if (from == to) return {};
    std::optional<std::string> best =
        to > from ? stepped(caps_.cud1, caps_.cud, to - from) : stepped(caps_.cuu1, caps_.cuu, from - to);
    if (caps_.vpa) keep_shorter(best, caps_.vpa(to));
    return best ? *best : caps_.cup(to, cur_col_);
}

std::string Renderer::horizontal_move(int from, int to, int row) const {
    if (from == to) return {};
    std::optional<std::string> best =
        to > from ? stepped(caps_.cuf1, caps_.cuf, to - from) : stepped(caps_.cub1, caps_.cub, from - to);
    if (caps_.hpa) keep_shorter(best, caps_.hpa(to));
    if (to > from && front_valid_) {
        // Writing again what the row already shows is often the shortest step right.
        std::string rewrite;
        for (int col = from; col < to && col < kColumns; ++col) {
            const std::uint32_t shown = front_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            if (shown == kUnknown || pen_of(static_cast<std::uint8_t>(shown >> 8)) != pen_ || !pen_known_) {
                rewrite.clear();
                break;
            }
            rewrite += glyphs_[shown & 0xFF];
        }
        if (!rewrite.empty()) keep_shorter(best, std::move(rewrite));
    }
    return best ? *best : caps_.cup(row, to);
}

void Renderer::move_to(int col, int row, std::string& out) {
    if (col == cur_col_ && row == cur_row_) return;
    std::string best = caps_.cup(row, col);
    if (cur_col_ >= 0 && cur_row_ >= 0) {
        const std::string vertical = vertical_move(cur_row_, row);
        std::string direct = vertical + horizontal_move(cur_col_, col, row);
        if (direct.size() < best.size()) best = std::move(direct);
        if (!caps_.cr.empty()) {
            std::string from_left = vertical + caps_.cr + horizontal_move(0, col, row);
            if (from_left.size() < best.size()) best = std::move(from_left);
        }
    }
    out += best;
    cur_col_ = col;
    cur_row_ = row;
}

// A terminal that wraps at once, without the last-column delay, would scroll when its
// bottom-right cell is written; that one cell is left alone there.
bool Renderer::writable(int col, int row) const {
    return !(col == columns_ - 1 && row == rows_ - 1 && caps_.auto_margins && !caps_.wrap_glitch);
}

void Renderer::put_cell(int col, int row, Cell cell, std::string& out) {
    if (!writable(col, row)) return;
    move_to(col, row, out);
    set_pen(pen_of(cell.attr), out);
    out += glyphs_[cell.ch];
    front_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = packed(cell);
    if (++cur_col_ >= columns_) cur_col_ = cur_row_ = -1;  // wrapped or waiting to: not trusted
}

void Renderer::redraw_all(std::string& out) {
    out += caps_.sgr0;
    out += caps_.clear;
    pen_known_ = false;
    cur_col_ = cur_row_ = -1;
    for (auto& row : front_) row.fill(kUnknown);
    front_valid_ = true;
}

void Renderer::frame(const Screen& screen, std::string& out) {
    if (!front_valid_) redraw_all(out);
    if (screen.bells() != bells_seen_) {
        out += caps_.bel;
        bells_seen_ = screen.bells();
    }
    const Cells& cells = screen.cells();
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kColumns; ++col) {
            const Cell cell = cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            if (front_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] != packed(cell))
                put_cell(col, row, cell, out);
        }
    move_to(screen.cursor_x() - 1, screen.cursor_y() - 1, out);
}

}  // namespace console
