// Splitting a question's Russian text, code and formulas into the elements that the
// item-writing check compares. Pure: text in, elements out.
//
// An element is one of
//   - a word: letters (Latin or Cyrillic), digits and '_', with '-', '.', ',' and an
//     apostrophe kept inside it where they join two such characters ("по-прежнему",
//     "h.txt", "K3,3", "b'c'", "'a"); lower-cased, Ё read as Е, and a Cyrillic word cut
//     to its stem (its inflectional ending removed, so that "состояния" and "состояний"
//     are one element);
//   - a number: digits, with the points and commas between digits ("6,25",
//     "172.16.32.0"), a decimal comma written as a point;
//   - an operator: a run of the other visible characters, such as "->", "!=", ">>=",
//     "^", "-", "$".
// Whitespace, brackets, quotes and the punctuation , ; : . ? only separate elements.
// The Russian function words (prepositions, conjunctions, particles such as "и", "в",
// "что") are no elements: they carry no content of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

enum class Kind { word, number, op };

struct Token {
    Kind kind;
    std::u32string raw;   // as written
    std::u32string text;  // normalised: the element's identity
    std::size_t at = 0;   // where `raw` begins in the text
};

// Every token of `text`, function words included, in order.
std::vector<Token> tokens(std::u32string_view text);

// The elements of `text` in order: its tokens' normalised forms, less function words.
std::vector<std::u32string> elements(std::u32string_view text);

// Whether `word` is one of the Russian function words that are no elements.
bool is_function_word(std::u32string_view word);

// Lower case for Latin and Cyrillic letters, Ё as Е.
std::u32string folded(std::u32string_view text);

bool is_letter(char32_t cp);
bool is_cyrillic(char32_t cp);

// Whether every letter of `word` is a capital (and it has at least one).
bool in_capitals(std::u32string_view word);

// The stem of a lower-cased Cyrillic word: its longest inflectional ending removed,
// keeping at least three letters.
std::u32string stem(std::u32string_view word);

// `text` cut at each ';' outside brackets, each piece trimmed.
std::vector<std::u32string_view> fields(std::u32string_view text);

// A number, optionally signed, with a decimal comma or point or a power ("2^23"),
// optionally followed by a unit that holds no digit ("24 КБ", "252 кбит/с").
struct Quantity {
    double value;
    std::vector<std::u32string> unit;  // the unit's elements
};
std::optional<Quantity> quantity(std::u32string_view text);

std::u32string_view trimmed(std::u32string_view text);

}  // namespace check
