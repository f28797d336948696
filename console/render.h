// Shows the screen model on a terminal: keeps what the terminal shows (the front)
// and sends only the cells that look different, with the cheapest cursor moves, colour
// changes and erases the terminal's description offers, as one block of bytes per
// frame. When a band of rows has moved up or down by one, it may scroll the band with
// the terminal's scroll region, and only the columns that moved where the terminal has
// said that it takes left and right margins, and repair what should not have moved.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"

namespace console {

// The control strings of one terminal, already expanded. Empty strings and empty
// functions mean the terminal lacks that capability.
struct Capabilities {
    std::function<std::string(int row, int col)> cup;  // 0-based
    std::function<std::string(int)> hpa, vpa, cuf, cub, cud, cuu, setaf, setab, ech;
    std::function<std::string(int top, int bottom)> csr;
    std::function<std::string(int left, int right)> smglr;  // left and right margins, for scrolling part of a row
    std::string mgc;  // clears those margins
    std::string cr, cuf1, cub1, cud1, cuu1, clear, sgr0, bold, rev, bel, ind, ri;
    int colors = 0;            // 0 or 1: monochrome
    bool auto_margins = true;  // am
    bool wrap_glitch = false;  // xenl: the cursor waits in the last column
    bool background_erase = false;  // bce: erased and scrolled-in cells take the current background

    // Left and right margins can be set and cleared, should the terminal really take them.
    bool describes_margins() const { return smglr && !mgc.empty(); }
};

// How cell bytes are sent: one encoded glyph per code page 866 byte.
using GlyphTable = std::array<std::string, 256>;
GlyphTable utf8_glyphs();

class Renderer {
public:
    Renderer(Capabilities caps, const GlyphTable& glyphs, bool use_color);

    // The terminal's size; a change means its contents are unknown.
    void resize(int columns, int rows);
    void invalidate() { valid_ = false; }
    // The terminal has answered that it takes left and right margins: a description
    // alone does not tell, as many terminals take the name of one that does.
    void use_margins() { margins_ = caps_.describes_margins() && caps_.csr; }

    // Appends to `out` what brings the terminal from the front to `screen`,
    // the cursor last.
    void frame(const Screen& screen, std::string& out);

    // The pen each attribute is shown with on this terminal.
    struct Pen {
        int fg = -1, bg = -1;  // terminal colour numbers, -1 for the default
        bool bold = false, reverse = false;
        friend bool operator==(const Pen&, const Pen&) = default;
    };
    Pen pen_of(std::uint8_t attr) const;

private:
    // What a cell looks like, in 16 bits so that a screen of them stays small: a glyph
    // (low byte, never one that shows as a space) in the first attribute with the same
    // pen (high byte), or a blank, whose text colour does not show: low byte ' ' with
    // its background + 1, or low byte 0 in reverse video with its text colour + 1 and
    // kBold. Two cells that look alike need no redrawing.
    using Look = std::uint16_t;
    static constexpr Look kUnknown = 0xFFFF;  // the terminal may show anything there
    static constexpr Look kReversedBlank = 0x00;
    static constexpr Look kPlainBlank = 0x20;
    static constexpr Look kBold = 0x8000;  // reversed and bold, which may brighten that colour
    static constexpr bool is_blank(Look look) { return (look & 0xFF) == kPlainBlank || (look & 0xFF) == kReversedBlank; }
    static constexpr bool is_plain_blank(Look look) { return (look & 0xFF) == kPlainBlank; }
    using Looks = std::array<std::array<Look, kColumns>, kRows>;
    // The byte whose glyph shows a cell of that look.
    static constexpr std::uint8_t shown_glyph(Look look) { return is_blank(look) ? ' ' : look & 0xFF; }

    // The terminal as far as the renderer knows it.
    struct Shown {
        Looks looks{};
        Pen pen{};
        bool pen_known = false;
        int col = -1, row = -1;  // -1: unknown
    };

    // Rows top..bottom, columns left..right, scrolled by one: up (the content rises,
    // `shift` 1) or down (-1). The row it uncovers is blank in `fill_pen`.
    struct Band {
        int top = 0, bottom = 0, shift = 0;
        int left = 0, right = kColumns - 1;
        Pen fill_pen{};
        int gain = 0;     // cell bytes saved, as estimated
        int changed = 0;  // cell bytes to send without the scroll
        bool within_margins() const { return left > 0 || right < kColumns - 1; }
    };
    // Estimated to save under a fifth of the changed bytes.
    static bool saves_little(const Band& band) { return 5 * band.gain < band.changed; }
    struct RowCosts {
        std::array<int, kRows> stay{}, from_below{}, from_above{}, filled{};
        std::array<Pen, kRows> fill_pens{};
    };

