// The renderer: what reaches the terminal is the model, in few bytes, and data bytes
// never arrive as control codes. Checked with a small interpreter of bracketed control
// strings and, where libvterm is installed, with a real terminal emulator fed the
// expanded strings of real terminal descriptions.
#include "render.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "cp866.h"
#include "terminfo.h"

#ifdef CSTEST_HAVE_VTERM
#include "program.h"
#include "vterm_screen.h"
#endif

namespace {

using console::Capabilities;
using console::Renderer;
using console::Screen;

// ---- What a terminal shows ---------------------------------------------------------

// A cell as the eye sees it: a blank shows only its background, which in reverse
// video is the text colour.
struct Seen {
    std::string glyph;
    Renderer::Pen pen;
    friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(std::string glyph, Renderer::Pen pen) {
    if (glyph == " ") pen = pen.reverse ? Renderer::Pen{pen.fg, -1, pen.bold, true} : Renderer::Pen{-1, pen.bg, false, false};
    return {std::move(glyph), pen};
}

void PrintTo(const Seen& s, std::ostream* os) {
    *os << '"' << s.glyph << "\" fg " << s.pen.fg << " bg " << s.pen.bg << (s.pen.bold ? " bold" : "")
        << (s.pen.reverse ? " reverse" : "");
}

// Every cell the terminal shows looks like the model's, and the cursor is the model's.
template <class Terminal>
void expect_shows(const Terminal& term, const Renderer& renderer, const Screen& screen) {
    static const console::GlyphTable glyphs = console::utf8_glyphs();
    for (int y = 1; y <= console::kRows; ++y)
        for (int x = 1; x <= console::kColumns; ++x) {
            const console::Cell cell = screen.at(x, y);
            ASSERT_EQ(term.at(y - 1, x - 1), seen(glyphs[cell.ch], renderer.pen_of(cell.attr))) << "cell " << x << "," << y;
        }
    EXPECT_EQ(term.cursor_col(), screen.cursor_x() - 1);
    EXPECT_EQ(term.cursor_row(), screen.cursor_y() - 1);
}

std::string frame(Renderer& renderer, const Screen& screen) {
    std::string out;
    renderer.present(screen, out);
    return out;
}

// ---- A terminal of bracketed control strings ----------------------------------------

// Its control strings are bracketed by \x01 ... \x02, so that a small interpreter can
// replay what the renderer sent.
std::string token(const std::string& name, int a = -1, int b = -1) {
    std::string t = "\x01";
    t += name;
    for (const int parameter : {a, b})
        if (parameter >= 0) {
            t += ' ';
            t += std::to_string(parameter);
        }
    t += '\x02';
    return t;
}

// What a terminal offers beyond moving, colouring and clearing.
struct Offers {
    bool scroll_region = false;  // csr, ind, ri
    bool erase_in_background = false;  // bce
    bool erase_characters = false;  // ech
    bool insert_delete_lines = false;  // il1, dl1
};

Capabilities bracketed_caps(int colors, Offers offers = {}) {
    Capabilities caps;
    caps.cup = [](int r, int c) { return token("cup", r, c); };
    caps.hpa = [](int c) { return token("hpa", c); };
    caps.setaf = [](int n) { return token("fg", n); };
    caps.setab = [](int n) { return token("bg", n); };
    caps.cr = token("cr");
    caps.cuf1 = token("cuf1");
    caps.cub1 = token("cub1");
    caps.cud1 = token("cud1");
    caps.cuu1 = token("cuu1");
    caps.clear = token("clear");
    caps.sgr0 = token("sgr0");
    caps.bold = token("bold");
    caps.rev = token("rev");
    caps.bel = token("bel");
    caps.colors = colors;
    caps.wrap_glitch = true;
    if (offers.scroll_region) {
        caps.csr = [](int top, int bottom) { return token("csr", top, bottom); };
        caps.ind = token("ind");
        caps.ri = token("ri");
    }
    if (offers.erase_characters) caps.ech = [](int n) { return token("ech", n); };
    if (offers.insert_delete_lines) {
        caps.il1 = token("il1");
        caps.dl1 = token("dl1");
    }
    caps.background_erase = offers.erase_in_background;
    return caps;
}

class ReplayTerminal {
public:
    explicit ReplayTerminal(bool erase_in_background = false, int columns = 80, int rows = 25)
        : bce_(erase_in_background), columns_(columns), rows_(rows), bottom_(rows - 1) {}

