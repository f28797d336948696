#include "render.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cp866.h"

namespace console {
namespace {

// The classic colour order (blue first) against the terminal's (red first).
constexpr int kAnsiOfClassic[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string repeated(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

std::string expanded(const std::function<std::string(int)>& capability, int parameter) {
    return capability ? capability(parameter) : std::string{};
}

// Stepping `count` times with `step`, or once with `jump`, whichever is shorter; empty
// if the terminal has neither.
std::string stepped(const std::string& step, const std::function<std::string(int)>& jump, int count) {
    std::string best = step.empty() ? std::string{} : repeated(step, count);
    std::string once = expanded(jump, count);
    if (!once.empty() && (best.empty() || once.size() < best.size())) best = std::move(once);
    return best;
}

bool is_parameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// Where the colour-setting sequence (ESC [ parameters m) that ends `s` starts, looking
// no further back than `from`; npos if `s` does not end with one.
std::size_t trailing_sgr(const std::string& s, std::size_t from) {
    if (s.size() < from + 3 || s.back() != 'm') return std::string::npos;
    std::size_t i = s.size() - 1;
    while (i > from + 2 && is_parameter(s[i - 1])) --i;
    if (s[i - 1] != '[' || s[i - 2] != '\x1b') return std::string::npos;
    return i - 2;
}

// Appends one part of a pen change. A colour-setting part that follows another of
// those sent since `since` joins it, so "\e[30m" after "\e[47m" costs "\e[47;30m".
void append_pen_part(std::string& out, const std::string& part, std::size_t since) {
    const std::size_t last = trailing_sgr(out, since);
    if (last == std::string::npos || trailing_sgr(part, 0) != 0) {
        out += part;
        return;
    }
    out.pop_back();
    if (out.size() == last + 2) out += '0';  // "\e[m" is "\e[0m"
    out += ';';
    if (part.size() == 3) out += '0';
    out.append(part, 2, part.size() - 3);
    out += 'm';
}

// The first column at or after `col` where two rows of looks differ; kColumns if none.
// Most cells of a changed row are still right, so they are passed over four at a time.
template <typename Row>
int next_difference(const Row& a, const Row& b, int col) {
    static_assert(kColumns % 4 == 0 && sizeof a[0] == 2);
    for (; col < kColumns; col += 4) {
        std::uint64_t four_a, four_b;
        std::memcpy(&four_a, &a[static_cast<std::size_t>(col)], sizeof four_a);
        std::memcpy(&four_b, &b[static_cast<std::size_t>(col)], sizeof four_b);
        if (four_a != four_b) break;
    }
    while (col < kColumns && a[static_cast<std::size_t>(col)] == b[static_cast<std::size_t>(col)]) ++col;
    return col;
}

// The first column in col..end-1 whose look is not `look`; `end` if there is none.
template <typename Row>
int first_unlike(const Row& row, int col, int end, std::uint16_t look) {
    const std::uint64_t four = look * std::uint64_t{0x0001000100010001};
    for (; col + 4 <= end; col += 4) {
        std::uint64_t cells;
        std::memcpy(&cells, &row[static_cast<std::size_t>(col)], sizeof cells);
        if (cells != four) break;
    }
    while (col < end && row[static_cast<std::size_t>(col)] == look) ++col;
    return col;
}

// The last column in col..end-1 whose look is not `look`; col - 1 if there is none.
template <typename Row>
int last_unlike(const Row& row, int col, int end, std::uint16_t look) {
    const std::uint64_t four = look * std::uint64_t{0x0001000100010001};
    for (; end - 4 >= col; end -= 4) {
        std::uint64_t cells;
        std::memcpy(&cells, &row[static_cast<std::size_t>(end - 4)], sizeof cells);
        if (cells != four) break;
    }
    while (end > col && row[static_cast<std::size_t>(end - 1)] == look) --end;
    return end - 1;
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

// A step of the cursor: a control string, or writing again the cells it passes over.
struct Renderer::Step {
    const std::string* text = nullptr;  // null: rewrite the cells from..to-1
    int from = 0, to = 0;
    std::size_t size = 0;
};

Renderer::Renderer(Capabilities caps, const GlyphTable& glyphs, bool use_color)
    : caps_(std::move(caps)),
      color_(use_color && caps_.colors >= 8),
      whole_region_(caps_.csr ? caps_.csr(0, kRows - 1) : std::string{}),
      margins_size_(caps_.smglr ? static_cast<int>(caps_.smglr(0, kColumns - 2).size() + caps_.mgc.size()) : 0),
      cup_(caps_.cup, kRows, kColumns),
      csr_(caps_.csr, kRows, kRows) {
    for (std::size_t a = 0; a < 256; ++a) {
        pens_[a] = pen_of(static_cast<std::uint8_t>(a));
        same_pen_[a] = static_cast<std::uint8_t>(
            std::find(pens_.begin(), pens_.begin() + static_cast<std::ptrdiff_t>(a), pens_[a]) - pens_.begin());
        blank_looks_[a] = blank_look(pens_[a]);
        // Bytes 0 and ' ' show as blanks whatever the table says: a look keeps those
        // two low bytes for blanks.
        blank_[a] = glyphs[a] == " " || a == 0 || a == ' ';
        // A glyph is at most four bytes in any character set a terminal uses.
        static const std::string kTooLong = "?";
        const std::string& glyph = glyphs[a].size() < packed_[a].bytes.size() ? glyphs[a] : kTooLong;
        std::copy(glyph.begin(), glyph.end(), packed_[a].bytes.begin());
        packed_[a].size = static_cast<std::uint8_t>(glyph.size());
    }
    for (int n = 1; n <= kColumns; ++n) {
        right_[static_cast<std::size_t>(n)] = stepped(caps_.cuf1, caps_.cuf, n);
        left_[static_cast<std::size_t>(n)] = stepped(caps_.cub1, caps_.cub, n);
        if (caps_.background_erase) ech_[static_cast<std::size_t>(n)] = expanded(caps_.ech, n);
        hpa_[static_cast<std::size_t>(n - 1)] = expanded(caps_.hpa, n - 1);
    }
    for (int colour = 0; colour < 16; ++colour) {
        setaf_[static_cast<std::size_t>(colour)] = expanded(caps_.setaf, colour);
        setab_[static_cast<std::size_t>(colour)] = expanded(caps_.setab, colour);
    }
    for (int n = 1; n <= kRows; ++n) {
        down_[static_cast<std::size_t>(n)] = stepped(caps_.cud1, caps_.cud, n);
        up_[static_cast<std::size_t>(n)] = stepped(caps_.cuu1, caps_.cuu, n);
        vpa_[static_cast<std::size_t>(n - 1)] = expanded(caps_.vpa, n - 1);
    }
}

void Renderer::resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    whole_region_ = caps_.csr ? caps_.csr(0, rows - 1) : std::string{};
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

// A blank shows its background only; in reverse video that is the text colour.
Renderer::Look Renderer::blank_look(const Pen& pen) const {
    if (pen.reverse) return static_cast<Look>(kReversedBlank | (pen.bold ? kBold : 0) | (pen.fg + 1) << 8);
    return static_cast<Look>(kPlainBlank | (pen.bg + 1) << 8);
}

Renderer::Look Renderer::look_of(Cell cell) const {
    const Look glyph = static_cast<Look>(cell.ch | same_pen_[cell.attr] << 8);
    return blank_[cell.ch] ? blank_looks_[cell.attr] : glyph;
}

// The blank (not in reverse video) that fills most of a wanted row, which an erase on a
// terminal with bce can paint at once. A row holds few kinds of blank, and its first
// and last blanks are nearly always of the commonest kind: those two are counted.
Renderer::CommonBlank Renderer::commonest_blank_in(std::size_t row) const {
    const auto& want = want_[row];
    CommonBlank best;
    const auto first = std::find_if(want.begin(), want.end(), is_plain_blank);
    if (first == want.end()) return best;
    const auto last = std::find_if(want.rbegin(), want.rend(), is_plain_blank).base() - 1;
    for (const auto at : {first, last}) {
        const auto count = std::count(want.begin(), want.end(), *at);
        if (count > best.count)
            best = {*at, (*cells_)[row][static_cast<std::size_t>(at - want.begin())].attr, static_cast<int>(count)};
    }
    return best;
}

// The blank that most rows' commonest blanks add up to.
std::optional<std::uint8_t> Renderer::commonest_blank_on_screen() const {
    CommonBlank best;
    for (const CommonBlank& candidate : commonest_blanks_) {
        int count = 0;
        for (const CommonBlank& row : commonest_blanks_) count += row.look == candidate.look ? row.count : 0;
        if (candidate.count > 0 && count > best.count) best = {candidate.look, candidate.attr, count};
    }
    if (best.count == 0) return std::nullopt;
    return best.attr;
}

// Only a terminal of exactly the model's size may be filled with a colour of the
// model: a larger one would show it beyond the model's edges.
bool Renderer::fills_in_colour() const {
    return caps_.background_erase && columns_ == kColumns && rows_ == kRows;
}

void Renderer::set_pen(Shown& shown, const Pen& pen, std::string& out) const {
    if (shown.pen_known && pen == shown.pen) return;
    const std::size_t since = out.size();
    Pen from = shown.pen;
    if (!shown.pen_known || (from.bold && !pen.bold) || (from.reverse && !pen.reverse) || (pen.fg < 0 && from.fg >= 0) ||
        (pen.bg < 0 && from.bg >= 0)) {
        append_pen_part(out, caps_.sgr0, since);
        from = Pen{};
    }
    if (pen.bold && !from.bold) append_pen_part(out, caps_.bold, since);
    if (pen.reverse && !from.reverse) append_pen_part(out, caps_.rev, since);
    if (pen.fg != from.fg && pen.fg >= 0) append_pen_part(out, setaf_[static_cast<std::size_t>(pen.fg)], since);
    if (pen.bg != from.bg && pen.bg >= 0) append_pen_part(out, setab_[static_cast<std::size_t>(pen.bg)], since);
    shown.pen = pen;
    shown.pen_known = true;
}

Renderer::ExpandedPairs::ExpandedPairs(const std::function<std::string(int, int)>& capability, int firsts, int seconds)
    : seconds_(seconds), places_(capability ? static_cast<std::size_t>(firsts * seconds) : 0) {
    if (!capability) return;
    for (int first = 0; first < firsts; ++first)
        for (int second = 0; second < seconds; ++second) {
            const std::string text = capability(first, second);
            places_[static_cast<std::size_t>(first * seconds + second)] = {static_cast<std::uint32_t>(texts_.size()),
                                                                           static_cast<std::uint32_t>(text.size())};
            texts_ += text;
        }
}

std::string_view Renderer::ExpandedPairs::operator()(int first, int second) const {
    const Place& place = places_[static_cast<std::size_t>(first * seconds_ + second)];
    return std::string_view(texts_).substr(place.at, place.size);
}

std::optional<Renderer::Step> Renderer::vertical_step(int from, int to) const {
    static const std::string kStay;
    if (from == to) return Step{&kStay};
    const std::string& relative = to > from ? down_[static_cast<std::size_t>(to - from)] : up_[static_cast<std::size_t>(from - to)];
    const std::string& absolute = vpa_[static_cast<std::size_t>(to)];
    const std::string* best = nullptr;
    for (const std::string* candidate : {&relative, &absolute})
        if (!candidate->empty() && (!best || candidate->size() < best->size())) best = candidate;
    if (!best) return std::nullopt;
    return Step{best, 0, 0, best->size()};
}

std::optional<Renderer::Step> Renderer::horizontal_step(const Shown& shown, int from, int to, int row) const {
    static const std::string kStay;
    if (from == to) return Step{&kStay};
    const std::string& relative = to > from ? right_[static_cast<std::size_t>(to - from)] : left_[static_cast<std::size_t>(from - to)];
    const std::string& absolute = hpa_[static_cast<std::size_t>(to)];
    std::optional<Step> best;
    for (const std::string* candidate : {&relative, &absolute})
        if (!candidate->empty() && (!best || candidate->size() < best->size)) best = Step{candidate, 0, 0, candidate->size()};
    if (to < from || !shown.pen_known) return best;
    // Writing again what the row already shows is often the shortest step right.
    const Look pen_blank = blank_look(shown.pen);
    std::size_t size = 0;
    for (int col = from; col < to; ++col) {
        const Look look = shown.looks[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
        if (look == kUnknown || (best && size >= best->size)) return best;
        if (is_blank(look)) {
            if (look != pen_blank) return best;
            ++size;
        } else {
            if (pens_[look >> 8] != shown.pen) return best;
            size += packed_[look & 0xFF].size;
        }
    }
    if (!best || size < best->size) best = Step{nullptr, from, to, size};
    return best;
}

void Renderer::append_step(const Shown& shown, const Step& step, int row, std::string& out) const {
    if (step.text) {
        out += *step.text;
        return;
    }
    for (int col = step.from; col < step.to; ++col) {
        const PackedGlyph& glyph = packed_[shown_glyph(shown.looks[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)])];
        out.append(glyph.bytes.data(), glyph.size);
    }
}

// No step from column 0 to `col` is shorter than this: a control string for it, or
// writing again at least a byte a cell.
std::size_t Renderer::least_step_from_left(int col) const {
    std::size_t least = static_cast<std::size_t>(col);
    for (const std::string* step : {&right_[static_cast<std::size_t>(col)], &hpa_[static_cast<std::size_t>(col)]})
        if (!step->empty()) least = std::min(least, step->size());
    return least;
}

void Renderer::move_to(Shown& shown, int col, int row, std::string& out) {
    if (col == shown.col && row == shown.row) return;
    const std::string_view absolute = cup_(row, col);
    std::optional<Step> vertical, across, from_left;
    std::size_t best = absolute.size();
    if (shown.col >= 0 && (vertical = vertical_step(shown.row, row))) {
        across = horizontal_step(shown, shown.col, col, row);
        if (across && vertical->size + across->size < best) {
            best = vertical->size + across->size;
        } else {
            across.reset();
        }
        if (!caps_.cr.empty() && vertical->size + caps_.cr.size() + least_step_from_left(col) < best)
            from_left = horizontal_step(shown, 0, col, row);
        if (from_left && vertical->size + caps_.cr.size() + from_left->size < best) {
            across.reset();
        } else {
            from_left.reset();
        }
    }
    if (across) {
        out += *vertical->text;
        append_step(shown, *across, row, out);
    } else if (from_left) {
        out += *vertical->text;
        out += caps_.cr;
        append_step(shown, *from_left, row, out);
    } else {
        out += absolute;
    }
    shown.col = col;
    shown.row = row;
}

// A terminal that wraps at once, without the last-column delay, would scroll when its
// bottom-right cell is written; that one cell is left alone there.
bool Renderer::writable(int col, int row) const {
    return !(col == columns_ - 1 && row == rows_ - 1 && caps_.auto_margins && !caps_.wrap_glitch);
}

// Whether the cell can go out in the pen the terminal has now: a blank needs only its
// background, which the pen may already have.
bool Renderer::fits_pen(const Shown& shown, Cell cell, Look want) const {
    return shown.pen_known && (blank_[cell.ch] ? blank_look(shown.pen) == want : pens_[cell.attr] == shown.pen);
}

// A look's high byte is the first attribute with its pen, so once one glyph of a run has
// been found to fit the pen, the others are told by that byte alone.
bool Renderer::fits_run(RunPen& pen, const Shown& shown, Look look) const {
    if (is_blank(look)) return look == pen.blank;
    const int attr = look >> 8;
    if (attr == pen.attr) return true;
    if (pens_[static_cast<std::size_t>(attr)] != shown.pen) return false;
    pen.attr = attr;
    return true;
}

// Whether the changed cell at (col, row) can follow the cells just written: no other
// pen, no erase.
bool Renderer::continues_run(const Shown& shown, RunPen& pen, int col, int row) const {
    const Look want = want_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    return writable(col, row) && fits_run(pen, shown, want) && (!is_plain_blank(want) || erasable_run(shown, col, row) == 0);
}

// How many unchanged cells from (col, row) to write again, in the current pen, to reach
// the next changed cell of the run more cheaply than a cursor step would; 0 if none.
int Renderer::bridged_gap(const Shown& shown, RunPen& pen, int col, int row) const {
    const auto& looks = shown.looks[static_cast<std::size_t>(row)];
    const auto& want = want_[static_cast<std::size_t>(row)];
    std::size_t bytes = 0;
    int end = col;
    for (; end < kColumns && looks[static_cast<std::size_t>(end)] == want[static_cast<std::size_t>(end)]; ++end) {
        const Look look = looks[static_cast<std::size_t>(end)];
        if (!writable(end, row) || !fits_run(pen, shown, look)) return 0;
        bytes += is_blank(look) ? 1 : packed_[look & 0xFF].size;
        const std::string& step = right_[static_cast<std::size_t>(end + 1 - col)];
        const std::string& jump = end + 1 < kColumns ? hpa_[static_cast<std::size_t>(end + 1)] : step;
        if ((!step.empty() && bytes >= step.size()) || (!jump.empty() && bytes >= jump.size())) return 0;
    }
    return end < kColumns && continues_run(shown, pen, end, row) ? end - col : 0;
}

// Writes the changed cell at (col, row) and the changed cells after it that need no
// other pen and no erase, across short gaps of unchanged cells; returns the column
// after them.
int Renderer::put_cells(Shown& shown, int col, int row, std::string& out) {
    const auto& cells = (*cells_)[static_cast<std::size_t>(row)];
    const auto& want = want_[static_cast<std::size_t>(row)];
    auto& looks = shown.looks[static_cast<std::size_t>(row)];
    move_to(shown, col, row, out);
    const Cell first = cells[static_cast<std::size_t>(col)];
    if (!fits_pen(shown, first, want[static_cast<std::size_t>(col)])) set_pen(shown, pens_[first.attr], out);
    RunPen pen{blank_look(shown.pen)};
    const int start = col;
    // Gathered here and appended once; each glyph's whole slot is copied, the end then
    // advanced by its size, so the buffer has a slot's room to spare.
    std::array<char, kColumns * sizeof(PackedGlyph)> bytes;
    char* end = bytes.data();
    const auto put = [&](std::uint8_t ch) {
        std::memcpy(end, &packed_[ch], sizeof(PackedGlyph));
        end += packed_[ch].size;
    };
    for (;;) {
        put(cells[static_cast<std::size_t>(col)].ch);
        looks[static_cast<std::size_t>(col)] = want[static_cast<std::size_t>(col)];
        if (++col == kColumns) break;
        if (looks[static_cast<std::size_t>(col)] == want[static_cast<std::size_t>(col)]) {
            const int gap = bridged_gap(shown, pen, col, row);
            if (gap == 0) break;
            for (const int stop = col + gap; col < stop; ++col) put(shown_glyph(looks[static_cast<std::size_t>(col)]));
        } else if (!continues_run(shown, pen, col, row)) {
            break;
        }
    }
    out.append(bytes.data(), static_cast<std::size_t>(end - bytes.data()));
    shown.col += col - start;
    if (shown.col >= columns_) shown.col = shown.row = -1;  // wrapped or waiting to: not trusted
    return col;
}

// How many cells from (col, row) one erase should blank, or 0 where writing blanks is
// cheaper. Only a terminal with bce erases in the wanted background.
int Renderer::erasable_run(const Shown& shown, int col, int row) const {
    const auto& want = want_[static_cast<std::size_t>(row)];
    const auto& looks = shown.looks[static_cast<std::size_t>(row)];
    const Look blank = want[static_cast<std::size_t>(col)];
    if (ech_[1].empty() || !is_plain_blank(blank)) return 0;
    // An erase pays only for more cells than its shortest form has bytes.
    const int shortest = static_cast<int>(ech_[1].size());
    if (col + shortest >= kColumns) return 0;
    for (int next = col + 1; next <= col + shortest; ++next)
        if (want[static_cast<std::size_t>(next)] != blank) return 0;
    // The erase covers the wanted blanks up to the last one the row does not show yet.
    const int end = first_unlike(want, col, kColumns, blank);
    const int last_change = std::max(col, last_unlike(looks, col, end, blank));
    const int run = last_change - col + 1;
    std::size_t cost = ech_[static_cast<std::size_t>(run)].size();
    if (next_difference(looks, want, last_change + 1) < kColumns) {
        // The cursor stays where the erase began and has to pass over it.
        const std::string& skip = right_[static_cast<std::size_t>(run)];
        cost += skip.empty() ? hpa_[static_cast<std::size_t>(col + run)].size() : skip.size();
    }
    return cost < static_cast<std::size_t>(run) ? run : 0;
}

void Renderer::draw_changes(Shown& shown, std::string& out) {
    for (int row = 0; row < kRows; ++row) {
        auto& looks = shown.looks[static_cast<std::size_t>(row)];
        const auto& want = want_[static_cast<std::size_t>(row)];
        if (looks == want) continue;
        for (int col = next_difference(looks, want, 0); col < kColumns; col = next_difference(looks, want, col)) {
            if (!writable(col, row)) {
                ++col;
            } else if (const int run = erasable_run(shown, col, row)) {
                move_to(shown, col, row, out);
                set_pen(shown, pens_[(*cells_)[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].attr], out);
                out += ech_[static_cast<std::size_t>(run)];
                std::fill_n(looks.begin() + col, run, want[static_cast<std::size_t>(col)]);
                col += run;
            } else {
                col = put_cells(shown, col, row, out);
            }
        }
    }
}

void Renderer::redraw_all(Shown& shown, std::string& out) const {
    Pen fill{};
    if (fills_in_colour())
        if (const auto attr = commonest_blank_on_screen()) fill = pens_[*attr];
    shown.pen_known = false;
    set_pen(shown, fill, out);
    out += caps_.clear;  // which also homes the cursor
    for (auto& row : shown.looks) row.fill(blank_look(fill));
    shown.col = shown.row = 0;
}

// The cell bytes by which a wanted row differs from a row of looks.
int Renderer::differing_bytes(std::size_t row, const std::array<Look, kColumns>& looks, int left, int end) const {
    const auto& want = want_[row];
    const auto& bytes = want_bytes_[row];
    // Sixteen bits hold a row's bytes (80 glyphs of at most 4) and keep the vector lanes narrow.
    std::uint16_t sum = 0;
    for (auto col = static_cast<std::size_t>(left); col < static_cast<std::size_t>(end); ++col)
        sum = static_cast<std::uint16_t>(sum + (-static_cast<std::uint16_t>(want[col] != looks[col]) & bytes[col]));
    return sum;
}

// What columns left..right of each wanted row cost as they are shown, as the shown row
// below or above would leave them, and as the blank row a scroll would bring in.
Renderer::RowCosts Renderer::row_costs(const Shown& shown, int left, int right) const {
    RowCosts costs;
    const int end = right + 1;
    for (std::size_t row = 0; row < kRows; ++row) {
        if (fills_in_colour() && commonest_blanks_[row].count > 0) costs.fill_pens[row] = pens_[commonest_blanks_[row].attr];
        std::array<Look, kColumns> blank;
        blank.fill(blank_look(costs.fill_pens[row]));
        costs.filled[row] = differing_bytes(row, blank, left, end);
        costs.from_below[row] = row + 1 < kRows ? differing_bytes(row, shown.looks[row + 1], left, end) : 0;
        costs.from_above[row] = row > 0 ? differing_bytes(row, shown.looks[row - 1], left, end) : 0;
        costs.stay[row] = changed_rows_[row] ? differing_bytes(row, shown.looks[row], left, end) : 0;
    }
    return costs;
}

// Up: rows top..bottom-1 take the rows below them and the bottom row is filled. For
// each bottom the best top is the one with the lowest prefix of savings before it.
void Renderer::best_band_up(const RowCosts& costs, Band& best) const {
    int prefix = 0, lowest_prefix = 0, lowest_top = 0;
    for (std::size_t bottom = 1; bottom < kRows; ++bottom) {
        prefix += costs.stay[bottom - 1] - costs.from_below[bottom - 1];
        const int gain = prefix - lowest_prefix + costs.stay[bottom] - costs.filled[bottom];
        if (gain > best.gain) {
            best.top = lowest_top, best.bottom = static_cast<int>(bottom), best.shift = 1;
            best.fill_pen = costs.fill_pens[bottom], best.gain = gain;
        }
        if (prefix < lowest_prefix) {
            lowest_prefix = prefix;
            lowest_top = static_cast<int>(bottom);
        }
    }
}

// Down: rows top+1..bottom take the rows above them and the top row is filled.
void Renderer::best_band_down(const RowCosts& costs, Band& best) const {
    int suffix = 0, highest_suffix = 0, highest_bottom = kRows - 1;
    for (std::size_t top = kRows - 1; top-- > 0;) {
        suffix += costs.stay[top + 1] - costs.from_above[top + 1];
        const int gain = suffix - highest_suffix + costs.stay[top] - costs.filled[top];
        if (gain > best.gain) {
            best.top = static_cast<int>(top), best.bottom = highest_bottom, best.shift = -1;
            best.fill_pen = costs.fill_pens[top], best.gain = gain;
        }
        if (suffix < highest_suffix) {
            highest_suffix = suffix;
            highest_bottom = static_cast<int>(top);
        }
    }
}

// The band of rows, as wide as columns left..right, whose scrolling by one saves the
// most cell bytes; shift 0 if none saves any.
Renderer::Band Renderer::best_band(const Shown& shown, int left, int right) const {
    Band best;
    best.left = left, best.right = right;
    const RowCosts costs = row_costs(shown, left, right);
    if (!caps_.ind.empty()) best_band_up(costs, best);
    if (!caps_.ri.empty()) best_band_down(costs, best);
    return best;
}

// The cell bytes each column of the band saves when it scrolls, negative where it costs.
std::array<int, kColumns> Renderer::column_savings(const Shown& shown, const Band& band) const {
    std::array<int, kColumns> savings{};
    const int filled = band.shift > 0 ? band.bottom : band.top;
    const Look blank = blank_look(band.fill_pen);
    for (int row = band.top; row <= band.bottom; ++row) {
        const auto& want = want_[static_cast<std::size_t>(row)];
        const auto& bytes = want_bytes_[static_cast<std::size_t>(row)];
        const auto& stays = shown.looks[static_cast<std::size_t>(row)];
        const auto& moved_in = shown.looks[static_cast<std::size_t>(row == filled ? row : row + band.shift)];
        const bool changed = changed_rows_[static_cast<std::size_t>(row)];
        for (std::size_t col = 0; col < kColumns; ++col) {
            const Look after = row == filled ? blank : moved_in[col];
            savings[col] += ((changed && want[col] != stays[col]) - (want[col] != after)) * bytes[col];
        }
    }
    return savings;
}

// The band scrolled only in the columns where scrolling it saves the most: the side
// boxes beside a page of text then stay where they are. Columns that save nothing
// either way are taken in, so that the margins stay the same from page to page. The
// rows are chosen again for those columns.
Renderer::Band Renderer::narrowed(const Shown& shown, const Band& band) const {
    const std::array<int, kColumns> savings = column_savings(shown, band);
    int sum = 0, start = 0, best_sum = 0, best_left = 0, best_right = kColumns - 1;
    for (int col = 0; col < kColumns; ++col) {
        if (sum < 0) sum = 0, start = col;
        sum += savings[static_cast<std::size_t>(col)];
        const bool extends_best = start == best_left && sum == best_sum && best_sum > 0;
        if (sum > best_sum || extends_best) best_sum = sum, best_left = start, best_right = col;
    }
    if (best_left == 0 && best_right == kColumns - 1) return band;
    return best_band(shown, best_left, best_right);
}

// The band of rows whose scrolling by one saves the most cell bytes, if any saves more
// than the scroll costs.
std::optional<Renderer::Band> Renderer::moved_band(const Shown& shown) {
    if (whole_region_.empty() || (caps_.ind.empty() && caps_.ri.empty())) return std::nullopt;
    int changed = 0;
    for (std::size_t row = 0; row < kRows; ++row)
        if (changed_rows_[row]) changed += differing_bytes(row, shown.looks[row]);
    if (changed <= scroll_overhead(Band{})) return std::nullopt;
    Band best = best_band(shown, 0, kColumns - 1);
    if (best.shift == 0) return std::nullopt;
    best.changed = changed;
    // A band that saves little at full width (a new question, say) is no page that moved.
    if (margins_ && !saves_little(best)) {
        Band narrow = narrowed(shown, best);
        narrow.changed = changed;
        if (narrow.shift != 0 && narrow.gain - scroll_overhead(narrow) > best.gain - scroll_overhead(best)) best = narrow;
    }
    if (best.gain <= scroll_overhead(best)) return std::nullopt;
    return best;
}

// About what setting a scroll region (and margins), scrolling and setting it back cost.
int Renderer::scroll_overhead(const Band& band) const {
    return static_cast<int>(2 * whole_region_.size() + cup_(kRows - 1, 0).size() + caps_.ind.size()) +
           (band.within_margins() ? margins_size_ : 0);
}

const std::string& Renderer::margins(int left, int right) {
    if (left != margins_left_ || right != margins_right_) {
        margins_text_ = caps_.smglr(left, right);
        margins_left_ = left, margins_right_ = right;
    }
    return margins_text_;
}

// Scrolls the band within a scroll region (and margins), which is set back to the whole
// screen at once. Setting the region may move the cursor home, so its place is
// forgotten; the uncovered row is filled in the current background on a terminal with
// bce and in the default colours elsewhere, so the pen is set first.
void Renderer::scroll(Shown& shown, const Band& band, std::string& out) {
    out += csr_(band.top, band.bottom);
    if (band.within_margins()) out += margins(band.left, band.right);
    shown.col = shown.row = -1;
    set_pen(shown, band.fill_pen, out);
    move_to(shown, band.left, band.shift > 0 ? band.bottom : band.top, out);
    out += band.shift > 0 ? caps_.ind : caps_.ri;
    if (band.within_margins()) out += caps_.mgc;
    out += whole_region_;
    shown.col = shown.row = -1;

    const auto left = static_cast<std::size_t>(band.left), width = static_cast<std::size_t>(band.right - band.left + 1);
    const auto move_row = [&](int from, int to) {
        std::copy_n(shown.looks[static_cast<std::size_t>(from)].begin() + left, width,
                    shown.looks[static_cast<std::size_t>(to)].begin() + left);
    };
    const int filled = band.shift > 0 ? band.bottom : band.top;
    if (band.shift > 0) {
        for (int row = band.top; row < band.bottom; ++row) move_row(row + 1, row);
    } else {
        for (int row = band.bottom; row > band.top; --row) move_row(row - 1, row);
    }
    std::fill_n(shown.looks[static_cast<std::size_t>(filled)].begin() + left, width, blank_look(band.fill_pen));
}

// Works out again the looks of the cells of a row that differ from the cells last
// drawn there, a few at a time; the first frame works out all of them.
void Renderer::update_wants(std::size_t row) {
    const auto& cells = (*cells_)[row];
    auto& last = last_cells_[row];
    const auto work_out = [&](int from, int to) {
        for (auto col = static_cast<std::size_t>(from); col < static_cast<std::size_t>(to); ++col) {
            want_[row][col] = look_of(cells[col]);
            want_bytes_[row][col] = packed_[cells[col].ch].size;
        }
    };
    if (!wants_known_) {
        work_out(0, kColumns);
    } else {
        for (int col = next_difference(cells, last, 0); col < kColumns; col = next_difference(cells, last, col)) {
            const int end = std::min(col + 4, kColumns);
            work_out(col, end);
            col = end;
        }
    }
    last = cells;
}

void Renderer::frame(const Screen& screen, std::string& out) {
    cells_ = &screen.cells();
    if (!valid_) {
        settled_.fill(false);
        changed_rows_.fill(true);
    }
    // Only the rows whose cells changed need their looks worked out again.
    for (std::size_t row = 0; row < kRows; ++row) {
        changed_rows_[row] =
            !settled_[row] || std::memcmp((*cells_)[row].data(), last_cells_[row].data(), sizeof last_cells_[row]) != 0;
        if (!changed_rows_[row]) continue;
        update_wants(row);
        if (caps_.background_erase) commonest_blanks_[row] = commonest_blank_in(row);
    }
    wants_known_ = true;
    const bool cleared = !valid_;
    if (cleared) {
        redraw_all(shown_, out);
        valid_ = true;
    }
    if (screen.bells() != bells_seen_) {
        out += caps_.bel;
        bells_seen_ = screen.bells();
    }
    const int cursor_col = screen.cursor_x() - 1, cursor_row = screen.cursor_y() - 1;

    draw(cursor_col, cursor_row, cleared, out);
    for (std::size_t row = 0; row < kRows; ++row) settled_[row] = shown_.looks[row] == want_[row];
}

// A cleared screen has nothing worth scrolling.
void Renderer::draw(int cursor_col, int cursor_row, bool cleared, std::string& out) {
    const std::optional<Band> band = cleared ? std::nullopt : moved_band(shown_);
    // The estimate knows nothing of cursor moves, colour changes and erases, so unless
    // the scroll saves most of the bytes or hardly any, the frame is drawn both ways and
    // the shorter wins. A scroll estimated to save under a fifth (a new question, say)
    // hardly ever beats the plain frame, and is not tried.
    if (!band || saves_little(*band)) {
        draw_changes(shown_, out);
        move_to(shown_, cursor_col, cursor_row, out);
        return;
    }
    if (4 * band->gain > 3 * band->changed) {
        scroll(shown_, *band, out);
        draw_changes(shown_, out);
        move_to(shown_, cursor_col, cursor_row, out);
        return;
    }
    trial_ = shown_;
    plain_.clear();
    draw_changes(trial_, plain_);
    move_to(trial_, cursor_col, cursor_row, plain_);
    scrolled_.clear();
    scroll(shown_, *band, scrolled_);
    draw_changes(shown_, scrolled_);
    move_to(shown_, cursor_col, cursor_row, scrolled_);
    if (scrolled_.size() < plain_.size()) {
        out += scrolled_;
    } else {
        out += plain_;
        shown_ = trial_;
    }
}

}  // namespace console
