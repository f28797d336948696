/*
 * Writes a grid of cells as UTF-8 text and reads such text back. snapshot() walks the cells once,
 * filling the glyph rows, the colour rows and the legend side by side, and joins them at the end.
 * parse_snapshot() reads the legend, the last line, before the rows, since a colour letter means
 * nothing without it. Both directions spell colours through attribute_name(), so what one writes
 * the other looks up. Reading is all or nothing: the first part that does not fit gives nullopt.
 */
#include "snapshot.h"

#include <array>
#include <vector>

#include "codes.h"
#include "cp866.h"

namespace console {
namespace {

// The letter of the i-th colour of a screen: a-z, A-Z, 0-9, then letters from U+00C0 on,
// enough for all 256 attributes.
char32_t letter(std::size_t i) {
    static constexpr std::string_view kFirst = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // kFirst holds 62 letters, so index 62 gives U+00C0 and the highest, 255, gives 0xC0 + 193 =
    // U+0181, within the 0x200 entries of Legend.
    return i < kFirst.size() ? static_cast<char32_t>(kFirst[i]) : static_cast<char32_t>(0xC0 + (i - kFirst.size()));
}

std::string attribute_name(std::uint8_t attr) {
    // Bits 0-3 pick the text colour, 4-6 the background, and bit 7 is blinking: 0x9E takes names
    // 14 and 1 and adds "+blink".
    std::string name = std::string(kColourNames[attr & 0x0F]) + "/" + kColourNames[(attr >> 4) & 0x07];
    return attr & 0x80 ? name + "+blink" : name;
}

// Splits `text` into lines, each without its line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // With no line feed left, the rest is the last line; a feed at the very end adds no empty
        // one, so "a\nb\n" gives two lines.
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// The code points of a UTF-8 line, or nothing if it is not UTF-8.
std::optional<std::u32string> code_points(std::string_view line) {
    std::u32string out;
    while (!line.empty()) {
        char32_t cp = 0;
        const std::size_t used = cp866::decode_utf8(line.data(), line.size(), cp);
        if (used == 0 || cp == 0xFFFD) return std::nullopt;
        out += cp;
        line.remove_prefix(used);
    }
    return out;
}

// The attribute of a colour's legend name ("yellow/blue"), or -1.
int attribute_named(std::string_view name) {
    for (int attr = 0; attr < 256; ++attr)
        if (name == attribute_name(static_cast<std::uint8_t>(attr))) return attr;
    return -1;
}

// The attribute each letter of a legend line stands for, -1 for letters it lacks.
using Legend = std::array<int, 0x200>;
std::optional<Legend> read_legend(std::string_view line) {
    constexpr std::string_view kLead = "legend";
    if (line.substr(0, kLead.size()) != kLead) return std::nullopt;
    Legend attributes;
    attributes.fill(-1);
    line.remove_prefix(kLead.size());
    while (!line.empty() && line[0] == ' ') {
        // One space goes before an entry: a second, or one at the end of the line, makes an empty
        // entry, which has no '=' and fails the legend.
        line.remove_prefix(1);
        const std::string_view entry = line.substr(0, line.find(' '));
        line.remove_prefix(entry.size());
        const std::size_t equals = entry.find('=');
        const auto symbol = code_points(entry.substr(0, equals));
        if (equals == std::string_view::npos || !symbol || symbol->size() != 1 || (*symbol)[0] >= attributes.size())
            return std::nullopt;
        // An unknown colour name is stored as -1 and fails the snapshot only if a cell uses its
        // letter.
        attributes[(*symbol)[0]] = attribute_named(entry.substr(equals + 1));
    }
    return attributes;
}

}  // namespace

const char* colour_name(int colour) { return kColourNames[static_cast<std::size_t>(colour & 0x0F)]; }

std::string snapshot(const Cells& cells) {
    std::string text, colours, legend = "legend";
    std::array<int, 256> letter_of{};
    letter_of.fill(-1);
    std::size_t letters = 0;
    for (const auto& row : cells) {
        for (const Cell& cell : row) {
            cp866::append_utf8(text, cp866::glyph(cell.ch));
            if (letter_of[cell.attr] < 0) {
                // Stored before letter(letters++) moves on, so the legend and the colour rows show
                // the same letter.
                letter_of[cell.attr] = static_cast<int>(letters);
                legend += " ";
                cp866::append_utf8(legend, letter(letters++));
                legend += "=" + attribute_name(cell.attr);
            }
            cp866::append_utf8(colours, letter(static_cast<std::size_t>(letter_of[cell.attr])));
        }
        text += '\n';
        colours += '\n';
    }
    return text + colours + legend + '\n';
}

std::optional<Cells> parse_snapshot(std::string_view text) {
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() != 2 * kRows + 1) return std::nullopt;
    const auto legend = read_legend(lines[2 * kRows]);
    if (!legend) return std::nullopt;
    Cells cells{};
    for (std::size_t y = 0; y < kRows; ++y) {
        const auto glyphs = code_points(lines[y]);
        const auto letters = code_points(lines[kRows + y]);
        if (!glyphs || !letters || glyphs->size() != kColumns || letters->size() != kColumns) return std::nullopt;
        for (std::size_t x = 0; x < kColumns; ++x) {
            const int byte = cp866::byte_of((*glyphs)[x]);
            const char32_t colour = (*letters)[x];
            // The bound is tested before the lookup, as a colour row may hold code points beyond
            // the legend's table.
            if (byte < 0 || colour >= legend->size() || (*legend)[colour] < 0) return std::nullopt;
            cells[y][x] = {static_cast<std::uint8_t>(byte), static_cast<std::uint8_t>((*legend)[colour])};
        }
    }
    return cells;
}

}  // namespace console
