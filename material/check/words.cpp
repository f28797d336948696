/*
 * Splits text into tokens in one pass from left to right: tokens() tries a signed number, then a
 * word, then a separator, and takes what is left as an operator run. The predicates decide which
 * characters hold together, and kind_of() and normalised() turn the slice found into a kind and a
 * form that can be compared. elements() filters function words out of that result, and quantity()
 * uses elements() for the unit behind a number. The order of the tests matters, because '-' may be
 * a sign, a joiner or an operator, and an apostrophe part of a word or a quote. No state is kept
 * between calls.
 */
#include "words.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <string>

namespace check {
namespace {

bool is_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }
bool is_alnum(char32_t cp) { return is_letter(cp) || is_digit(cp); }
bool is_word_char(char32_t cp) { return is_alnum(cp) || cp == U'_'; }
bool is_space(char32_t cp) { return cp == U' ' || cp == U'\t' || cp == U'\r' || cp == U'\n'; }

bool is_lower(char32_t cp) {
    // From U+0460 on an odd code point is taken as the small letter of the even one before it;
    // folded() steps from even to odd by the same rule, so the two must change together.
    return (cp >= U'a' && cp <= U'z') || (cp >= U'\u0430' && cp <= U'\u045F') ||
           (cp >= U'\u0460' && cp <= U'\u04FF' && cp % 2 == 1);
}

// Characters that only separate elements; an apostrophe is one where it is a quote.
bool is_separator(char32_t cp) {
    // tokens() asks this after starts_word() has said no, so an apostrophe that gets this far
    // there begins no word.
    return is_space(cp) || std::u32string_view(U"()[]{},;:.\"?'").find(cp) != std::u32string_view::npos;
}

bool is_operator_char(char32_t cp) { return !is_word_char(cp) && !is_separator(cp); }

// A '-' or '.' between two letters or digits, or a ',' between two digits, belongs to
// the word or number around it: "по-прежнему", "h.txt", "6,25".
bool joins(char32_t before, char32_t mark, char32_t after) {
    // '_' is a word character but not is_alnum(), so "a_.b" breaks at the point while "a1.b" stays
    // whole.
    if (mark == U'-' || mark == U'.') return is_alnum(before) && is_alnum(after);
    if (mark == U',') return is_digit(before) && is_digit(after);
    return false;
}

// An apostrophe after a letter or digit marks it ("b'", a complement), and one before
// a letter starts a name ("'a", a type variable).
bool apostrophe_in_word(std::u32string_view text, std::size_t at, bool inside) {
    if (text[at] != U'\'') return false;
    if (inside) return true;
    return at + 1 < text.size() && is_letter(text[at + 1]);
}

// Returns one past the word's last character, or `at` itself where no word begins. tokens() calls
// it after is_sign() or starts_word() has accepted the first character, so there the result lies
// beyond `at`.
std::size_t word_end(std::u32string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size()) {
        const char32_t cp = text[end];
        // The test `end > at` keeps the character before the word out of the decision. An
        // apostrophe counts as inside too, so "b''" is one word.
        const bool inside = end > at && (is_alnum(text[end - 1]) || text[end - 1] == U'\'');
        if (is_word_char(cp) || apostrophe_in_word(text, end, inside))
            ++end;
        else if (end > at && end + 1 < text.size() && joins(text[end - 1], cp, text[end + 1]))
            ++end;
        else
            break;
    }
    return end;
}

bool starts_word(std::u32string_view text, std::size_t at) {
    return is_word_char(text[at]) || apostrophe_in_word(text, at, false);
}

// A minus or plus written against a number, where no operand stands before it: "-6,25",
// "(-1)", but not the "- 1" of "n - 1".
bool is_sign(std::u32string_view text, std::size_t at) {
    if (text[at] != U'-' && text[at] != U'+') return false;
    if (at + 1 >= text.size() || !is_digit(text[at + 1])) return false;
    // Only the start, whitespace or an opening bracket count as no operand, so "2^-1" gives "2",
    // "^-" and "1", not a negative number.
    if (at == 0 || is_space(text[at - 1])) return true;
    return std::u32string_view(U"([{").find(text[at - 1]) != std::u32string_view::npos;
}

// An address or a version ("172.16.32.0") is made of its numbers; a single point is a
// decimal one ("6.25").
bool is_dotted(std::u32string_view number) { return std::count(number.begin(), number.end(), U'.') >= 2; }

bool all_cyrillic(std::u32string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char32_t cp) { return is_cyrillic(cp); });
}