    void apply(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            if (bytes[i] == '\x01') {
                const std::size_t end = bytes.find('\x02', i);
                control(bytes.substr(i + 1, end - i - 1));
                i = end + 1;
                continue;
            }
            char32_t cp = 0;
            const std::size_t used = cp866::decode_utf8(bytes.data() + i, bytes.size() - i, cp);
            ASSERT_GT(used, 0u);
            ASSERT_GE(static_cast<unsigned char>(bytes[i]), 0x20) << "control byte in glyph output";
            ASSERT_NE(bytes[i], '\x7f');
            ASSERT_LT(col_, columns_);
            ASSERT_FALSE(wraps_at_once && col_ == columns_ - 1 && row_ == rows_ - 1)
                << "the bottom-right cell was written: the whole screen scrolled";
            cells_[row_][col_] = {bytes.substr(i, used), pen_};
            ++col_;
            if (wraps_at_once && col_ == columns_) col_ = 0, ++row_;
            i += used;
        }
    }
    Seen at(int row, int col) const { return seen(cells_[row][col].glyph, cells_[row][col].pen); }
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    bool region_is_whole_screen() const { return top_ == 0 && bottom_ == rows_ - 1; }
    int bells = 0, scrolls = 0, erases = 0;
    bool wraps_at_once = false;  // am without xenl: a glyph in the last column moves the cursor on

private:
    struct Cell {
        std::string glyph = "?";
        Renderer::Pen pen;
    };
    // What an erase leaves: blanks in the current background with bce, in the
    // default colours without.
    Cell erased() const { return {" ", bce_ ? pen_ : Renderer::Pen{}}; }

    // Rows top..bottom move by one, up or down, and the row uncovered is erased.
    void scroll(int top, int bottom, bool up) {
        if (up) {
            for (int r = top; r < bottom; ++r) std::copy(cells_[r + 1], cells_[r + 1] + kMost, cells_[r]);
        } else {
            for (int r = bottom; r > top; --r) std::copy(cells_[r - 1], cells_[r - 1] + kMost, cells_[r]);
        }
        std::fill(cells_[up ? bottom : top], cells_[up ? bottom : top] + kMost, erased());
        ++scrolls;
    }

    void control(const std::string& t) {
        int a = -1, b = -1;
        char name[16] = {};
        std::sscanf(t.c_str(), "%15s %d %d", name, &a, &b);
        const std::string n = name;
        if (n == "cup") row_ = a, col_ = b;
        else if (n == "hpa") col_ = a;
        else if (n == "cuf1") ++col_;
        else if (n == "fg") pen_.fg = a;
        else if (n == "bg") pen_.bg = a;
        else if (n == "cr") col_ = 0;
        else if (n == "cub1") --col_;
        else if (n == "cud1") ++row_;
        else if (n == "cuu1") --row_;
        else if (n == "clear") {
            for (auto& r : cells_) std::fill(r, r + kMost, erased());
            row_ = col_ = 0;
        } else if (n == "sgr0") pen_ = {};
        else if (n == "bold") pen_.bold = true;
        else if (n == "rev") pen_.reverse = true;
        else if (n == "bel") ++bells;
        else if (n == "csr") {
            ASSERT_LE(0, a);
            ASSERT_LT(a, b);
            ASSERT_LT(b, rows_);
            top_ = a, bottom_ = b;
            row_ = col_ = 0;  // as most terminals do
        } else if (n == "ind") {
            if (row_ == bottom_) scroll(top_, bottom_, true);
            else ++row_;
        } else if (n == "ri") {
            if (row_ == top_) scroll(top_, bottom_, false);
            else --row_;
        } else if (n == "dl1") {
            scroll(row_, bottom_, true);
            col_ = 0;  // as some terminals do
        } else if (n == "il1") {
            scroll(row_, bottom_, false);
            col_ = 0;
        } else if (n == "ech") {
            ASSERT_LE(col_ + a, columns_);
            std::fill(cells_[row_] + col_, cells_[row_] + col_ + a, erased());
            ++erases;
        } else FAIL() << "unknown control " << t;
        ASSERT_TRUE(row_ >= 0 && row_ < rows_ && col_ >= 0 && col_ <= columns_) << "cursor off the screen after " << t;
    }

