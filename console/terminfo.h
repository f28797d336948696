// What the terminal's description (terminfo) says about drawing on it and its keys,
// and how the user's character set encodes the cells' glyphs.
#pragma once

#include <string>

#include "keys.h"
#include "render.h"

namespace console {

struct TerminalDescription {
    Capabilities caps;
    KeyDecoder::Table keys;
    std::string keypad_on, keypad_off, show_cursor;
    // For a view that hands the screen back as it found it (the examiner's live view):
    // the terminal's alternate screen and back, and the cursor hidden; empty where the
    // terminal lacks them.
    std::string alternate_on, alternate_off, hide_cursor;
};

// Loads the description of terminal type `name`. False, with `error` set, if the type
// is unknown or cannot place the cursor.
bool describe_terminal(const char* name, TerminalDescription& out, std::string& error);

// The cell glyphs encoded in character set `codeset` (an iconv name). A glyph the set
// lacks gets a visible stand-in of its kind: box drawing becomes - | +, blocks #,
// anything else ?.
GlyphTable glyphs_for_charset(const std::string& codeset);

// UTF-8 text as a terminal of `glyphs` shows it: each character as the glyph of its code
// page byte, one the code page lacks (or a control character) as the glyph of '?'.
std::string in_glyphs(const std::string& text, const GlyphTable& glyphs);

}  // namespace console
