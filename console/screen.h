// The console's screen as data: 80 x 25 cells, the current window, attribute and cursor.
// Pure and deterministic; the terminal backend only shows what this holds.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace console {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

using Cells = std::array<std::array<Cell, kColumns>, kRows>;

struct Rect {
    int left, top, right, bottom;  // 1-based, inclusive
};

class Screen {
public:
    Screen();

    void window(int left, int top, int right, int bottom);
    void gotoxy(int x, int y);
    void textcolor(int c);
    void textbackground(int c);
    void clrscr();
    void clreol();
    void put(std::uint8_t byte);
    void write(std::string_view text);  // as put() of each byte in turn
    void puttext(int left, int top, int right, int bottom, const std::uint8_t* cells);

    const Cells& cells() const { return cells_; }
    const Cell& at(int x, int y) const { return cells_[y - 1][x - 1]; }  // absolute, 1-based
    Rect current_window() const { return win_; }
    std::uint8_t attribute() const { return attr_; }
    int cursor_x() const { return cx_; }  // absolute column
    int cursor_y() const { return cy_; }  // absolute row
    unsigned bells() const { return bells_; }

private:
    void next_row();
    void wrap_past_right_edge();
    void scroll_window_up();
    void blank(int y, int from_x, int to_x);

    Cells cells_{};
    Rect win_{1, 1, kColumns, kRows};
    std::uint8_t attr_ = 0x07;
    int cx_ = 1, cy_ = 1;
    unsigned bells_ = 0;
};

}  // namespace console
