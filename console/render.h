// Shows the screen model on a terminal: keeps what the terminal shows (the front)
// and sends only the cells that differ, with the cheapest cursor moves and colour
// changes the terminal's description offers, as one block of bytes per frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "screen.h"

namespace console {

// The control strings of one terminal, already expanded. Empty strings and empty
// functions mean the terminal lacks that capability.
struct Capabilities {
    std::function<std::string(int row, int col)> cup;  // 0-based
    std::function<std::string(int)> hpa, vpa, cuf, cub, cud, cuu, setaf, setab;
    std::function<std::string(int top, int bottom)> csr;
    std::string cr, cuf1, cub1, cud1, cuu1, clear, sgr0, bold, rev, bel, ind;
    int colors = 0;            // 0 or 1: monochrome
    bool auto_margins = true;  // am
    bool wrap_glitch = false;  // xenl: the cursor waits in the last column
};

// How cell bytes are sent: one encoded glyph per code page 866 byte.
using GlyphTable = std::array<std::string, 256>;
GlyphTable utf8_glyphs();

class Renderer {
public:
    Renderer(Capabilities caps, GlyphTable glyphs, bool use_color);

    // The terminal's size; a change means its contents are unknown.
    void resize(int columns, int rows);
    void invalidate() { front_valid_ = false; }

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
    static constexpr std::uint32_t kUnknown = 0x10000;  // a front cell the terminal may show anyhow

    void redraw_all(std::string& out);
    void set_pen(const Pen& pen, std::string& out);
    void move_to(int col, int row, std::string& out);  // 0-based
    std::string horizontal_move(int from, int to, int row) const;
    std::string vertical_move(int from, int to) const;
    void put_cell(int col, int row, Cell cell, std::string& out);
    bool writable(int col, int row) const;

    Capabilities caps_;
    GlyphTable glyphs_;
    bool color_;
    int columns_ = kColumns, rows_ = kRows;
    std::array<std::array<std::uint32_t, kColumns>, kRows> front_{};
    bool front_valid_ = false;
    Pen pen_{};
    bool pen_known_ = false;
    int cur_col_ = -1, cur_row_ = -1;  // -1: unknown
    unsigned bells_seen_ = 0;
};

}  // namespace console