    Look blank_look(const Pen& pen) const;
    Look look_of(Cell cell) const;
    struct CommonBlank {
        Look look = kUnknown;
        std::uint8_t attr = 0;
        int count = 0;
    };
    CommonBlank commonest_blank_in(std::size_t row) const;
    std::optional<std::uint8_t> commonest_blank_on_screen() const;
    bool fills_in_colour() const;

    void redraw_all(Shown& shown, std::string& out) const;
    void draw_changes(Shown& shown, std::string& out);
    bool fits_pen(const Shown& shown, Cell cell, Look want) const;
    // The pen a run of cells goes out in: how a blank in it looks, and the attribute
    // of a glyph found to fit it (-1: none yet).
    struct RunPen {
        Look blank = kUnknown;
        int attr = -1;
    };
    bool fits_run(RunPen& pen, const Shown& shown, Look look) const;
    bool continues_run(const Shown& shown, RunPen& pen, int col, int row) const;
    int bridged_gap(const Shown& shown, RunPen& pen, int col, int row) const;
    int put_cells(Shown& shown, int col, int row, std::string& out);
    int erasable_run(const Shown& shown, int col, int row) const;
    void set_pen(Shown& shown, const Pen& pen, std::string& out) const;
    std::size_t least_step_from_left(int col) const;
    void move_to(Shown& shown, int col, int row, std::string& out);
    bool writable(int col, int row) const;

    struct Step;
    std::optional<Step> vertical_step(int from, int to) const;
    std::optional<Step> horizontal_step(const Shown& shown, int from, int to, int row) const;
    void append_step(const Shown& shown, const Step& step, int row, std::string& out) const;

    void draw(int cursor_col, int cursor_row, bool cleared, std::string& out);
    int differing_bytes(std::size_t row, const std::array<Look, kColumns>& looks, int left = 0, int end = kColumns) const;
    RowCosts row_costs(const Shown& shown, int left, int right) const;
    void update_wants(std::size_t row);
    void best_band_up(const RowCosts& costs, Band& best) const;
    void best_band_down(const RowCosts& costs, Band& best) const;
    Band best_band(const Shown& shown, int left, int right) const;
    std::array<int, kColumns> column_savings(const Shown& shown, const Band& band) const;
    Band narrowed(const Shown& shown, const Band& band) const;
    int scroll_overhead(const Band& band) const;
    const std::string& margins(int left, int right);
    std::optional<Band> moved_band(const Shown& shown);
    void scroll(Shown& shown, const Band& band, std::string& out);

    Capabilities caps_;
    bool color_;
    int columns_ = kColumns, rows_ = kRows;

    // Derived once from the capabilities and glyphs.
    std::array<Pen, 256> pens_{};
    std::array<std::uint8_t, 256> same_pen_{};  // the first attribute shown with the same pen
    std::array<Look, 256> blank_looks_{};
    std::array<bool, 256> blank_{};
    // Each glyph in a slot of its own, copied out whole and advanced by its size.
    struct PackedGlyph {
        std::array<char, 7> bytes{};
        std::uint8_t size = 0;
    };
    std::array<PackedGlyph, 256> packed_{};
    std::array<std::string, kColumns + 1> right_, left_, ech_;
    std::array<std::string, kRows + 1> down_, up_;
    std::array<std::string, kColumns> hpa_;
    std::array<std::string, kRows> vpa_;
    std::array<std::string, 16> setaf_, setab_;
    std::string whole_region_;  // the scroll region set back to the whole terminal
    bool margins_ = false;
    int margins_size_ = 0;  // about what setting left and right margins costs
    // The margins last set; a frame seldom sets any others.
    int margins_left_ = -1, margins_right_ = -1;
    std::string margins_text_;
    // A capability of two parameters expanded for every pair at the start, the texts
    // kept end to end in one string to stay small: an expansion is a formatted print,
    // which no key should pay for.
    class ExpandedPairs {
    public:
        ExpandedPairs(const std::function<std::string(int, int)>& capability, int firsts, int seconds);
        std::string_view operator()(int first, int second) const;

    private:
        struct Place {
            std::uint32_t at = 0;
            std::uint32_t size = 0;
        };
        int seconds_;
        std::vector<Place> places_;
        std::string texts_;
    };
    ExpandedPairs cup_, csr_;  // by row and column; by top and bottom row

    // The model's cells as last drawn, the looks they want, and which rows the terminal
    // showed as wanted then (some may not be: a cell the terminal cannot write).
    Cells last_cells_{};
    Looks want_{};
    std::array<std::array<std::uint8_t, kColumns>, kRows> want_bytes_{};
    std::array<CommonBlank, kRows> commonest_blanks_{};  // of each wanted row, with bce
    std::array<bool, kRows> settled_{}, changed_rows_{};
    bool wants_known_ = false;  // want_ holds the looks of last_cells_

    // One frame's work.
    const Cells* cells_ = nullptr;
    Shown shown_, trial_;
    std::string plain_, scrolled_;
    bool valid_ = false;
    unsigned bells_seen_ = 0;
};

}  // namespace console
