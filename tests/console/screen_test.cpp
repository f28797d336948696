// The screen model: writing bytes, windows, the cursor, attributes, block copies.
#include "screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using console::Screen;

void write(Screen& s, const std::string& bytes) { s.write(bytes); }

// Coordinates are absolute screen positions counted from 1, even when the case sets a window: with
// window(10, 5, 12, 7) the first letter written is expected at 10,5.
struct CellIs {
    int x, y;
    char ch;
    // Colour in the low four bits, background in bits 4 to 6, blink in bit 7. So 0x17 is
    // background 1 under colour 7, and a plain 7 is a cell on background 0.
    std::uint8_t attr;
};

// One row of the table: act drives a fresh Screen, then the listed cells, the cursor and the bell
// count are compared. Cells left out of the list are not checked, so a case must name the
// neighbours that have to stay untouched.
struct WriteCase {
    const char* name;
    std::function<void(Screen&)> act;
    std::vector<CellIs> cells;
    int cursor_x, cursor_y;
    // Cases that leave this out still assert that no bell rang.
    unsigned bells = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of a dump of the struct's bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WritingBytes : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WritingBytes, LeavesCellsAndCursor) {
    Screen s;
    GetParam().act(s);
    for (const CellIs& want : GetParam().cells) {
        SCOPED_TRACE("cell " + std::to_string(want.x) + "," + std::to_string(want.y));
        // The cast keeps a cell byte above 0x7F from comparing as a negative number where char is
        // signed.
        EXPECT_EQ(s.at(want.x, want.y).ch, static_cast<std::uint8_t>(want.ch));
        EXPECT_EQ(s.at(want.x, want.y).attr, want.attr);
    }
    EXPECT_EQ(s.cursor_x(), GetParam().cursor_x);
    EXPECT_EQ(s.cursor_y(), GetParam().cursor_y);
    EXPECT_EQ(s.bells(), GetParam().bells);
}