    static constexpr int kMost = 100;  // columns and rows at most
    bool bce_;
    int columns_, rows_;
    Cell cells_[kMost][kMost];
    int row_ = 0, col_ = 0, top_ = 0, bottom_;
    Renderer::Pen pen_;
};

// ---- Screens that change as the program's do ----------------------------------------

void write(Screen& screen, const std::string& bytes) {
    for (const char c : bytes) screen.put(static_cast<std::uint8_t>(c));
}

// Random writes in random windows and colours, and text windows scrolled by a line
// either way, the program's PgDn and PgUp.
class ScreenChurn {
public:
    explicit ScreenChurn(unsigned seed) : random_(seed) {}

    void step(Screen& screen) {
        switch (pick(4)) {
        case 0: scatter(screen); break;
        case 1: fill_text_window(screen); break;
        default: scroll_text_window(screen, pick(2) == 0); break;
        }
    }

private:
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

    void colours(Screen& screen) {
        screen.textcolor(pick(16));
        screen.textbackground(pick(8));
    }

    void scatter(Screen& screen) {
        const int x = 1 + pick(80), y = 1 + pick(25);
        screen.window(x, y, x + pick(81 - x), y + pick(26 - y));
        colours(screen);
        for (int n = pick(40); n > 0; --n) screen.put(static_cast<std::uint8_t>(random_() % 256));
    }

    // A text window as wide as the question window or wider, rows 1..20 at most.
    void text_window(Screen& screen) {
        right_ = 74 + pick(7);
        top_ = 1 + pick(3);
        bottom_ = top_ + 5 + pick(18 - top_);
        screen.window(1, top_, right_, bottom_);
    }

    std::string text_line() {
        std::string line(static_cast<std::size_t>(pick(right_ + 1)), ' ');
        for (char& c : line)
            if (pick(4) != 0) c = static_cast<char>('!' + pick(94));
        return line;
    }

    void fill_text_window(Screen& screen) {
        text_window(screen);
        colours(screen);
        screen.clrscr();
        for (int row = 1; row <= bottom_ - top_ + 1; ++row) {
            screen.gotoxy(1, row);
            write(screen, text_line().substr(0, static_cast<std::size_t>(right_ - 1)));
        }
    }

    // Up: a line feed on the window's last row. Down: the rows copied one lower and a
    // new first row.
    void scroll_text_window(Screen& screen, bool up) {
        if (right_ == 0) {
            fill_text_window(screen);
            return;
        }
        screen.window(1, top_, right_, bottom_);
        if (up) {
            screen.gotoxy(1, bottom_ - top_ + 1);
            screen.put('\n');
            write(screen, text_line().substr(0, static_cast<std::size_t>(right_ - 1)));
            return;
        }
        std::vector<std::uint8_t> rows;
        for (int y = top_; y < bottom_; ++y)
            for (int x = 1; x <= right_; ++x) {
                rows.push_back(screen.at(x, y).ch);
                rows.push_back(screen.at(x, y).attr);
            }
        screen.puttext(1, top_ + 1, right_, bottom_, rows.data());
        screen.gotoxy(1, 1);
        screen.clreol();
        write(screen, text_line().substr(0, static_cast<std::size_t>(right_ - 1)));
    }