// The sign stays in a number's text: "-6,25" becomes "-6.25" and differs from "6,25". An operator
// holds no letters, so folding leaves it as it is.
std::u32string normalised(Kind kind, std::u32string_view raw) {
    if (kind == Kind::number) {
        std::u32string number(raw);
        std::replace(number.begin(), number.end(), U',', U'.');
        return number;
    }
    std::u32string text = folded(raw);
    // A word with a hyphen, digit or Latin letter is not all Cyrillic, so "по-прежнему" is folded
    // but keeps its ending.
    return kind == Kind::word && all_cyrillic(text) ? stem(text) : text;
}

Kind kind_of(std::u32string_view raw) {
    // Letters win over digits, so "2n" is a word, and an apostrophe alone is enough: "1'" is a
    // word too.
    if (std::any_of(raw.begin(), raw.end(), [](char32_t cp) { return is_letter(cp) || cp == U'_' || cp == U'\''; }))
        return Kind::word;
    return std::any_of(raw.begin(), raw.end(), is_digit) ? Kind::number : Kind::op;
}

// Prepositions, conjunctions and particles, lower case with Е for Ё.
constexpr std::u32string_view kFunctionWords[] = {
    U"и",   U"в",   U"во",   U"на",  U"с",     U"со",  U"к",     U"ко", U"по", U"из",  U"от",  U"до",  U"за",
    U"для", U"о",   U"об",   U"обо", U"при",   U"про", U"через", U"над", U"под", U"у",  U"а",   U"но",  U"или",
    U"либо", U"что", U"как", U"же",  U"ли",    U"бы",  U"то",    U"это", U"так", U"также", U"уже",
};


// Inflectional endings of Russian nouns and adjectives, longest first. Verb endings
// are left out: "-ет" or "-ит" would cut "ответ" and "бит" as well.
constexpr std::u32string_view kEndings[] = {
    U"ями", U"ами", U"ого", U"его", U"ому", U"ему", U"ыми", U"ими", U"иям", U"иях", U"ией", U"ием",
    U"ах",  U"ях",  U"ам",  U"ям",  U"ом",  U"ем",  U"ой",  U"ей",  U"ий",  U"ый",  U"ая",  U"яя",
    U"ое",  U"ее",  U"ые",  U"ие",  U"ую",  U"юю",  U"ых",  U"их",  U"ым",  U"им",  U"ов",  U"ев",
    U"ью",  U"ия",  U"ию",  U"ии",  U"а",   U"я",   U"о",   U"е",   U"ы",   U"и",   U"у",   U"ю",
    U"ь",   U"й",
};
constexpr std::size_t kShortestStem = 3;

// Expects digits with at most one comma or point, as quantity() cuts them; std::stod throws where
// it finds no number.
double parsed_number(std::u32string_view digits) {
    std::string ascii;
    for (char32_t cp : digits) ascii += cp == U',' ? '.' : static_cast<char>(cp);
    return std::stod(ascii);
}

std::size_t digits_end(std::u32string_view text, std::size_t at) {
    while (at < text.size() && is_digit(text[at])) ++at;
    return at;
}

}  // namespace

bool is_cyrillic(char32_t cp) { return cp >= U'\u0400' && cp <= U'\u04FF'; }

// Greek and accented Latin letters fall outside, so tokens() puts a lone "α" into an operator.
bool is_letter(char32_t cp) { return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || is_cyrillic(cp); }

std::u32string folded(std::u32string_view text) {
    std::u32string out(text);
    for (char32_t& cp : out) {
        // Each branch maps one code point to one, so the length never changes. Ё (U+0401) takes
        // the 0x50 branch to U+0451, and the test after the shifts turns it, like a ё already
        // small, into е.
        if (cp >= U'A' && cp <= U'Z')
            cp += U'a' - U'A';
        else if (cp >= U'\u0410' && cp <= U'\u042F')
            cp += 0x20;
        else if (cp >= U'\u0400' && cp <= U'\u040F')
            cp += 0x50;
        else if (cp >= U'\u0460' && cp <= U'\u04FF' && cp % 2 == 0)
            cp += 1;
        if (cp == U'\u0451') cp = U'\u0435';  // ё as е
    }
    return out;
}

bool in_capitals(std::u32string_view word) {
    // Digits and signs do not count against capitals, so "K3" passes; the any_of part turns down
    // "12". Needs the word as written, since folding removes capitals.
    return std::any_of(word.begin(), word.end(), is_letter) && std::none_of(word.begin(), word.end(), is_lower);
}

