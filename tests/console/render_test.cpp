// The renderer: what reaches the terminal is the model, in few bytes, and data bytes
// never arrive as control codes.
#include "render.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "cp866.h"
#include "terminfo.h"

namespace {

using console::Capabilities;
using console::Renderer;
using console::Screen;

// A terminal whose control strings are bracketed by \x01 ... \x02, so that a small
// interpreter can replay what the renderer sent.
std::string token(const std::string& name, int a = -1, int b = -1) {
    std::string t = "\x01" + name;
    if (a >= 0) t += " " + std::to_string(a);
    if (b >= 0) t += " " + std::to_string(b);
    return t + "\x02";
}

Capabilities bracketed_caps(int colors) {
    Capabilities caps;
    caps.cup = [](int r, int c) { return token("cup", r, c); };
    caps.hpa = [](int c) { return token("hpa", c); };
    caps.cuf = [](int n) { return token("cuf", n); };
    caps.setaf = [](int n) { return token("fg", n); };
    caps.setab = [](int n) { return token("bg", n); };
    caps.cr = token("cr");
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
    return caps;
}

struct Shown {
    std::string glyph = "?";
    Renderer::Pen pen;
    friend bool operator==(const Shown&, const Shown&) = default;
};

class ReplayTerminal {
public:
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
            ASSERT_LT(col, 80);
            cells[row][col] = {bytes.substr(i, used), pen};
            ++col;
            i += used;
        }
    }
    Shown cells[25][80];
    int row = 0, col = 0;
    Renderer::Pen pen;
    int bells = 0;

private:
    void control(const std::string& t) {
        int a = -1, b = -1;
        char name[16] = {};
        std::sscanf(t.c_str(), "%15s %d %d", name, &a, &b);
        const std::string n = name;
        if (n == "cup") row = a, col = b;
        else if (n == "hpa") col = a;
        else if (n == "cuf") col += a;
        else if (n == "fg") pen.fg = a;
        else if (n == "bg") pen.bg = a;
        else if (n == "cr") col = 0;
        else if (n == "cub1") --col;
        else if (n == "cud1") ++row;
        else if (n == "cuu1") --row;
        else if (n == "clear") {
            for (auto& r : cells)
                for (auto& c : r) c = {" ", pen};
            row = col = 0;
        } else if (n == "sgr0") pen = {};
        else if (n == "bold") pen.bold = true;
        else if (n == "rev") pen.reverse = true;
        else if (n == "bel") ++bells;
        else FAIL() << "unknown control " << t;
    }
};

void expect_shows(const ReplayTerminal& term, const Renderer& renderer, const Screen& screen) {
    const console::GlyphTable glyphs = console::utf8_glyphs();
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            const console::Cell cell = screen.at(x, y);
            const Shown want{glyphs[cell.ch], renderer.pen_of(cell.attr)};
            ASSERT_EQ(term.cells[y - 1][x - 1], want) << "cell " << x << "," << y;
        }
    EXPECT_EQ(term.col, screen.cursor_x() - 1);
    EXPECT_EQ(term.row, screen.cursor_y() - 1);
}

std::string frame(Renderer& renderer, const Screen& screen) {
    std::string out;
    renderer.frame(screen, out);
    return out;
}

TEST(Renderer, TerminalShowsTheModelAfterRandomChanges) {
    std::mt19937 random(866);
    for (const int colors : {256, 8, 0}) {
        Renderer renderer(bracketed_caps(colors), console::utf8_glyphs(), colors > 0);
        ReplayTerminal term;
        Screen screen;
        for (int step = 0; step < 300; ++step) {
            const int x = 1 + static_cast<int>(random() % 80), y = 1 + static_cast<int>(random() % 25);
            screen.window(x, y, x + static_cast<int>(random() % (81 - x)), y + static_cast<int>(random() % (26 - y)));
            screen.textcolor(static_cast<int>(random() % 16));
            screen.textbackground(static_cast<int>(random() % 8));
            for (int n = static_cast<int>(random() % 40); n > 0; --n) screen.put(static_cast<std::uint8_t>(random() % 256));
            if (step % 50 == 0) renderer.invalidate();
            term.apply(frame(renderer, screen));
            ASSERT_NO_FATAL_FAILURE(expect_shows(term, renderer, screen)) << "step " << step << " colours " << colors;
        }
        EXPECT_EQ(static_cast<unsigned>(term.bells) > 0, screen.bells() > 0);
    }
}

TEST(Renderer, UnchangedScreenSendsNothing) {
    Renderer renderer(bracketed_caps(256), console::utf8_glyphs(), true);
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
    EXPECT_EQ(term.cells[0][0x18].glyph, "↑");
    EXPECT_EQ(term.cells[0][0x1B].glyph, "←");
    EXPECT_EQ(term.cells[2][0x1B].glyph, "Ы");  // 0x9B: a letter here, not an 8-bit CSI
}

// The screen as the test leaves it before a marker move: the answer panel with A lit.
Screen answer_panel_with_marker() {
    Screen screen;
    screen.window(1, 21, 80, 25);
    screen.textbackground(7);
    screen.textcolor(0);
    screen.clrscr();
    for (const char* row : {"A:\n\r", "B:\n\r", "C:\n\r", "D:\n\r", "E:"})
        for (const char* c = row; *c; ++c) screen.put(static_cast<std::uint8_t>(*c));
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

class RealTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(RealTerminal, MarkerMoveIsAFewBytes) {
    console::TerminalDescription description;
    std::string error;
    ASSERT_TRUE(console::describe_terminal(GetParam(), description, error)) << error;
    Renderer renderer(description.caps, console::utf8_glyphs(), true);
    Screen screen = answer_panel_with_marker();
    frame(renderer, screen);
    move_marker_down(screen, 'A');
    const std::string bytes = frame(renderer, screen);
    EXPECT_LE(bytes.size(), 30u) << "sent: " << bytes;
    EXPECT_NE(bytes.find('A'), std::string::npos);
    EXPECT_NE(bytes.find('B'), std::string::npos);
    EXPECT_EQ(bytes.find(':'), std::string::npos) << "an unchanged cell was sent again";
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminal, ::testing::Values("xterm-256color", "tmux-256color", "linux"),
                         [](const auto& test) {
                             std::string name = test.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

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

}  // namespace
