// cprintf's formatting: whatever the format, the text, the length returned and the
// bytes written into a short buffer are those of the C library's vsnprintf.
#include "format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each case runs one format with fixed arguments through console::format_text and std::vsnprintf,
// for a buffer size that the test chooses. The test compares the two results as whole values,
// length and bytes together, at four sizes. The library's answer is the reference, so no expected
// text is written down. A new case needs only a name and a lambda that passes the size on to both.
struct Formatted {
    std::string buffer;  // every byte of the buffer and one guard byte after it
    int length = 0;
    friend bool operator==(const Formatted&, const Formatted&) = default;
};

void PrintTo(const Formatted& f, std::ostream* os) { *os << f.length << " \"" << f.buffer << "\""; }

using Formatter = int (*)(char*, std::size_t, const char*, va_list);

// The buffer starts out full of '#', so bytes the formatter leaves alone are compared too, and a
// write past `size` changes the last one. With size 6, "100% of 80%" gives length 11 and the bytes
// "100% ", a NUL and the untouched '#'.
Formatted run(Formatter formatter, std::size_t size, const char* format, va_list args) {
    std::vector<char> buffer(size + 1, '#');
    Formatted f;
    f.length = formatter(buffer.data(), size, format, args);
    // Copied by range and not as a C string, which would stop at the first NUL and hide what
    // follows it.
    f.buffer.assign(buffer.begin(), buffer.end());
    return f;
}

// The same format and arguments through both formatters, into a buffer of `size`.
__attribute__((format(printf, 2, 3))) std::pair<Formatted, Formatted> both(std::size_t size, const char* format, ...) {
    va_list ours, library;
    va_start(ours, format);
    // The copy is taken before either run, because a va_list that a formatter has read from cannot
    // be read again from the start.
    va_copy(library, ours);
    std::pair<Formatted, Formatted> result{run(console::format_text, size, format, ours),
                                           run(std::vsnprintf, size, format, library)};
    va_end(library);
    va_end(ours);
    return result;
}

const char* volatile kNone = nullptr;  // kept from the compiler, which would warn

// A format the compiler does not check: flags it warns about (such as '0' beside '-'),
// which the C library still defines.
const char* unchecked(const char* format) { return format; }

struct FormatCase {
    // Shown through PrintTo only; the suite has no name generator, so spaces and commas are
    // allowed here.
    const char* name;
    std::function<std::pair<Formatted, Formatted>(std::size_t)> format;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormattingText : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormattingText, GivesWhatTheLibraryGives) {
    // At 512 only the long text and the wide fields are cut. Size 6 leaves five characters and the
    // NUL, size 1 the NUL alone, and size 0 must leave the buffer untouched while the full length
    // is still returned.
    for (const std::size_t size : {512, 6, 1, 0}) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        const auto [ours, library] = GetParam().format(size);
        EXPECT_EQ(ours, library);
    }
}

// A width is a minimum: 123 in %2d keeps its three digits. The sign counts towards it, so -42 in
// %05d is -0042.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormattingText,
    ::testing::Values(
        FormatCase{"code page bytes, no conversion", [](std::size_t n) { return both(n, "\x82\xE0\xA5\xAC\xEF |"); }},
        FormatCase{"question number", [](std::size_t n) { return both(n, "%2d|%2d|%2d", 7, 45, 123); }},
        FormatCase{"minutes", [](std::size_t n) { return both(n, "%3d'|%3d'|%3d'", 0, 170, 10000); }},
        FormatCase{"negative into a width", [](std::size_t n) { return both(n, "%3d|%5d|%2d", -5, -42, -100); }},
        FormatCase{"int limits and zero", [](std::size_t n) { return both(n, "%d %d %d %i", INT_MIN, INT_MAX, 0, -7); }},
        FormatCase{"zero padding", [](std::size_t n) { return both(n, "%05d|%05d|%03d|%01d", -42, 42, 12345, 0); }},
        FormatCase{"left justified", [](std::size_t n) { return both(n, unchecked("%-5d|%-05d|%-3d|"), 42, -42, 12345); }},
        FormatCase{"signs", [](std::size_t n) { return both(n, unchecked("%+d|%+d|% d|% d|%+ d|%+05d"), 5, -5, 5, -5, 5, 5); }},
        FormatCase{"unsigned", [](std::size_t n) { return both(n, unchecked("%u|%5u|%-5u|%05u|%+u| %u"), UINT_MAX, 3u, 3u, 3u, 3u, 0u); }},
        FormatCase{"characters", [](std::size_t n) { return both(n, "%c|%-3c|%3c", 'x', 'y', '\x8F'); }},
        FormatCase{"strings", [](std::size_t n) { return both(n, "%s|%-6s|%6s|%2s|%s", "abc", "ab", "ab", "long", ""); }},
        FormatCase{"no string", [](std::size_t n) { return both(n, "[%s]", kNone); }},
        FormatCase{"percent sign", [](std::size_t n) { return both(n, "100%% of %d%%", 80); }},
        FormatCase{"score line", [](std::size_t n) {
                       return both(n, "Вы набрали %d очков из 1000 возможных.\n\r         Это %s. Ok?", 650, "хорошо");
                   }},
        FormatCase{"long text cut by the buffer", [](std::size_t n) {
                       // The temporary strings live until the whole return expression is done, so
                       // both formatters read valid pointers. The full length is 300 + 300 + 1 =
                       // 601.
                       return both(n, "%s%s%d", std::string(300, 'a').c_str(), std::string(300, 'b').c_str(), 7);
                   }},
        FormatCase{"wide fields", [](std::size_t n) { return both(n, "%600d|%-600s|", 1, "x"); }},
        FormatCase{"other conversions, left to the library", [](std::size_t n) {
                       // Here %5.1s gives four blanks and an a, %*d takes its width 4 from the
                       // arguments, and %hhd reduces 300 to 44.
                       return both(n, "%d %x %.2f %ld %5.1s %*d %#o %hhd %3d", 1, 255u, 3.14159, 123456789012L, "abc", 4, 7,
                                   8u, 300, 2);
                   }},
        FormatCase{"a conversion after text with flags the library keeps", [](std::size_t n) {
                       // The precision in %05.1d switches the 0 flag off, so 4 is padded with
                       // blanks and not zeros.
                       return both(n, unchecked("%s %-+d %05.1d"), "x", 3, 4);
                   }}));

}  // namespace