    std::mt19937 random_;
    int right_ = 0, top_ = 0, bottom_ = 0;
};

// ---- The renderer on the replayed terminal ------------------------------------------

struct Variant {
    const char* name;
    int colors;
    Offers offers;
    bool erases_in_background;  // what the terminal does, whatever its description says
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class Replayed : public ::testing::TestWithParam<Variant> {};

TEST_P(Replayed, TerminalShowsTheModelAfterRandomChanges) {
    const Variant& variant = GetParam();
    Renderer renderer(bracketed_caps(variant.colors, variant.offers), console::utf8_glyphs(), variant.colors > 0);
    ReplayTerminal term(variant.erases_in_background);
    Screen screen;
    ScreenChurn churn(866);
    for (int step = 0; step < 600; ++step) {
        churn.step(screen);
        if (step % 150 == 0) renderer.invalidate();
        ASSERT_NO_FATAL_FAILURE(term.apply(frame(renderer, screen))) << "step " << step;
        ASSERT_NO_FATAL_FAILURE(expect_shows(term, renderer, screen)) << "step " << step;
        ASSERT_TRUE(term.region_is_whole_screen()) << "the scroll region was left set, step " << step;
    }
    EXPECT_EQ(term.scrolls > 0, variant.offers.scroll_region || variant.offers.insert_delete_lines)
        << "scrolls: " << term.scrolls;
    EXPECT_EQ(term.erases > 0, variant.offers.erase_characters && variant.offers.erase_in_background)
        << "erases: " << term.erases;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Replayed,
    ::testing::Values(Variant{"colours256", 256, {}, false}, Variant{"colours8", 8, {}, false},
                      Variant{"monochrome", 0, {}, false}, Variant{"scroll_bce_ech", 256, {true, true, true}, true},
                      Variant{"scroll_without_bce", 256, {true, false, true}, false},
                      Variant{"colours8_scroll_bce", 8, {true, true, false}, true},
                      Variant{"insert_delete_lines_bce", 256, {false, true, true, true}, true},
                      Variant{"insert_delete_lines_without_bce", 8, {false, false, false, true}, false},
                      Variant{"monochrome_scroll_bce_ech", 0, {true, true, true}, true},
                      // Described without bce, erasing in the background all the same, as tmux does.
                      Variant{"monochrome_scroll_bce_undescribed", 0, {true, false, false}, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Renderer, UnchangedScreenSendsNothing) {
    Renderer renderer(bracketed_caps(256, {true, true, true}), console::utf8_glyphs(), true);
    Screen screen;
    screen.put('a');
    frame(renderer, screen);
    EXPECT_EQ(frame(renderer, screen), "");
}

TEST(Renderer, EveryByteShowsAsItsGlyphNeverAsControl) {
    Renderer renderer(bracketed_caps(256), console::utf8_glyphs(), true);
    ReplayTerminal term;
    Screen screen;
    std::uint8_t cells[2 * 256];
    for (int b = 0; b < 256; ++b) {
        cells[2 * b] = static_cast<std::uint8_t>(b);
        cells[2 * b + 1] = 0x1E;
    }
    screen.puttext(1, 1, 64, 4, cells);
    term.apply(frame(renderer, screen));
    expect_shows(term, renderer, screen);
    EXPECT_EQ(term.at(0, 0x18).glyph, "↑");
    EXPECT_EQ(term.at(0, 0x1B).glyph, "←");
    EXPECT_EQ(term.at(2, 0x1B).glyph, "Ы");  // 0x9B: a letter here, not an 8-bit CSI
}

// A blank's text colour does not show: blanks that differ only in it are not sent again.
TEST(Renderer, BlanksDifferingOnlyInTextColourAreLeftAlone) {
    Renderer renderer(bracketed_caps(256), console::utf8_glyphs(), true);
    Screen screen;
    screen.textbackground(1);
    screen.textcolor(14);
    screen.clrscr();
    frame(renderer, screen);
    screen.textcolor(7);
    screen.clrscr();
    EXPECT_EQ(frame(renderer, screen), "");
}

// On a terminal larger than the model the cells beyond it stay blank in the default
// colours, whatever is cleared, erased or scrolled, with a scroll region or by
// deleting and inserting lines.
TEST(Renderer, LargerTerminalKeepsDefaultColoursBeyondTheModel) {
    for (const Offers offers : {Offers{true, true, true, false}, Offers{false, true, true, true}}) {
        SCOPED_TRACE(offers.scroll_region ? "scroll region" : "lines deleted and inserted");
        Renderer renderer(bracketed_caps(256, offers), console::utf8_glyphs(), true);
        renderer.resize(100, 30);
        ReplayTerminal term(true, 100, 30);
        Screen screen;
        ScreenChurn churn(7);
        for (int step = 0; step < 300; ++step) {
            churn.step(screen);
            ASSERT_NO_FATAL_FAILURE(term.apply(frame(renderer, screen))) << "step " << step;
            ASSERT_NO_FATAL_FAILURE(expect_shows(term, renderer, screen)) << "step " << step;
            ASSERT_TRUE(term.region_is_whole_screen()) << "step " << step;
            for (int row = 0; row < 30; ++row)
                for (int col = row < console::kRows ? console::kColumns : 0; col < 100; ++col)
                    ASSERT_EQ(term.at(row, col), seen(" ", {})) << "cell " << col + 1 << "," << row + 1 << ", step " << step;
        }
        EXPECT_GT(term.scrolls, 0);
        EXPECT_GT(term.erases, 0);
    }
}

// A terminal that wraps as soon as its last column is written (am without xenl) would
// scroll the whole screen for its bottom-right cell: that one cell is never written,
// the others are.
TEST(Renderer, BottomRightCellIsLeftAloneWhereWritingItWouldScroll) {
    Capabilities caps = bracketed_caps(256);
    caps.wrap_glitch = false;
    Renderer renderer(caps, console::utf8_glyphs(), true);
    ReplayTerminal term;
    term.wraps_at_once = true;
    Screen screen;
    const std::vector<std::uint8_t> letters(2 * console::kColumns * console::kRows, 0x1E);  // ▲ on blue
    screen.puttext(1, 1, console::kColumns, console::kRows, letters.data());
    for (const int row : {console::kRows, 3}) {  // the whole screen, then a row above the last
        screen.gotoxy(1, row);
        screen.write("changed");
        ASSERT_NO_FATAL_FAILURE(term.apply(frame(renderer, screen))) << "row " << row;
        static const console::GlyphTable glyphs = console::utf8_glyphs();
        for (int y = 1; y <= console::kRows; ++y)
            for (int x = 1; x <= console::kColumns; ++x) {
                const console::Cell cell = screen.at(x, y);
                if (x < console::kColumns || y < console::kRows) {
                    ASSERT_EQ(term.at(y - 1, x - 1), seen(glyphs[cell.ch], renderer.pen_of(cell.attr))) << x << "," << y;
                }
            }
    }
}

// ---- Byte counts on real terminal descriptions --------------------------------------

// The screen as the test leaves it before a marker move: the answer panel with A lit.
Screen answer_panel_with_marker() {
    Screen screen;
    screen.window(1, 21, 80, 25);
    screen.textbackground(7);
    screen.textcolor(0);
    screen.clrscr();
    write(screen, "A:\n\rB:\n\rC:\n\rD:\n\rE:");
    screen.textbackground(4);
    screen.textcolor(7);
    screen.gotoxy(1, 1);
    screen.put('A');
    return screen;
}

void move_marker_down(Screen& screen, char from) {
    screen.window(1, 21, 80, 25);
    screen.textbackground(7);
    screen.textcolor(0);
    screen.gotoxy(1, from - 'A' + 1);
    screen.put(static_cast<std::uint8_t>(from));
    screen.textbackground(4);
    screen.textcolor(7);
    screen.gotoxy(1, from - 'A' + 2);
    screen.put(static_cast<std::uint8_t>(from + 1));
}

// A question page: dense text in the question window (columns 1-74), a side panel of
// labels in another colour beside it; `first` is the text line shown on top.
void question_page(Screen& screen, int first) {
    screen.window(1, 1, 74, 20);
    screen.textbackground(1);
    screen.textcolor(14);
    screen.clrscr();
    for (int row = 1; row <= 19; ++row) {
        screen.gotoxy(6, row);
        std::string line = "line " + std::to_string(first + row) + ":";
        for (int i = 0; line.size() < 68; ++i) line += static_cast<char>('a' + (first + row + i) % 26);
        write(screen, line);
    }
    screen.window(75, 1, 80, 20);
    screen.textbackground(5);
    screen.textcolor(0);
    screen.clrscr();
    for (int row = 1; row <= 20; row += 2) {
        screen.gotoxy(2, row);
        write(screen, "Key" + std::to_string(row));
    }
    screen.window(1, 1, 80, 25);
    screen.gotoxy(1, 1);
}

console::TerminalDescription description_of(const char* term) {
    console::TerminalDescription description;
    std::string error;
    EXPECT_TRUE(console::describe_terminal(term, description, error)) << error;
    return description;
}

// The bytes of the frame that turns `before` into `after`.
std::string change(const Capabilities& caps, const Screen& before, const Screen& after) {
    Renderer renderer(caps, console::utf8_glyphs(), true);
    frame(renderer, before);
    return frame(renderer, after);
}

class RealTerminal : public ::testing::TestWithParam<const char*> {};

// Only the two changed cells go out, in far fewer bytes than the panel drawn anew.
TEST_P(RealTerminal, MarkerMoveIsAFewBytes) {
    const Capabilities caps = description_of(GetParam()).caps;
    Renderer renderer(caps, console::utf8_glyphs(), true);
    Screen screen = answer_panel_with_marker();
    frame(renderer, screen);
    move_marker_down(screen, 'A');
    const std::string bytes = frame(renderer, screen);
    Renderer anew(caps, console::utf8_glyphs(), true);
    EXPECT_LT(bytes.size() * 10, frame(anew, screen).size()) << "sent: " << bytes;
    EXPECT_NE(bytes.find('A'), std::string::npos);
    EXPECT_NE(bytes.find('B'), std::string::npos);
    EXPECT_EQ(bytes.find(':'), std::string::npos) << "an unchanged cell was sent again";
}

// Text moved by a line is scrolled with the scroll region, which is set back to the
// whole screen, or where there is none by deleting and inserting a line; either costs
// far less than drawing the text again.
TEST_P(RealTerminal, TextMovedByALineIsScrolled) {
    const Capabilities caps = description_of(GetParam()).caps;
    Capabilities by_lines = caps;
    by_lines.csr = nullptr;
    Capabilities without_scrolling = by_lines;
    without_scrolling.il1.clear();
    without_scrolling.dl1.clear();
    Screen top, next;
    question_page(top, 0);
    question_page(next, 1);
    for (const auto& [before, after] : {std::pair{&top, &next}, std::pair{&next, &top}}) {
        const std::string redrawn = change(without_scrolling, *before, *after);
        const std::string scrolled = change(caps, *before, *after);
        EXPECT_LT(scrolled.size() * 3, redrawn.size()) << "scrolled " << scrolled.size() << ", redrawn " << redrawn.size();
        const std::size_t band = scrolled.find(caps.csr(0, 18));
        ASSERT_NE(band, std::string::npos) << "the text band was not scrolled";
        EXPECT_NE(scrolled.find(caps.csr(0, 24), band), std::string::npos) << "the scroll region was left set";
        if (caps.il1.empty() || caps.dl1.empty()) continue;
        const std::string moved_lines = change(by_lines, *before, *after);
        EXPECT_LT(moved_lines.size() * 3, redrawn.size()) << "by lines " << moved_lines.size() << ", redrawn " << redrawn.size();
        EXPECT_NE(moved_lines.find(caps.dl1), std::string::npos) << "no line was deleted";
        EXPECT_NE(moved_lines.find(caps.il1), std::string::npos) << "no line was inserted";
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminal, ::testing::Values("xterm-256color", "tmux-256color", "linux"),
                         [](const auto& test) {
                             std::string name = test.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// ---- Pens ----------------------------------------------------------------------------

// The colour pairs the screens use, as (background, text).
const std::vector<std::pair<int, int>> kScreenPairs = {{1, 14}, {7, 1}, {3, 1}, {5, 0}, {5, 1},
                                                       {7, 0},  {4, 7}, {7, 4}, {3, 14}};

TEST(Pens, ScreenColourPairsStayDistinctOnLimitedTerminals) {
    for (const int colors : {256, 16, 8}) {
        Renderer renderer(bracketed_caps(colors), console::utf8_glyphs(), true);
        std::set<std::tuple<int, int, bool, bool>> pens;
        for (const auto& [bg, fg] : kScreenPairs) {
            const auto pen = renderer.pen_of(static_cast<std::uint8_t>(bg << 4 | fg));
            pens.insert({pen.fg, pen.bg, pen.bold, pen.reverse});
        }
        EXPECT_EQ(pens.size(), kScreenPairs.size()) << colors << " colours";
    }
}

TEST(Pens, BrightTextIsBrightAndBackgroundUsesLowBits) {
    Renderer sixteen(bracketed_caps(256), console::utf8_glyphs(), true);
    Renderer eight(bracketed_caps(8), console::utf8_glyphs(), true);
    EXPECT_EQ(sixteen.pen_of(0x1E), (Renderer::Pen{11, 4, false, false}));  // yellow on blue
    EXPECT_EQ(eight.pen_of(0x1E), (Renderer::Pen{3, 4, true, false}));
    EXPECT_EQ(sixteen.pen_of(0xF4).bg, 7);  // background 15 shows light grey
}

TEST(Pens, WithoutColourMarkerAndAreasDiffer) {
    for (const bool no_color_asked : {true, false}) {
        Renderer renderer(bracketed_caps(no_color_asked ? 256 : 0), console::utf8_glyphs(), !no_color_asked);
        const auto panel = renderer.pen_of(0x70), marker = renderer.pen_of(0x47), question = renderer.pen_of(0x1E);
        EXPECT_NE(panel, marker);
        EXPECT_NE(panel, question);
        EXPECT_TRUE(question.bold);
        EXPECT_EQ(panel.fg, -1);
    }
}

// Colour changes that follow each other go out as one sequence where the terminal's
// strings allow it.
TEST(Pens, ColourChangesJoinIntoOneSequence) {
    const Capabilities caps = description_of("xterm-256color").caps;
    Screen before, after;
    after.textbackground(7);
    after.textcolor(1);
    after.put('x');
    const std::string bytes = change(caps, before, after);
    EXPECT_NE(bytes.find("\x1b[34;47mx"), std::string::npos) << bytes;
}

// ---- A real terminal emulator ---------------------------------------------------------

#ifdef CSTEST_HAVE_VTERM

// The emulator's screen with the cells as the eye sees them.
class EmulatedTerminal {
public:
    void apply(const std::string& bytes) { emulator_.write(bytes); }
    Seen at(int row, int col) const {
        const testing_support::VtermScreen::Cell cell = emulator_.at(row, col);
        return seen(cell.glyph, Renderer::Pen{cell.fg, cell.bg, cell.bold, cell.reverse});
    }
    int cursor_row() const { return emulator_.cursor_row(); }
    int cursor_col() const { return emulator_.cursor_col(); }

private:
    testing_support::VtermScreen emulator_;
};

struct EmulatedCase {
    const char* term;
    bool scroll_region = true;  // false: the description's csr left out, so that lines are deleted and inserted
};

void PrintTo(const EmulatedCase& c, std::ostream* os) { *os << c.term << (c.scroll_region ? "" : " without csr"); }

class Emulated : public ::testing::TestWithParam<EmulatedCase> {};

Capabilities caps_for(const EmulatedCase& c) {
    Capabilities caps = description_of(c.term).caps;
    if (!c.scroll_region) caps.csr = nullptr;
    return caps;
}

TEST_P(Emulated, RandomScreensShowExactly) {
    EmulatedTerminal term;
    Renderer renderer(caps_for(GetParam()), console::utf8_glyphs(), true);
    Screen screen;
    ScreenChurn churn(1981);
    for (int step = 0; step < 800; ++step) {
        churn.step(screen);
        if (step % 200 == 0) renderer.invalidate();
        term.apply(frame(renderer, screen));
        ASSERT_NO_FATAL_FAILURE(expect_shows(term, renderer, screen)) << "step " << step;
    }
}

// Long random key scripts, mostly paging and marker moves, through the whole test.
std::string random_keys(unsigned seed, int count) {
    static const char* const kKeys[] = {"PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "PgUp", "PgUp", "PgUp",
                                        "PgUp", "Down", "Down", "Down", "Up",   "Up",   "Up",   "Enter"};
    std::mt19937 random(seed);
    std::string keys;
    for (int i = 0; i < count; ++i) keys += std::string(kKeys[random() % std::size(kKeys)]) + " ";
    return keys;
}

using testing_support::screen_of;

TEST_P(Emulated, ProgramScreensShowExactly) {
    const testing_support::Files files = testing_support::data_files_in(CSTEST_MATERIAL);
    const Capabilities caps = caps_for(GetParam());
    // What only a scroll sends: the region set back to the whole screen, or a deleted line.
    const std::string scroll_mark = caps.csr ? caps.csr(0, console::kRows - 1) : caps.dl1;
    for (const unsigned seed : {1u, 2u}) {
        const testing_support::Run run = testing_support::run_program(files, random_keys(seed, 1500));
        ASSERT_GT(run.frames.size(), 1000u) << run.errors;
        EmulatedTerminal term;
        Renderer renderer(caps, console::utf8_glyphs(), true);
        int frames_scrolled = 0;
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            const Screen screen = screen_of(run.frames[i]);
            const std::string bytes = frame(renderer, screen);
            frames_scrolled += bytes.find(scroll_mark) != std::string::npos;
            term.apply(bytes);
            ASSERT_NO_FATAL_FAILURE(expect_shows(term, renderer, screen)) << "seed " << seed << ", frame " << i;
        }
        EXPECT_GT(frames_scrolled, 0) << "no page was scrolled";
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, Emulated,
                         ::testing::Values(EmulatedCase{"xterm-256color"}, EmulatedCase{"xterm-256color", false},
                                           EmulatedCase{"tmux-256color"}, EmulatedCase{"linux"},
                                           EmulatedCase{"screen-256color"}, EmulatedCase{"vt100"}),
                         [](const auto& test) {
                             std::string name = test.param.term;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return test.param.scroll_region ? name : name + "_without_csr";
                         });

#else

TEST(Emulated, NeedsLibvterm) { GTEST_SKIP() << "libvterm is not installed (Debian: libvterm-dev): not checked"; }

#endif

}  // namespace
