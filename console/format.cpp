#include "format.h"

#include <cstdio>
#include <cstring>

namespace console {
namespace {

// A conversion done here: %[flags][width] followed by d, i, u, c, s or a second %.
struct Conversion {
    bool left = false, zero = false, plus = false, space = false;
    int width = 0;
    char kind = 0;
};

// Reads the conversion that follows a '%' at `at` and moves past it; false when it is
// not one of those done here.
bool read_conversion(const char*& at, Conversion& c) {
    for (;; ++at) {
        if (*at == '-') c.left = true;
        else if (*at == '0') c.zero = true;
        else if (*at == '+') c.plus = true;
        else if (*at == ' ') c.space = true;
        else break;
    }
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (c.width > 9999) return false;  // wider than any screen: the library decides
        c.width = c.width * 10 + (*at - '0');
    }
    c.kind = *at;
    switch (c.kind) {
    case 'd': case 'i': case 'u': break;
    case 'c': case 's':  // the other flags are undefined for these
        if (c.zero || c.plus || c.space) return false;
        break;
    case '%':
        if (c.left || c.zero || c.plus || c.space || c.width > 0) return false;
        break;
    default: return false;
    }
    ++at;
    return true;
}

// The text being formatted: all of it is counted, what fits is kept.
class Text {
public:
    Text(char* out, std::size_t size) : out_(out), size_(size) {}
    void put(char ch) {
        if (length_ + 1 < size_) out_[length_] = ch;
        ++length_;
    }
    void put(const char* s, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) put(s[i]);
    }
    void pad(char ch, long count) {
        for (; count > 0; --count) put(ch);
    }
    int finish() {
        if (size_ > 0) out_[length_ < size_ ? length_ : size_ - 1] = 0;
        return static_cast<int>(length_);
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t length_ = 0;
};

void put_number(Text& text, const Conversion& c, unsigned long long magnitude, char sign) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    const long fill = c.width - count - (sign != 0 ? 1 : 0);
    if (!c.left && !c.zero) text.pad(' ', fill);
    if (sign != 0) text.put(sign);
    if (!c.left && c.zero) text.pad('0', fill);
    while (count > 0) text.put(digits[--count]);
    if (c.left) text.pad(' ', fill);
}

void put_chars(Text& text, const Conversion& c, const char* s, std::size_t count) {
    const long fill = c.width - static_cast<long>(count);
    if (!c.left) text.pad(' ', fill);
    text.put(s, count);
    if (c.left) text.pad(' ', fill);
}

}  // namespace

int format_text(char* out, std::size_t size, const char* format, va_list args) {
    va_list untouched;  // for the library, should a conversion not done here come
    va_copy(untouched, args);
    Text text(out, size);
    for (const char* at = format; *at != 0;) {
        if (*at != '%') {
            text.put(*at++);
            continue;
        }
        Conversion c;
        if (!read_conversion(++at, c)) {
            const int length = std::vsnprintf(out, size, format, untouched);
            va_end(untouched);
            return length;
        }
        if (c.kind == 'd' || c.kind == 'i') {
            const int value = va_arg(args, int);
            const char sign = value < 0 ? '-' : c.plus ? '+' : c.space ? ' ' : 0;
            const auto wide = static_cast<long long>(value);
            put_number(text, c, static_cast<unsigned long long>(value < 0 ? -wide : wide), sign);
        } else if (c.kind == 'u') {
            put_number(text, c, va_arg(args, unsigned), 0);
        } else if (c.kind == 'c') {
            const char ch = static_cast<char>(va_arg(args, int));
            put_chars(text, c, &ch, 1);
        } else if (c.kind == 's') {
            const char* s = va_arg(args, const char*);
            if (s == nullptr) s = "(null)";  // as the C library prints it
            put_chars(text, c, s, std::strlen(s));
        } else {
            text.put('%');
        }
    }
    va_end(untouched);
    return text.finish();
}

}  // namespace console
