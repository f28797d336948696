/*
 * Keeps a grid of character and attribute cells that text is written into. Window and cursor are
 * 1-based screen coordinates, while cells_ is indexed from 0. Text goes from write() through
 * put(), which wraps and scrolls inside the window, so the cursor stays within it.
 */
#include "screen.h"

#include <algorithm>

namespace console {

Screen::Screen() = default;

void Screen::window(int left, int top, int right, int bottom) {
    if (left < 1 || left > right || right > kColumns || top < 1 || top > bottom || bottom > kRows) return;
    win_ = {left, top, right, bottom};
    cx_ = left;
    cy_ = top;
}

void Screen::gotoxy(int x, int y) {
    // x and y count from the window's corner: with the left edge at column 10, x = 3 puts cx_ at
    // 12.
    if (x < 1 || y < 1 || x > win_.right - win_.left + 1 || y > win_.bottom - win_.top + 1) return;
    cx_ = win_.left + x - 1;
    cy_ = win_.top + y - 1;
}

// Bit 7 (blink) travels with the foreground, as the colour byte of the classic console has it.
void Screen::textcolor(int c) { attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (c & 0x8F)); }

// Three bits are kept, so 12 gives background 4, and bit 7 stays as it was.
void Screen::textbackground(int c) { attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((c & 0x07) << 4)); }

void Screen::blank(int y, int from_x, int to_x) {
    if (from_x > to_x) return;
    auto& row = cells_[static_cast<std::size_t>(y - 1)];
    std::fill(row.begin() + (from_x - 1), row.begin() + to_x, Cell{' ', attr_});
}

void Screen::clrscr() {
    for (int y = win_.top; y <= win_.bottom; ++y) blank(y, win_.left, win_.right);
    cx_ = win_.left;
    cy_ = win_.top;
}

void Screen::clreol() { blank(cy_, cx_, win_.right); }

void Screen::scroll_window_up() {
    // As y counts from 1, cells_[y] is the row below; going downwards copies each row before it is
    // overwritten.
    for (int y = win_.top; y < win_.bottom; ++y)
        for (int x = win_.left; x <= win_.right; ++x) cells_[y - 1][x - 1] = cells_[y][x - 1];
    blank(win_.bottom, win_.left, win_.right);
}

void Screen::next_row() {
    if (cy_ < win_.bottom) {
        ++cy_;
    } else {
        scroll_window_up();
    }
}

// The wrap happens at once, so the cursor never rests past the right edge.
void Screen::wrap_past_right_edge() {
    if (cx_ > win_.right) {
        cx_ = win_.left;
        next_row();
    }
}

void Screen::write(std::string_view text) {
    for (const char byte : text) put(static_cast<std::uint8_t>(byte));
}

void Screen::put(std::uint8_t byte) {
    switch (byte) {
    case 7:
        ++bells_;
        return;
    case 8:
        if (cx_ > win_.left) --cx_;
        return;
    case 10:
        // The column is kept: a line feed alone does not return to the left edge.
        next_row();
        return;
    case 13:
        cx_ = win_.left;
        return;
    default:
        cells_[cy_ - 1][cx_ - 1] = {byte, attr_};
        ++cx_;
        wrap_past_right_edge();
    }
}

// Ignores the window, cursor and current colours. The caller supplies two bytes a cell, character
// then attribute, row by row.
void Screen::puttext(int left, int top, int right, int bottom, const std::uint8_t* cells) {
    if (left < 1 || left > right || right > kColumns || top < 1 || top > bottom || bottom > kRows) return;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x, cells += 2) cells_[y - 1][x - 1] = {cells[0], cells[1]};
}

}  // namespace console
