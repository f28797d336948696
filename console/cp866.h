// Code page 866: the byte of a screen cell and the Unicode glyph it is shown as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp866 {

// The glyph shown for a cell byte: the code page's graphic glyphs for the control
// codes 1-31 and 127, a blank for 0.
char32_t glyph(std::uint8_t byte);

// The byte whose glyph is `cp`, or -1 if none is. Space maps to 0x20, not to 0.
int byte_of(char32_t cp);

// Appends the UTF-8 form of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

// Code page 866 bytes as UTF-8, each as the glyph the screen shows for it.
std::string to_utf8(std::string_view bytes);

// UTF-8 text as code page 866 bytes, each character as the byte whose glyph it is; '?'
// for a character the code page lacks.
std::string from_utf8(std::string_view text);

// Decodes one UTF-8 sequence from the front of `s` (length `n`); returns the number
// of bytes it takes (0 if `s` holds an incomplete sequence, 1 for a stray byte,
// which yields U+FFFD).
std::size_t decode_utf8(const char* s, std::size_t n, char32_t& cp);

}  // namespace cp866
