// Shows the screen model on a terminal. The renderer keeps the front, the cells as the
// terminal was last sent them, and each frame sends only the runs of cells that the
// model shows otherwise: the pen set only where it changes, the cursor moved by the
// cheapest of a few moves the terminal's description offers, all as one block of bytes.
//
// Where a block of whole rows has moved up or down by one (a long question paged with
// PgDn or PgUp), the terminal scrolls it instead, with its scroll region or by deleting
// and inserting a line. That is decided in one place, choose_scroll() in render.cpp,
// from one estimate of the bytes saved made before anything is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "screen.h"

namespace console {

// The control strings of one terminal, already expanded. Empty strings and empty
// functions mean the terminal lacks that capability.
struct Capabilities {
    std::function<std::string(int row, int col)> cup;  // 0-based
    std::function<std::string(int)> hpa, vpa, setaf, setab, ech;
    std::function<std::string(int top, int bottom)> csr;
    std::string cr, cuf1, cub1, cud1, cuu1, clear, sgr0, bold, rev, bel, ind, ri, il1, dl1;
    int colors = 0;            // 0 or 1: monochrome
    bool auto_margins = true;  // am
    bool wrap_glitch = false;  // xenl: the cursor waits in the last column
    bool background_erase = false;  // bce: erased and scrolled-in cells take the current background
};

// How cell bytes are sent: one encoded glyph per code page 866 byte.
using GlyphTable = std::array<std::string, 256>;
GlyphTable utf8_glyphs();

class Renderer {
public:
    // Colours are used where `use_color` and the terminal has at least eight.
    Renderer(Capabilities caps, const GlyphTable& glyphs, bool use_color);
    ~Renderer();
    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;

    // The terminal's size; a change means its contents are unknown.
    void resize(int columns, int rows);
    // The terminal may show anything: the next frame clears it and draws it whole.
    void invalidate();

    // Appends to `out` what brings the terminal from the front to `screen`, the cursor
    // last, and takes `screen` as the new front.
    void present(const Screen& screen, std::string& out);

    // The pen each attribute is shown with on this terminal.
    struct Pen {
        int fg = -1, bg = -1;  // terminal colour numbers, -1 for the default
        bool bold = false, reverse = false;
        friend bool operator==(const Pen&, const Pen&) = default;
    };
    Pen pen_of(std::uint8_t attr) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace console