// Cuts one ending at most, the first in the list that leaves three characters: "домом" loses "ом"
// and "дома" loses "а", while "дом" is too short to lose "ом", so all three give "дом".
std::u32string stem(std::u32string_view word) {
    for (std::u32string_view ending : kEndings)
        if (word.size() >= ending.size() + kShortestStem && word.ends_with(ending))
            return std::u32string(word.substr(0, word.size() - ending.size()));
    return std::u32string(word);
}

std::vector<Token> tokens(std::u32string_view text) {
    std::vector<Token> out;
    for (std::size_t at = 0; at < text.size();) {
        // The token holds at least its first character, so the scan moves forward on every round.
        std::size_t end = at + 1;
        if (is_sign(text, at))
            end = word_end(text, at + 1);
        else if (starts_word(text, at))
            end = word_end(text, at);
        else if (is_separator(text[at])) {
            ++at;
            continue;
        } else {
            while (end < text.size() && is_operator_char(text[end])) ++end;
        }
        const std::u32string_view raw = text.substr(at, end - at);
        const Kind kind = kind_of(raw);
        if (kind == Kind::number && is_dotted(raw)) {
            for (std::size_t from = 0; from <= raw.size();) {
                const std::size_t to = std::min(raw.find(U'.', from), raw.size());
                const auto group = raw.substr(from, to - from);
                out.push_back({Kind::number, std::u32string(group), std::u32string(group), at + from});
                from = to + 1;
            }
        } else {
            out.push_back({kind, std::u32string(raw), normalised(kind, raw), at});
        }
        at = end;
    }
    return out;
}

bool is_function_word(std::u32string_view word) {
    const std::u32string lower = folded(word);
    return std::find(std::begin(kFunctionWords), std::end(kFunctionWords), lower) != std::end(kFunctionWords);
}

std::vector<std::u32string> elements(std::u32string_view text) {
    std::vector<std::u32string> out;
    // The raw form is tested, not the normalised one: "также" is stemmed to "такж", which the list
    // of function words does not hold.
    for (const Token& token : tokens(text))
        if (token.kind != Kind::word || !is_function_word(token.raw)) out.push_back(token.text);
    return out;
}

std::u32string_view trimmed(std::u32string_view text) {
    const auto first = text.find_first_not_of(U' ');
    if (first == std::u32string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(U' ') - first + 1);
}

// Returns at least one piece, and ";;" yields an empty one. "f(a;b); c" gives "f(a;b)" and "c".
// The views point into the caller's text.
std::vector<std::u32string_view> fields(std::u32string_view text) {
    std::vector<std::u32string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::u32string_view(U"([{").find(text[i]) != std::u32string_view::npos) ++depth;
        // Stopping at zero keeps a stray closing bracket from hiding the cuts after it.
        if (std::u32string_view(U")]}").find(text[i]) != std::u32string_view::npos) depth = std::max(0, depth - 1);
        if (text[i] == U';' && depth == 0) {
            out.push_back(trimmed(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(trimmed(text.substr(start)));
    return out;
}

std::optional<Quantity> quantity(std::u32string_view text) {
    text = trimmed(text);
    std::size_t at = !text.empty() && (text[0] == U'-' || text[0] == U'+') ? 1 : 0;
    const std::size_t whole = digits_end(text, at);
    // Digits with a leading zero ("010011") are a code, not a quantity.
    if (whole == at || (whole - at > 1 && text[at] == U'0')) return std::nullopt;
    std::size_t end = whole;
    // The mark is taken only with a digit behind it; in "6," it stays in the unit, which then
    // fails the test below.
    if (end + 1 < text.size() && (text[end] == U',' || text[end] == U'.') && is_digit(text[end + 1]))
        end = digits_end(text, end + 1);
    double value = parsed_number(text.substr(at, end - at));
    if (end + 1 < text.size() && text[end] == U'^' && is_digit(text[end + 1])) {
        const std::size_t power_end = digits_end(text, end + 1);
        value = std::pow(value, parsed_number(text.substr(end + 1, power_end - end - 1)));
        end = power_end;
    }
    // Applied after the power, so "-2^2" is -4.
    if (at == 1 && text[0] == U'-') value = -value;
    const std::u32string_view unit = trimmed(text.substr(end));
    // A unit made of letters needs a space before it, which is read from text[end] because
    // trimming has removed it from `unit`. So "24 КБ" passes, "5n" does not, and '%' may stand
    // with or without a space.
    const bool unit_is_word = unit.empty() || ((end < text.size() && text[end] == U' ') && is_letter(unit[0])) ||
                              unit == U"%";
    if (!unit_is_word || std::any_of(unit.begin(), unit.end(), is_digit)) return std::nullopt;
    return Quantity{value, elements(unit)};
}

}  // namespace check
