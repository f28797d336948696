#include "terminfo.h"

#include <iconv.h>
#include <term.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "cp866.h"

namespace console {
namespace {

// The length of the padding request ($<5>, $<2*/>, $<1.5>) at the front of `s`, or 0.
std::size_t padding_length(const char* s) {
    if (s[0] != '$' || s[1] != '<') return 0;
    std::size_t i = 2;
    while (s[i] != 0 && std::strchr("0123456789.*/", s[i]) != nullptr) ++i;
    return s[i] == '>' && i > 2 ? i + 1 : 0;
}

// tigetstr's answer as a string: empty when the terminal lacks the capability. Padding
// asks a slow terminal for time, which no emulator needs; sent as it is, it would
// show as text, so it is left out.
std::string string_capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    std::string out;
    while (*value != 0) {
        const std::size_t padding = padding_length(value);
        if (padding == 0) out += *value;
        value += padding ? padding : 1;
    }
    return out;
}

std::string expanded(const std::string& format, int p1, int p2 = 0) {
    const char* text = tiparm(format.c_str(), p1, p2);
    return text ? text : std::string{};
}

// A capability with parameters; each expansion is kept once made. A frame asks for the
// same few colours and places again and again, and an expansion is a formatted print
// of the description's own, a good part of a whole screen's drawing.
std::function<std::string(int)> with_one_parameter(const char* name) {
    std::string format = string_capability(name);
    if (format.empty()) return {};
    auto made = std::make_shared<std::map<int, std::string>>();
    return [format, made](int p) {
        const auto [at, fresh] = made->try_emplace(p);
        if (fresh) at->second = expanded(format, p);
        return at->second;
    };
}

std::function<std::string(int, int)> with_two_parameters(const char* name) {
    std::string format = string_capability(name);
    if (format.empty()) return {};
    auto made = std::make_shared<std::map<std::pair<int, int>, std::string>>();
    return [format, made](int p1, int p2) {
        const auto [at, fresh] = made->try_emplace({p1, p2});
        if (fresh) at->second = expanded(format, p1, p2);
        return at->second;
    };
}

KeyDecoder::Table key_table() {
    static constexpr std::pair<const char*, int> kKeys[] = {
        {"kcuu1", key::kUp},   {"kcud1", key::kDown},  {"kcub1", key::kLeft}, {"kcuf1", key::kRight},
        {"kpp", key::kPgUp},   {"knp", key::kPgDn},    {"khome", key::kHome}, {"kend", key::kEnd},
        {"kich1", key::kInsert}, {"kdch1", key::kDelete},
    };
    KeyDecoder::Table table;
    for (const auto& [name, code] : kKeys) {
        std::string sequence = string_capability(name);
        if (!sequence.empty()) table.emplace_back(std::move(sequence), code);
    }
    return table;
}

std::string stand_in(char32_t cp) {
    if (cp >= 0x2500 && cp <= 0x257F) {
        if (cp == 0x2500 || cp == 0x2550) return "-";
        if (cp == 0x2502 || cp == 0x2551) return "|";
        return "+";
    }
    if (cp >= 0x2580 && cp <= 0x25A0) return "#";
    if (cp == 0x2191) return "^";
    if (cp == 0x2193) return "v";
    return "?";
}

// One glyph through `convert`; empty if the character set lacks it.
std::string converted(iconv_t convert, const std::string& utf8) {
    char in[8] = {}, out[16];
    std::memcpy(in, utf8.data(), utf8.size() < sizeof in ? utf8.size() : sizeof in - 1);
    char* in_ptr = in;
    char* out_ptr = out;
    std::size_t in_left = std::strlen(in), out_left = sizeof out;
    iconv(convert, nullptr, nullptr, nullptr, nullptr);
    if (iconv(convert, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return {};
    iconv(convert, nullptr, nullptr, &out_ptr, &out_left);  // a stateful set's return to its initial state
    return std::string(out, out_ptr);
}

// Whether `bytes` could be taken by the terminal for anything but text.
bool holds_control_bytes(const std::string& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Every glyph as printable ASCII: itself where it is ASCII, its stand-in otherwise.
GlyphTable ascii_glyphs() {
    GlyphTable table;
    for (std::size_t b = 0; b < table.size(); ++b) {
        const char32_t cp = cp866::glyph(static_cast<std::uint8_t>(b));
        table[b] = cp >= 0x20 && cp < 0x7F ? std::string(1, static_cast<char>(cp)) : stand_in(cp);
    }
    return table;
}

}  // namespace

GlyphTable glyphs_for_charset(const std::string& codeset) {
    GlyphTable utf8 = utf8_glyphs();
    if (codeset == "UTF-8") return utf8;  // no converter to load
    iconv_t convert = iconv_open(codeset.c_str(), "UTF-8");
    if (convert == reinterpret_cast<iconv_t>(-1)) return utf8;  // a set iconv does not know: UTF-8 is likeliest
    GlyphTable table;
    bool bytes_as_text = true;
    for (std::size_t b = 0; b < table.size(); ++b) {
        table[b] = converted(convert, utf8[b]);
        if (table[b].empty()) table[b] = stand_in(cp866::glyph(static_cast<std::uint8_t>(b)));
        bytes_as_text = bytes_as_text && !holds_control_bytes(table[b]);
    }
    iconv_close(convert);
    // A wide encoding (UTF-16, UTF-32) or one that shifts with escapes would send
    // control bytes as parts of glyphs: such a set gets ASCII alone.
    return bytes_as_text ? table : ascii_glyphs();
}

bool describe_terminal(const char* name, TerminalDescription& out, std::string& error) {
    int status = 0;
    if (setupterm(name, -1, &status) != 0) {
        error = "неизвестный тип терминала \"" + std::string(name) + "\"";
        return false;
    }
    // Each setupterm loads a description of its own; all that is wanted from it is
    // copied out below, so it is freed on the way out.
    struct Loaded {
        ~Loaded() { del_curterm(cur_term); }
    } loaded;
    Capabilities& caps = out.caps;
    caps.cup = with_two_parameters("cup");
    if (!caps.cup) {
        error = "терминал \"" + std::string(name) + "\" не умеет ставить курсор";
        return false;
    }
    caps.hpa = with_one_parameter("hpa");
    caps.vpa = with_one_parameter("vpa");
    caps.setaf = with_one_parameter("setaf");
    caps.setab = with_one_parameter("setab");
    caps.ech = with_one_parameter("ech");
    caps.csr = with_two_parameters("csr");
    caps.cr = string_capability("cr");
    caps.cuf1 = string_capability("cuf1");
    caps.cub1 = string_capability("cub1");
    caps.cud1 = string_capability("cud1");
    caps.cuu1 = string_capability("cuu1");
    caps.clear = string_capability("clear");
    caps.sgr0 = string_capability("sgr0");
    caps.bold = string_capability("bold");
    caps.rev = string_capability("rev");
    caps.bel = string_capability("bel");
    caps.ind = string_capability("ind");
    caps.ri = string_capability("ri");
    caps.il1 = string_capability("il1");
    caps.dl1 = string_capability("dl1");
    caps.colors = caps.setaf && caps.setab ? tigetnum("colors") : 0;
    caps.auto_margins = tigetflag("am") > 0;
    caps.wrap_glitch = tigetflag("xenl") > 0;
    caps.background_erase = tigetflag("bce") > 0;
    out.keys = key_table();
    out.keypad_on = string_capability("smkx");
    out.keypad_off = string_capability("rmkx");
    out.show_cursor = string_capability("cnorm");
    out.alternate_on = string_capability("smcup");
    out.alternate_off = string_capability("rmcup");
    out.hide_cursor = string_capability("civis");
    return true;
}

std::string in_glyphs(const std::string& text, const GlyphTable& glyphs) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t used = cp866::decode_utf8(text.data() + i, text.size() - i, cp);
        i += used ? used : text.size() - i;
        const int byte = cp < 0x20 ? -1 : cp866::byte_of(cp);
        out += glyphs[static_cast<std::size_t>(byte < 0 ? '?' : byte)];
    }
    return out;
}

}  // namespace console
