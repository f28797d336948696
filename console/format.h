// Formatted text as the C library's formatted output gives it, for the console's
// cprintf. The conversions a console program prints at each key (whole numbers,
// characters and strings, with the flags '-', '0', '+', ' ' and a width) are done here;
// any other format is handed to the C library whole. A key is handled with the
// machine's caches emptied while the program waited, and the library's formatter is
// large code fetched anew at every call: a number in the time box cost about 4 µs.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace console {

// As vsnprintf: at most size - 1 characters and a zero byte go to `out` (nothing
// when size is 0); returns the length the whole text has, or a negative value
// for a format the C library refuses.
int format_text(char* out, std::size_t size, const char* format, va_list args);

}  // namespace console
