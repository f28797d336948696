// The console's vocabulary, named once: the 16 colours of the text palette and the
// key codes getch returns. Used by the program, the console's parts and the tests.
#pragma once

namespace console {

// The classic text palette: 0-7 dark, 8-15 their bright forms. A background takes
// only the low three bits, so 15 as a background shows as light grey.
enum Colour : int {
    kBlack = 0,
    kBlue = 1,
    kGreen = 2,
    kCyan = 3,
    kRed = 4,
    kMagenta = 5,
    kBrown = 6,
    kLightGrey = 7,
    kDarkGrey = 8,
    kLightBlue = 9,
    kLightGreen = 10,
    kLightCyan = 11,
    kLightRed = 12,
    kLightMagenta = 13,
    kYellow = 14,
    kWhite = 15,
};

// Each colour's name, for the screens kept as text and the question sources.
inline constexpr const char* kColourNames[16] = {
    "black",    "blue",      "green",      "cyan",      "red",      "magenta",      "brown",  "lightgrey",
    "darkgrey", "lightblue", "lightgreen", "lightcyan", "lightred", "lightmagenta", "yellow", "white",
};

// An attribute byte: text colour in bits 0-3, background in bits 4-6.
constexpr int attribute(Colour background, Colour text) { return (background & 7) << 4 | text; }

// How each colour looks on the classic console, as 0xRRGGBB, for pictures of a screen.
constexpr unsigned rgb(int colour) {
    constexpr unsigned kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    return kPalette[colour & 15];
}

namespace key {
// Codes getch returns for plain keys.
inline constexpr int kCtrlC = 3;
inline constexpr int kBackspace = 8;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
// Announces an extended key: the next getch returns its second code, one of these.
inline constexpr int kExtended = 0;
inline constexpr int kF1 = 59, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                     kPgDn = 81, kInsert = 82, kDelete = 83;
// A key event inside the console: a plain code 0-255, or kEvent plus a second code.
inline constexpr int kEvent = 0x100;
}  // namespace key

}  // namespace console