// The last argument turns the case name into the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Model, WritingBytes,
    ::testing::Values(
        WriteCase{"wrap_at_once_past_right_edge",
                  [](Screen& s) { s.window(10, 5, 12, 7); write(s, "abc"); },
                  {{10, 5, 'a', 7}, {12, 5, 'c', 7}}, 10, 6},
        WriteCase{"wrap_continues_on_next_row",
                  [](Screen& s) { s.window(10, 5, 12, 7); write(s, "abcd"); },
                  {{10, 6, 'd', 7}}, 11, 6},
        WriteCase{"bottom_right_cell_scrolls_window_at_once",
                  [](Screen& s) {
                      // Three columns by two rows: "abc" fills row 5 and "def" row 6. The f lands
                      // in the last cell and scrolls at once, so "def" ends on row 5 and the
                      // cursor waits at 10,6.
                      s.window(10, 5, 12, 6);
                      // Set before writing so that the row scrolled in can be told from an
                      // untouched one: it must carry 0x17, while 9,5 just outside the window keeps
                      // 7.
                      s.textbackground(1);
                      write(s, "abcdef");
                  },
                  {{10, 5, 'd', 0x17}, {12, 5, 'f', 0x17}, {10, 6, ' ', 0x17}, {12, 6, ' ', 0x17}, {9, 5, ' ', 7}},
                  10, 6},
        WriteCase{"line_feed_keeps_column_and_scrolls_at_bottom",
                  [](Screen& s) { s.window(1, 1, 5, 2); write(s, "ab\n\nc"); },
                  {{1, 1, ' ', 7}, {2, 1, ' ', 7}, {3, 2, 'c', 7}}, 4, 2},
        WriteCase{"carriage_return_goes_to_window_left_edge",
                  [](Screen& s) { s.window(20, 3, 30, 4); write(s, "abc\rX"); },
                  {{20, 3, 'X', 7}, {21, 3, 'b', 7}}, 21, 3},
        WriteCase{"backspace_moves_left_without_erasing_and_stops_at_edge",
                  [](Screen& s) { s.window(20, 3, 30, 4); write(s, "ab\b\b\b\b"); },
                  {{20, 3, 'a', 7}, {21, 3, 'b', 7}}, 20, 3},
        WriteCase{"bell_rings_and_writes_nothing",
                  [](Screen& s) { write(s, "a\ab"); },
                  {{1, 1, 'a', 7}, {2, 1, 'b', 7}}, 3, 1, 1},
        WriteCase{"tab_and_other_controls_are_put_as_cells",
                  [](Screen& s) { write(s, "\t\x1b\x1a"); },
                  {{1, 1, '\t', 7}, {2, 1, '\x1b', 7}, {3, 1, '\x1a', 7}}, 4, 1},
        WriteCase{"whole_screen_scrolls_from_bottom_right",
                  [](Screen& s) {
                      // The last cell of the 80 by 25 screen. Writing there moves the z up to row
                      // 24 and leaves the cursor at the start of an empty row 25.
                      s.gotoxy(80, 25);
                      write(s, "z");
                  },
                  {{80, 24, 'z', 7}, {80, 25, ' ', 7}}, 1, 25},
        WriteCase{"window_out_of_bounds_changes_nothing",
                  [](Screen& s) {
                      // An accepted window would move the cursor to its top left, so the q landing
                      // at 5,5 shows that all five calls below were refused.
                      s.gotoxy(5, 5);
                      // The five calls break one bound each: left below 1, left past right, right
                      // past 80, top past bottom, bottom past 25.
                      s.window(0, 1, 10, 10);
                      s.window(10, 1, 9, 10);
                      s.window(1, 1, 81, 10);
                      s.window(1, 5, 80, 4);
                      s.window(1, 1, 80, 26);
                      write(s, "q");
                  },
                  {{5, 5, 'q', 7}}, 6, 5},
        WriteCase{"gotoxy_is_relative_and_bounded_by_window",
                  [](Screen& s) {
                      // Ten columns by five rows. Position 3,2 inside it is 13,12 on the screen;
                      // the next three calls ask for column 11, row 6 and column 0, and each must
                      // leave the cursor there.
                      s.window(11, 11, 20, 15);
                      s.gotoxy(3, 2);
                      s.gotoxy(11, 1);
                      s.gotoxy(1, 6);
                      s.gotoxy(0, 1);
                      write(s, "g");
                  },
                  {{13, 12, 'g', 7}}, 14, 12},
        WriteCase{"textcolor_takes_low_bits_and_blink_textbackground_low_three",
                  [](Screen& s) {
                      // 15 keeps its low three bits, 7, giving 0x70. Colour 0x8C adds 0x0C and the
                      // blink bit 0x80, making 0xFC; 0x34 then keeps only 4 and drops the blink,
                      // making 0x74.
                      s.textbackground(15);
                      s.textcolor(0x8C);
                      write(s, "a");
                      s.textcolor(0x34);
                      write(s, "b");
                  },
                  {{1, 1, 'a', 0xFC}, {2, 1, 'b', 0x74}}, 3, 1},
        WriteCase{"clreol_clears_to_window_edge_and_keeps_cursor",
                  [](Screen& s) {
                      // Written while the window is still the whole screen, so the digits reach
                      // column 10 and the 8 in column 9 can show that clearing stops at the
                      // narrower window's edge, column 8.
                      write(s, "0123456789");
                      s.window(1, 1, 8, 3);
                      s.textbackground(4);
                      // Has to follow window(), which sends the cursor to the window's top left.
                      s.gotoxy(3, 1);
                      s.clreol();
                  },
                  {{2, 1, '1', 7}, {3, 1, ' ', 0x47}, {8, 1, ' ', 0x47}, {9, 1, '8', 7}}, 3, 1},
        WriteCase{"clrscr_fills_window_with_attribute_and_homes_cursor",
                  [](Screen& s) {
                      s.window(3, 3, 4, 4);
                      s.textbackground(2);
                      s.textcolor(14);
                      // Fills the top row of the two-column window and wraps to 3,4, so the cursor
                      // expected at 3,3 proves that clrscr moved it home.
                      write(s, "ab");
                      s.clrscr();
                  },
                  {{3, 3, ' ', 0x2E}, {4, 4, ' ', 0x2E}, {5, 3, ' ', 7}}, 3, 3},
        WriteCase{"puttext_ignores_window_cursor_and_attribute",
                  [](Screen& s) {
                      s.window(1, 1, 2, 2);
                      s.gotoxy(2, 2);
                      // Character and attribute pairs, row by row: x and y go to row 24, z and w
                      // to row 25. The 0x00 checks that a zero attribute is stored as given.
                      const std::uint8_t cells[] = {'x', 0x1E, 'y', 0x4F, 'z', 0x00, 'w', 0x71};
                      s.puttext(70, 24, 71, 25, cells);
                  },
                  {{70, 24, 'x', 0x1E}, {71, 24, 'y', 0x4F}, {70, 25, 'z', 0}, {71, 25, 'w', 0x71}}, 2, 2},
        WriteCase{"puttext_outside_screen_copies_nothing",
                  [](Screen& s) {
                      const std::uint8_t cells[8] = {'x', 1, 'x', 1, 'x', 1, 'x', 1};
                      // Column 80 exists and column 81 does not. The block is refused whole rather
                      // than clipped, so 80,1 stays blank; the next call does the same with row
                      // 26.
                      s.puttext(80, 1, 81, 2, cells);
                      s.puttext(1, 25, 2, 26, cells);
                  },
                  {{80, 1, ' ', 7}, {1, 25, ' ', 7}}, 1, 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Window, SettingItMovesCursorToItsTopLeftOnly) {
    Screen s;
    // A colour other than the default 7, so that a window call resetting the attribute would be
    // noticed.
    s.textcolor(3);
    write(s, "abc");
    s.window(75, 5, 80, 20);
    EXPECT_EQ(s.cursor_x(), 75);
    EXPECT_EQ(s.cursor_y(), 5);
    EXPECT_EQ(s.attribute(), 3);
    EXPECT_EQ(s.at(1, 1).ch, 'a');
}

}  // namespace
