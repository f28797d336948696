// The terminal's description as the console uses it: strings that can be sent as they
// are, and the cells' glyphs in the user's character set.
#include "terminfo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

using console::describe_terminal;
using console::glyphs_for_charset;
using console::TerminalDescription;

// vt100 asks for padding in nearly every string; none of it may reach the terminal.
TEST(TerminalDescription, LeavesPaddingOut) {
    TerminalDescription vt100;
    std::string error;
    ASSERT_TRUE(describe_terminal("vt100", vt100, error)) << error;
    EXPECT_EQ(vt100.caps.cup(3, 4), "\x1b[4;5H");
    EXPECT_EQ(vt100.caps.clear, "\x1b[H\x1b[J");
    EXPECT_EQ(vt100.caps.bold, "\x1b[1m");
    for (const std::string& s : {vt100.caps.sgr0, vt100.caps.rev, vt100.caps.cuf1, vt100.caps.cuu1, vt100.keypad_on})
        EXPECT_EQ(s.find("$<"), std::string::npos) << s;
}

TEST(TerminalDescription, RefusesUnknownTypesAndTypesWithoutCursorMotion) {
    for (const char* name : {"no-such-terminal", "dumb"}) {
        TerminalDescription description;
        std::string error;
        EXPECT_FALSE(describe_terminal(name, description, error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

struct GlyphCase {
    const char* charset;
    unsigned char cell;
    std::string shown;
};

const GlyphCase kGlyphs[] = {
    {"UTF-8", 0x80, "А"},          {"UTF-8", 0xC4, "─"},      {"UTF-8", 0x18, "↑"},
    {"KOI8-R", 0x80, "\xe1"},      {"KOI8-R", 0xEF, "\xd1"},  {"KOI8-R", 0xC4, "\x80"},  // А, я, ─
    {"KOI8-R", 0x01, "?"},         {"ISO-8859-1", 0x80, "?"}, {"ISO-8859-1", 0xC4, "-"},
    {"ISO-8859-1", 0xBA, "|"},     {"ISO-8859-1", 0xC5, "+"}, {"ISO-8859-1", 0xDB, "#"},
    {"ISO-8859-1", 0x15, "\xa7"},  {"ISO-8859-1", 0x18, "^"}, {"ISO-8859-1", 0x19, "v"},  // §, ↑, ↓
    {"ISO-8859-1", 0x41, "A"},     {"no-such-charset", 0x80, "А"},
    // Wide and escape-shifted sets would send control bytes within glyphs: ASCII alone.
    {"UTF-16", 0x41, "A"},         {"UTF-16", 0x80, "?"},     {"UTF-32", 0xC4, "-"},
    {"UCS-2", 0x18, "^"},          {"ISO-2022-JP", 0x80, "?"},
};

void PrintTo(const GlyphCase& c, std::ostream* out) { *out << c.charset << " " << static_cast<int>(c.cell); }

std::string case_name(const testing::TestParamInfo<GlyphCase>& info) {
    std::string name = info.param.charset;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name + "_" + std::to_string(info.param.cell);
}

class Glyphs : public testing::TestWithParam<GlyphCase> {};

TEST_P(Glyphs, AreConvertedOrStoodInFor) {
    EXPECT_EQ(glyphs_for_charset(GetParam().charset)[GetParam().cell], GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Charsets, Glyphs, testing::ValuesIn(kGlyphs), case_name);

// Whatever the character set, no cell is drawn as nothing, and none as a byte the
// terminal could take for a control.
TEST(Glyphs, NeverVanishNorControl) {
    for (const char* charset : {"UTF-8", "KOI8-R", "ISO-8859-1", "ASCII", "CP1251", "UTF-16", "UTF-32LE", "UCS-2",
                                "ISO-2022-JP", "GB18030"}) {
        const console::GlyphTable table = glyphs_for_charset(charset);
        for (std::size_t b = 0; b < table.size(); ++b) {
            EXPECT_FALSE(table[b].empty()) << charset << " " << b;
            for (const char c : table[b])
                EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << charset << " " << b;
        }
    }
}

}  // namespace
