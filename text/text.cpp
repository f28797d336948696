// Safe text for terminals, CSV files and HTML pages.
#include "text.h"

#include <algorithm>

namespace text {
namespace {

// What stands at the end of a cut cell.
constexpr std::string_view kCutMark = "…";

// The length of the UTF-8 sequence that starts `text` at `at`, or 0 if none does.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                ? 4
                                                                             : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    return length;
}

// The code point of a well-formed UTF-8 sequence.
char32_t code_point(std::string_view sequence) {
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = static_cast<unsigned char>(sequence[0]) & kLeadBits[sequence.size()];
    for (std::size_t i = 1; i < sequence.size(); ++i) point = (point << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    return point;
}

bool is_control(char32_t point) { return point < 0x20 || (point >= 0x7F && point < 0xA0); }

// The marks and embeddings that make a terminal lay out what follows right to left.
bool is_bidirectional_control(char32_t point) {
    return point == 0x061C || point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

// `text` in at most `width` columns: whole if it fits, else its first characters and
// the cut mark.
std::string cut_to(const std::string& text, std::size_t width) {
    if (columns(text) <= width) return text;
    std::size_t kept = 0, end = 0;
    for (const std::size_t keep = width - columns(kCutMark); end < text.size(); ++end)
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && kept++ == keep) break;
    return text.substr(0, end) + std::string(kCutMark);
}

// A spreadsheet takes a field that begins with one of these for a formula.
bool looks_like_a_formula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

struct Column {
    std::size_t own = 0;      // the widest of the program's own cells
    std::size_t outside = 0;  // the widest of the outside text, as shown
};

std::vector<Column> measure(const Rows& shown) {
    std::vector<Column> measured;
    for (const Row& row : shown)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (measured.size() <= i) measured.emplace_back();
            std::size_t& widest = row[i].is_outside() ? measured[i].outside : measured[i].own;
            widest = std::max(widest, columns(row[i].text()));
        }
    return measured;
}

// The most columns any outside text may take for the table to fit kTableWidth; never
// less than kShortestCut, and no limit where it fits as it is.
std::size_t widest_outside_text(const std::vector<Column>& measured) {
    std::size_t fixed = measured.empty() ? 0 : 2 * (measured.size() - 1), widest = 0;
    for (const Column& column : measured) {
        fixed += column.own;
        widest = std::max(widest, column.outside);
    }
    const auto width_with = [&](std::size_t limit) {
        std::size_t width = fixed;
        for (const Column& column : measured) width += std::max(column.own, std::min(column.outside, limit)) - column.own;
        return width;
    };
    std::size_t limit = widest;
    while (limit > kShortestCut && width_with(limit) > kTableWidth) --limit;
    return limit;
}

}  // namespace

std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_length(text, at);
        const char32_t point = length != 0 ? code_point(text.substr(at, length)) : 0;
        const bool shown = length != 0 && !is_control(point) && !is_bidirectional_control(point);
        out += shown ? text.substr(at, length) : std::string_view("?");
        at += length ? length : 1;
    }
    return out;
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string html_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

Row own_row(std::initializer_list<std::string_view> words) {
    Row row;
    for (const std::string_view word : words) row.push_back(Cell::own(std::string(word)));
    return row;
}

std::string table_text(const Rows& rows) {
    Rows shown;
    for (const Row& row : rows) {
        shown.emplace_back();
        for (const Cell& cell : row) shown.back().push_back(cell.is_outside() ? Cell::outside(printable(cell.text())) : cell);
    }
    const std::vector<Column> measured = measure(shown);
    const std::size_t limit = widest_outside_text(measured);
    std::string table;
    for (const Row& row : shown) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string cell = row[i].is_outside() ? cut_to(row[i].text(), limit) : row[i].text();
            line += cell;
            const std::size_t width = std::max(measured[i].own, std::min(measured[i].outside, limit));
            if (i + 1 < row.size()) line += std::string(width - columns(cell) + 2, ' ');
        }
        // Empty cells at the end of a row leave no blanks behind it.
        table += line.substr(0, line.find_last_not_of(' ') + 1) + '\n';
    }
    return table;
}

std::string csv_text(const Rows& rows) {
    std::string csv;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Cell& cell = row[i];
            const std::string field =
                cell.is_outside() ? printable((looks_like_a_formula(cell.text()) ? "'" : "") + cell.text()) : cell.text();
            csv += (i ? "," : "") + csv_field(field);
        }
        csv += "\r\n";
    }
    return csv;
}

}  // namespace text
