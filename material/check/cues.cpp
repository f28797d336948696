/*
 * Searches a five-option question for traits of form that make an option stand out whatever its
 * content, and puts what it finds into words. find_cues() runs one detector per cue over the
 * options or the stem; each yields a Finding or nothing, and the numeric detectors and the length
 * test exclude each other. The findings are then trimmed, sorted by cue and passed to review(),
 * which decides which are reported and matches them with the accepted ones. Of the detectors only
 * absolute() looks at the key; for the other cues it matters afterwards, in reported() and
 * describe().
 */
#include "cues.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "cp866.h"
#include "words.h"

namespace check {
namespace {

using Elements = std::vector<std::u32string>;
using Bag = std::map<std::u32string, int>;

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) cp866::append_utf8(out, cp);
    return out;
}

// Order is dropped but counts are kept: "a b a" and "b a a" give equal bags, which is how
// swapped() recognises a reordering.
Bag bag_of(const Elements& elements) {
    Bag bag;
    for (const auto& element : elements) ++bag[element];
    return bag;
}

// Split once per question for centre(), mirror() and clang(). part_values() splits anew, as it
// works field by field.
std::array<Elements, kOptions> option_elements(const Question& question) {
    std::array<Elements, kOptions> out;
    for (std::size_t i = 0; i < kOptions; ++i) out[i] = elements(question.options[i].text);
    return out;
}

std::size_t first_pick(const Picks& picks) {
    std::size_t i = 0;
    while (i < kOptions && !picks.test(i)) ++i;
    return i;
}

// The finding takes its line from the first picked option. `picks` must not be empty: first_pick()
// would then return kOptions, one past the last option.
Finding picking(Cue cue, const Picks& picks, const Question& question) {
    return {cue, picks, question.options[first_pick(picks)].number, {}};
}

// A cue names at most two options: where three or more tie for it, what stands out
// is the others, and it points at none.
constexpr std::size_t kMostPicks = 2;

// One or two picks pass; none, or three and more, do not.
bool telling(const Picks& picks) { return picks.any() && picks.count() <= kMostPicks; }

// ---------------------------------------------------------------- the centre

// The weighted Jaccard similarity of two bags of elements: what they share over what
// either has, each element counted as often as it occurs.
double similarity(const Bag& a, const Bag& b) {
    // For bags {x:2, y:1} and {x:1, z:1}, `shared` is 1 and `either` is 2 + 1 + 1 = 4, so the
    // similarity is 0.25. The second loop adds what only `b` has, here z.
    int shared = 0, either = 0;
    for (const auto& [element, count] : a) {
        const auto other = b.find(element);
        const int in_b = other == b.end() ? 0 : other->second;
        shared += std::min(count, in_b);
        either += std::max(count, in_b);
    }
    for (const auto& [element, count] : b)
        if (!a.contains(element)) either += count;
    // Two empty bags count as unrelated, not as equal, and the division by zero is avoided.
    return either == 0 ? 0.0 : static_cast<double>(shared) / either;
}

// Closeness scores nearer than this are one score: sums of the same fractions taken
// in another order.
constexpr double kSameScore = 1e-9;

// The option whose elements the others share most: the greatest closeness, the sum
// of its similarities to the other four. An option with nothing in common with one
// of the others is at no centre, and where three or more tie there is none.
std::optional<Finding> centre(const Question& question, const std::array<Elements, kOptions>& options) {
    std::array<Bag, kOptions> bags;
    for (std::size_t i = 0; i < kOptions; ++i) bags[i] = bag_of(options[i]);
    std::array<double, kOptions> closeness{};
    std::array<bool, kOptions> related_to_all{};
    for (std::size_t i = 0; i < kOptions; ++i) {
        related_to_all[i] = true;
        for (std::size_t j = 0; j < kOptions; ++j) {
            if (i == j) continue;
            // Four similarities of at most 1 each, so a closeness lies between 0 and 4. A single
            // zero among them bars the option from being picked, however high its sum.
            const double s = similarity(bags[i], bags[j]);
            closeness[i] += s;
            related_to_all[i] = related_to_all[i] && s > 0;
        }
    }
    const double top = *std::max_element(closeness.begin(), closeness.end());
    // No two options share an element, so all would tie at zero.
    if (top <= 0) return std::nullopt;
    // `tied` holds each option at the top score, `picks` those of them related to all the others.
    // The limit is tested on `tied`: three at the top give no finding even if only one of them
    // could be picked, while two at the top may leave a single pick.
    Picks tied, picks;
    for (std::size_t i = 0; i < kOptions; ++i) {
        if (top - closeness[i] > kSameScore) continue;
        tied.set(i);
        if (related_to_all[i]) picks.set(i);
    }
    if (tied.count() > kMostPicks || !picks.any()) return std::nullopt;
    return picking(Cue::centre, picks, question);
}

// ----------------------------------------------------------------- the parts

// Each option as the values of its parts: its fields (cut at ';' when every option
// has as many), each split into its elements where every option's field has as many
// elements, else taken whole.
std::array<Elements, kOptions> part_values(const Question& question) {
    // Fields are lined up by position, so they are used only when the options have equally many;
    // otherwise each option's whole text becomes its one field.
    std::array<std::vector<std::u32string_view>, kOptions> cut;
    bool same_count = true;
    for (std::size_t i = 0; i < kOptions; ++i) {
        cut[i] = fields(question.options[i].text);
        same_count = same_count && cut[i].size() == cut[0].size();
    }
    if (!same_count)
        for (std::size_t i = 0; i < kOptions; ++i) cut[i] = {question.options[i].text};

    // The lists of all options end up equally long, which parts() needs to index them by one
    // position. A field adds either the same number of elements to each or one whole value to
    // each: fields of 2, 2, 2, 2, 2 and 1, 3, 1, 1, 1 elements give every option 2 + 1 = 3 values.
    std::array<Elements, kOptions> values;
    for (std::size_t f = 0; f < cut[0].size(); ++f) {
        std::array<Elements, kOptions> field;
        bool aligned = true;
        for (std::size_t i = 0; i < kOptions; ++i) {
            field[i] = elements(cut[i][f]);
            aligned = aligned && field[i].size() == field[0].size();
        }
        for (std::size_t i = 0; i < kOptions; ++i) {
            if (aligned) {
                values[i].insert(values[i].end(), field[i].begin(), field[i].end());
                continue;
            }
            std::u32string whole;
            // The space keeps the element borders in the joined value: "ab", "c" and "a", "bc"
            // stay different.
            for (const auto& element : field[i]) whole += element + U' ';
            values[i].push_back(whole);
        }
    }
    return values;
}

std::optional<Finding> parts(const Question& question) {
    const auto values = part_values(question);
    // Starts with every option and strikes out, part by part, those whose value is not among the
    // most frequent. What is left has a most frequent value in each part.
    Picks rebuilt;
    rebuilt.set();
    for (std::size_t p = 0; p < values[0].size(); ++p) {
        std::map<std::u32string, int> counts;
        for (const auto& option : values) ++counts[option[p]];
        // Values x, x, x, y, z have a maximum of 3 and strike out D and E. With x, x, y, y, z both
        // x and y pass and only E goes; five different values have a maximum of 1 and strike out
        // no one.
        int most = 0;
        for (const auto& [value, count] : counts) most = std::max(most, count);
        for (std::size_t i = 0; i < kOptions; ++i)
            if (counts[values[i][p]] != most) rebuilt.reset(i);
    }
    // Options alike in every part all survive, and so are too many to tell anything.
    if (!telling(rebuilt)) return std::nullopt;
    return picking(Cue::parts, rebuilt, question);
}

// ---------------------------------------------------------------- the mirror

// Pairs of opposite words; each side as the words are written, made elements below.
constexpr std::pair<std::u32string_view, std::u32string_view> kOpposites[] = {
    {U"всегда", U"никогда"},     {U"можно", U"нельзя"},           {U"да", U"нет"},
    {U"есть", U"нет"},           {U"больше", U"меньше"},          {U"более", U"менее"},
    {U"раньше", U"позже"},       {U"верно", U"неверно"},          {U"истинно", U"ложно"},
    {U"возможно", U"невозможно"}, {U"увеличивается", U"уменьшается"}, {U"увеличится", U"уменьшится"},
    {U"выше", U"ниже"},          {U"первый", U"последний"},       {U"минимальный", U"максимальный"},
    {U"минимум", U"максимум"},   {U"чётный", U"нечётный"},        {U"true", U"false"},
    {U"=", U"!="},               {U"==", U"!="},                  {U"<", U">"},
    {U"<=", U">"},               {U">=", U"<"},                   {U"<=", U">="},
};

// The order of the two words does not matter, and a word may have several opposites, as "нет" has.
// A table entry can match only if elements() makes exactly one element of each side.
bool opposite(const std::u32string& a, const std::u32string& b) {
    for (const auto& [one, other] : kOpposites) {
        const Elements x = elements(one), y = elements(other);
        if ((x == Elements{a} && y == Elements{b}) || (x == Elements{b} && y == Elements{a})) return true;
    }
    return false;
}

// True for exactly one differing position, and that one a pair of opposites. Equal lists give
// false, and a second difference ends the search before the table is consulted.
bool differ_by_opposites(const Elements& a, const Elements& b) {
    if (a.size() != b.size()) return false;
    std::size_t differences = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] == b[k]) continue;
        if (++differences > 1 || !opposite(a[k], b[k])) return false;
    }
    return differences == 1;
}

// `longer` is `shorter` with a "не" put in.
bool negates(const Elements& longer, const Elements& shorter) {
    if (longer.size() != shorter.size() + 1) return false;
    for (std::size_t k = 0; k < longer.size(); ++k) {
        // Each "не" is tried in turn, since the shorter option may have one of its own: "не a не
        // b" against "не a b" matches only when the second is taken out.
        if (longer[k] != U"не") continue;
        Elements without = longer;
        without.erase(without.begin() + static_cast<std::ptrdiff_t>(k));
        if (without == shorter) return true;
    }
    return false;
}

// The same elements in another order, where no third option has them too: a family
// of orderings is what a question about an order offers, a pair is a mirror.
bool swapped(const std::array<Elements, kOptions>& options, std::size_t i, std::size_t j) {
    // Identical options are no mirror, though their bags are equal.
    if (options[i] == options[j] || bag_of(options[i]) != bag_of(options[j])) return false;
    // With "1 2 3", "3 2 1" and "2 1 3" each pair finds the third option in its way, so none of
    // them is a mirror.
    for (std::size_t k = 0; k < kOptions; ++k)
        if (k != i && k != j && bag_of(options[k]) == bag_of(options[i])) return false;
    return true;
}

std::optional<Finding> mirror(const Question& question, const std::array<Elements, kOptions>& options) {
    // Picks gather over all pairs, so one mirrored pair gives two options and passes, while two
    // separate pairs give four and are rejected below.
    Picks picks;
    for (std::size_t i = 0; i < kOptions; ++i)
        for (std::size_t j = i + 1; j < kOptions; ++j) {
            const Elements& a = options[i];
            const Elements& b = options[j];
            // negates() is asked both ways round because it looks for the added word in its first
            // argument only.
            if (swapped(options, i, j) || differ_by_opposites(a, b) || negates(a, b) || negates(b, a)) {
                picks.set(i);
                picks.set(j);
            }
        }
    if (!telling(picks)) return std::nullopt;
    return picking(Cue::mirror, picks, question);
}

// ----------------------------------------------------------------- the clang

bool is_particle(const std::u32string& word) { return word == U"не" || word == U"ни"; }

// The words of the stem that one option alone may repeat, each element with the form
// the stem first writes it in. Names of one letter are left out (in code and formulas
// they are in every option anyway), and so are the particles of negation, which
// belong to no subject.
std::map<std::u32string, std::u32string> stem_words(const Question& question) {
    std::map<std::u32string, std::u32string> words;
    for (const Line& line : question.stem)
        for (const Token& token : tokens(line.text)) {
            // Counts the characters that are letters, not the length of the token, so other
            // characters do not help a one-letter name over the limit.
            const auto letters = std::count_if(token.raw.begin(), token.raw.end(), is_letter);
            if (token.kind == Kind::word && letters >= 2 && !is_particle(token.text) && !is_function_word(token.raw))
                words.emplace(token.text, token.raw);
        }
    return words;
}

std::optional<Finding> clang(const Question& question, const std::array<Elements, kOptions>& options) {
    Picks picks;
    std::vector<std::u32string> words;
    // The map is ordered by element, so the words of the finding come in that order and not as the
    // stem has them.
    for (const auto& [element, written] : stem_words(question)) {
        Picks having;
        for (std::size_t i = 0; i < kOptions; ++i)
            having[i] = std::find(options[i].begin(), options[i].end(), element) != options[i].end();
        // A word found in no option, or in several, points at none in particular. If one word is
        // in B alone, another in B and D, and a third in C alone, the picks are B and C and the
        // second word is not listed.
        if (having.count() != 1) continue;
        picks |= having;
        words.push_back(written);
    }
    if (!telling(picks)) return std::nullopt;
    Finding finding = picking(Cue::clang, picks, question);
    finding.words = words;
    return finding;
}

// ------------------------------------------------------------------- length

// Dixon's Q test for one outlier among five values at 90 % confidence: the gap
// between the outlier and its neighbour over the range of all five.
constexpr double kDixonQ90ForFive = 0.642;

std::vector<Finding> length_outliers(const Question& question) {
    // Holds option indices from shortest to longest; the options stay in place. Options of equal
    // length keep their letter order.
    std::array<std::size_t, kOptions> order{};
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Length is in code points without the space around the text, so Cyrillic and Latin letters
    // weigh the same.
    const auto length = [&](std::size_t i) { return trimmed(question.options[i].text).size(); };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return length(a) < length(b); });
    const double range = static_cast<double>(length(order.back()) - length(order.front()));
    std::vector<Finding> out;
    // All options are equally long: nothing stands apart, and the range could not be divided by.
    if (range == 0) return out;
    const auto stands_apart = [&](std::size_t outlier, std::size_t neighbour) {
        // Subtracted as doubles because the lengths are unsigned and the shortest option's
        // neighbour is the longer of the two. For lengths 10, 11, 12, 13, 30 the gap at the top is
        // 17 of a range of 20, or 0.85, which is above the limit; at the bottom it is 0.05.
        const double gap = std::fabs(static_cast<double>(length(outlier)) - static_cast<double>(length(neighbour)));
        return gap / range > kDixonQ90ForFive;
    };
    // At most one of the two tests succeeds: the gaps do not overlap, so their shares of the range
    // add up to no more than 1.
    if (stands_apart(order[kOptions - 1], order[kOptions - 2]))
        out.push_back(picking(Cue::longest, Picks().set(order[kOptions - 1]), question));
    if (stands_apart(order[0], order[1])) out.push_back(picking(Cue::shortest, Picks().set(order[0]), question));
    return out;
}

// ------------------------------------------------------------------ numbers

struct Numbers {
    std::vector<std::size_t> options;  // those that are numbers, in letter order
    // values[k] belongs to option options[k]. Once an odd one has dropped out, a position here is
    // no longer an option index and has to be translated through `options`.
    std::vector<double> values;
};

// The options that are numbers, where all but at most one are, all in one unit; an
// odd one out ("inf", "не определено") leaves the list.
std::optional<Numbers> numbers(const Question& question) {
    Numbers found;
    std::optional<Elements> unit;
    for (std::size_t i = 0; i < kOptions; ++i) {
        const auto q = quantity(question.options[i].text);
        if (!q) continue;
        // One number in a different unit discards the whole list, as values in mixed units cannot
        // be compared.
        if (unit && *unit != q->unit) return std::nullopt;
        unit = q->unit;
        found.options.push_back(i);
        found.values.push_back(q->value);
    }
    // Four or five numbers pass; with three, 3 + 1 < 5 and the question does not count as numeric.
    if (found.options.size() + 1 < kOptions) return std::nullopt;
    return found;
}

// Equal neighbours are still in order.
bool ascending(const std::vector<double>& values) { return std::is_sorted(values.begin(), values.end()); }

std::optional<Finding> out_of_order(const Question& question, const Numbers& numbers) {
    if (ascending(numbers.values)) return std::nullopt;
    Picks misplaced;
    for (std::size_t k = 0; k < numbers.values.size(); ++k) {
        // Leaves out each number in turn to see whether the others are then in order. In 1, 5, 2,
        // 3 only 5 qualifies; in 1, 3, 2, 4 both 3 and 2 do. There are never more than two,
        // because one side of the drop has to go.
        std::vector<double> rest = numbers.values;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
        if (ascending(rest)) misplaced.set(numbers.options[k]);
    }
    if (misplaced.any()) return picking(Cue::ascending, misplaced, question);
    // No single number is to blame, so the finding has no picks and takes the line of the first
    // number smaller than the one before it: for 5, 4, 3, 6 that is the option with 4. The search
    // cannot reach the end, since the list is known to be out of order.
    const auto drop = std::is_sorted_until(numbers.values.begin(), numbers.values.end()) - numbers.values.begin();
    return Finding{Cue::ascending, {}, question.options[numbers.options[static_cast<std::size_t>(drop)]].number, {}};
}

// The result holds positions in the lists of `numbers`, not option indices. Equal values stay in
// letter order.
std::vector<std::size_t> by_value(const Numbers& numbers) {
    std::vector<std::size_t> order(numbers.values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return numbers.values[a] < numbers.values[b]; });
    return order;
}

Finding median(const Question& question, const Numbers& numbers) {
    const auto order = by_value(numbers);
    const std::size_t n = order.size();
    Picks picks;
    // Of five numbers the one at sorted position 2 is picked, of four those at positions 2 and 1.
    // numbers() lets through no fewer than four, so the indices hold.
    picks.set(numbers.options[order[n / 2]]);
    if (n % 2 == 0) picks.set(numbers.options[order[n / 2 - 1]]);
    return picking(Cue::median, picks, question);
}

// Equal to within this share of their size: a decimal written in the option and the
// same number computed as a product differ by rounding only.
constexpr double kSameValue = 1e-9;

bool geometric_middle(double low, double middle, double high) {
    // All three must have the same sign and none may be zero: the squared middle has lost its sign
    // and could otherwise match by accident. The order is strict, so equal values do not qualify.
    if (!(low < middle && middle < high) || low * middle <= 0 || middle * high <= 0) return false;
    // 2, 6, 18 pass as 6 * 6 = 2 * 18. The tolerance grows with the product, so the scale of the
    // numbers does not matter.
    return std::fabs(middle * middle - low * high) <= kSameValue * std::fabs(low * high);
}

std::optional<Finding> bracket(const Question& question, const Numbers& numbers) {
    const auto& v = numbers.values;
    // The strict order in geometric_middle() rules out a == b and counts a pair one way round
    // only. 1, 2, 4, 8 pick the options with 2 and 4; adding 16 makes 8 a third pick, and the
    // finding is dropped.
    Picks picks;
    for (std::size_t k = 0; k < v.size(); ++k)
        for (std::size_t a = 0; a < v.size(); ++a)
            for (std::size_t b = 0; b < v.size(); ++b)
                if (a != k && b != k && geometric_middle(v[a], v[k], v[b])) picks.set(numbers.options[k]);
    if (!telling(picks)) return std::nullopt;
    return picking(Cue::bracket, picks, question);
}

// ------------------------------------------------------------ words in text

// Word forms lower-cased with Е for Ё; an entry matches a word that begins with it.
using Phrase = std::vector<std::u32string_view>;

// Tokens of other kinds are left out, so words on either side of one become neighbours and a
// phrase can match across it.
std::vector<std::u32string> folded_words(std::u32string_view text) {
    std::vector<std::u32string> out;
    for (const Token& token : tokens(text))
        if (token.kind == Kind::word) out.push_back(folded(token.raw));
    return out;
}

// Each entry needs to match only the beginning of its word: {"ни", "од", "из"} takes "ни один из"
// and "ни одно из". The length test comes first, so a phrase cut off by the end of the text does
// not match.
bool phrase_at(const std::vector<std::u32string>& words, std::size_t at, const Phrase& phrase) {
    if (at + phrase.size() > words.size()) return false;
    for (std::size_t k = 0; k < phrase.size(); ++k)
        if (!words[at + k].starts_with(phrase[k])) return false;
    return true;
}

// The words of `text` where one of `phrases` begins.
std::vector<std::u32string> phrases_in(std::u32string_view text, const std::vector<Phrase>& phrases) {
    const auto words = folded_words(text);
    std::vector<std::u32string> found;
    for (std::size_t at = 0; at < words.size(); ++at)
        for (const Phrase& phrase : phrases)
            if (phrase_at(words, at, phrase)) {
                // Shows the words as the text has them after folding, not the short entries they
                // matched. Several phrases beginning at one word each add a line of their own.
                std::u32string shown;
                for (std::size_t k = 0; k < phrase.size(); ++k) shown += (k ? U" " : U"") + words[at + k];
                found.push_back(shown);
            }
    return found;
}

// Entries are cut before the ending to take every case and gender: {"нет", "верн"} matches "нет
// верного" and "нет верных". They must be lower-case with "е", since they are compared with folded
// words.
const std::vector<Phrase> kAllOrNone = {
    {U"все", U"перечисл"},  {U"все", U"вышеперечисл"}, {U"все", U"указанн"}, {U"все", U"приведенн"},
    {U"все", U"три"},       {U"все", U"четыре"},       {U"все", U"ответ"},   {U"все", U"вариант"},
    {U"все", U"утвержден"}, {U"ни", U"од", U"из"},      {U"ничего", U"из"},   {U"нет", U"верн"},
    {U"нет", U"правильн"},
};

// "никакое: ..." opens an option that says none of the others holds.
bool opens_with_none(std::u32string_view text) {
    // Looks at the first word only; elsewhere in an option "никакой" does not speak of the other
    // options.
    const auto words = folded_words(text);
    return !words.empty() && words.front().starts_with(U"никак");
}

std::optional<Finding> all_or_none(const Question& question) {
    Picks picks;
    std::vector<std::u32string> words;
    for (std::size_t i = 0; i < kOptions; ++i) {
        const std::u32string& text = question.options[i].text;
        auto found = phrases_in(text, kAllOrNone);
        // Reached only when the option has a first word, so front() is valid.
        if (found.empty() && opens_with_none(text)) found.push_back(folded_words(text).front());
        if (found.empty()) continue;
        picks.set(i);
        words.insert(words.end(), found.begin(), found.end());
    }
    // More than two picks are let through here, unlike in the other detectors; find_cues() keeps
    // such a finding but clears its picks.
    if (!picks.any()) return std::nullopt;
    Finding finding = picking(Cue::all_or_none, picks, question);
    finding.words = words;
    return finding;
}

// The same rules as for kAllOrNone: "люб" takes "любой" and "любое" alike, while {"ни", "од"}
// needs its two words side by side.
const std::vector<Phrase> kAbsolutes = {
    {U"всегда"},     {U"никогда"},     {U"только"},   {U"лишь"}, {U"люб"},      {U"всяк"},
    {U"кажд"},       {U"никак"},       {U"ни", U"од"}, {U"невозможн"}, {U"обязательн"}, {U"гарантир"},
};

std::optional<Finding> absolute(const Question& question) {
    // One such word in the key ends the search: then these words no longer set the wrong options
    // apart.
    if (!phrases_in(question.options[question.key].text, kAbsolutes).empty()) return std::nullopt;
    std::optional<Finding> finding;
    for (std::size_t i = 0; i < kOptions; ++i) {
        const auto found = phrases_in(question.options[i].text, kAbsolutes);
        if (found.empty()) continue;
        // The line is that of the first option with such a word. Picks stay empty, as the cue
        // speaks of the wrong options together and describe() then adds nothing about the key.
        if (!finding) finding = Finding{Cue::absolute, {}, question.options[i].number, {}};
        for (const auto& word : found)
            if (std::find(finding->words.begin(), finding->words.end(), word) == finding->words.end())
                finding->words.push_back(word);
    }
    return finding;
}

// --------------------------------------------------------- a negative stem

// After "не", these make a bound ("не более трёх"), not a negated question.
constexpr std::u32string_view kComparatives[] = {U"более", U"менее", U"больше", U"меньше", U"выше", U"ниже",
                                                 U"раньше", U"позже", U"дольше", U"чаще",   U"реже"};

bool is_comparative(const std::u32string& word) {
    return std::find(std::begin(kComparatives), std::end(kComparatives), word) != std::end(kComparatives);
}

// Expects a folded word. "не" and "кроме" must match whole, for as a beginning "не" would also
// take "нет" or "несколько"; the adjectives match with any ending.
bool is_negation(const std::u32string& word) {
    return word == U"не" || word == U"кроме" || word.starts_with(U"неверн") || word.starts_with(U"неправильн") ||
           word.starts_with(U"ложн");
}

struct Word {
    // Kept as written, because in_capitals() needs the case and the finding quotes the word.
    std::u32string raw;
    std::size_t line;
    bool aside;  // in brackets: a remark beside the question, not the question
};

// A sentence asks when it ends in '?' or opens with a polite imperative
// ("Укажите", "Выберите", "Определите").
bool asks(const std::vector<Word>& sentence, char32_t end) {
    // "Укажите неверное утверждение." asks by its first word, though it ends in a full stop.
    return end == U'?' || (!sentence.empty() && folded(sentence.front().raw).ends_with(U"ите"));
}

void unmarked_negations(const std::vector<Word>& sentence, char32_t end, Finding& finding) {
    if (!asks(sentence, end)) return;
    for (std::size_t k = 0; k < sentence.size(); ++k) {
        const std::u32string word = folded(sentence[k].raw);
        // Only "не" can open a bound, and the comparative has to follow in the same sentence: "не
        // более трёх" is passed over, "не является" is not.
        const bool bound = word == U"не" && k + 1 < sentence.size() && is_comparative(folded(sentence[k + 1].raw));
        if (!is_negation(word) || bound || sentence[k].aside || in_capitals(sentence[k].raw)) continue;
        // One finding collects the words of all sentences; it takes the line of the first,
        // recognised by the list still being empty.
        if (finding.words.empty()) finding.line = sentence[k].line;
        finding.words.push_back(sentence[k].raw);
    }
}

// A full stop or exclamation mark counts only before a space or the end of the line, so neither
// "3.14" nor "a != b" is cut. `at` must lie within the text.
bool ends_sentence(std::u32string_view text, std::size_t at) {
    if (text[at] == U'?') return true;
    return (text[at] == U'.' || text[at] == U'!') && (at + 1 == text.size() || text[at + 1] == U' ');
}

// The stem's words sentence by sentence: each sentence is handed to `take` with the
// mark that ends it ('\n' for a blank line or the end of the stem).
template <typename Take>
void sentences(const std::vector<Line>& stem, Take take) {
    std::vector<Word> sentence;
    // Kept across lines and sentence ends, so a bracketed remark remains one even if it contains a
    // full stop or runs on to the next line.
    int depth = 0;
    for (const Line& line : stem) {
        // Only a blank line breaks a sentence without a mark; an ordinary line end does not, so a
        // sentence may span lines. `take` may be handed an empty sentence.
        if (trimmed(line.text).empty()) {
            take(sentence, U'\n');
            sentence.clear();
        }
        const auto words = tokens(line.text);
        auto word = words.begin();
        for (std::size_t at = 0; at <= line.text.size(); ++at) {
            // Words are taken before the character at the same place is looked at, so a word after
            // "(" already finds the bracket open. The iterator only moves forward, which relies on
            // the tokens coming in order of position.
            for (; word != words.end() && word->at == at; ++word)
                if (word->kind == Kind::word) sentence.push_back({word->raw, line.number, depth > 0});
            if (at == line.text.size()) break;
            const char32_t cp = line.text[at];
            if (cp == U'(' || cp == U'[') ++depth;
            // A closing bracket without an opening one, as in "1) ...", leaves the depth at zero.
            if ((cp == U')' || cp == U']') && depth > 0) --depth;
            if (!ends_sentence(line.text, at)) continue;
            take(sentence, cp);
            sentence.clear();
        }
    }
    take(sentence, U'\n');
}

std::optional<Finding> negative(const Question& question) {
    Finding finding{Cue::negative, {}, 0, {}};
    sentences(question.stem, [&](const std::vector<Word>& sentence, char32_t end) {
        unmarked_negations(sentence, end, finding);
    });
    if (finding.words.empty()) return std::nullopt;
    return finding;
}

// ---------------------------------------------------------------- messages

std::string letters(const Picks& picks) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kOptions; ++i)
        if (picks.test(i)) names.emplace_back(1, static_cast<char>('A' + i));
    std::string out;
    // Picks of the first, second and fourth option give "A, B и D". The first name is tested
    // before the last, so a single one gets no "и".
    for (std::size_t k = 0; k < names.size(); ++k)
        out += (k == 0 ? "" : k + 1 == names.size() ? " и " : ", ") + names[k];
    return out;
}

std::string quoted_words(const std::vector<std::u32string>& words) {
    std::string out;
    for (std::size_t k = 0; k < words.size(); ++k) out += (k ? ", \"" : "\"") + utf8(words[k]) + "\"";
    return out;
}

// "ответ C", "ответы B и C"; with `of`, "ответа C", "ответов B и C".
std::string options_named(const Picks& picks, bool of = false) {
    const bool single = picks.count() == 1;
    return std::string(of ? (single ? "ответа " : "ответов ") : (single ? "ответ " : "ответы ")) + letters(picks);
}

std::string what_it_says(const Finding& f) {
    const Picks& p = f.picks;
    const bool single = p.count() == 1;
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // cue without a text.
    switch (f.cue) {
        case Cue::ascending:
            // Without picks this is the case where no single number, taken out, would put the rest
            // in order.
            return p.any() ? "числа идут по возрастанию, кроме " + options_named(p, true)
                           : "числовые ответы не по возрастанию";
        case Cue::parts: return "самые частые значения частей ответов собирают " + options_named(p);
        case Cue::bracket:
            return options_named(p) +
                   (single ? " больше одного ответа и меньше другого" : " больше одних ответов и меньше других") +
                   " в одно и то же число раз";
        case Cue::mirror:
            return options_named(p) + " зеркальны (те же слова в другом порядке или с противоположным словом)";
        case Cue::centre:
            return single ? "у ответа " + letters(p) + " больше всего общего с остальными"
                          : "у ответов " + letters(p) + " поровну больше всего общего с остальными";
        case Cue::clang:
            return "слова вопроса " + quoted_words(f.words) + " повторены каждое лишь в одном ответе: " + letters(p);
        case Cue::longest: return options_named(p) + " заметно длиннее остальных";
        case Cue::shortest: return options_named(p) + " заметно короче остальных";
        case Cue::all_or_none: return options_named(p) + " вида \"все\" или \"ни один\": " + quoted_words(f.words);
        case Cue::median:
            return single ? options_named(p) + " - медиана числовых ответов"
                          : options_named(p) + " - два средних из числовых ответов";
        case Cue::negative:
            return quoted_words(f.words) + " в вопросе написано строчными: пишите НЕ или спросите без отрицания";
        case Cue::absolute: return quoted_words(f.words) + " - только в неверных ответах";
    }
    return {};
}

std::string where_the_key_is(const Finding& f, std::size_t key) {
    // Without picks the sentence names no option to compare with the key.
    if (f.picks.none()) return "";
    if (!f.picks.test(key)) return " (ключ - другой)";
    if (f.picks.count() == 1) return ", и это ключ";
    // With B and C picked and the key at index 2 this gives ", ключ C среди них".
    return std::string(", ключ ") + static_cast<char>('A' + key) + " среди них";
}

}  // namespace

std::vector<Finding> find_cues(const Question& question) {
    const auto options = option_elements(question);
    std::vector<std::optional<Finding>> found = {parts(question), mirror(question, options), centre(question, options),
                                                 clang(question, options), all_or_none(question), negative(question),
                                                 absolute(question)};
    // Options that are numbers are judged by value and the rest by length, so a question never
    // gets both kinds of finding.
    if (const auto listed = numbers(question)) {
        found.push_back(out_of_order(question, *listed));
        found.push_back(bracket(question, *listed));
        found.push_back(median(question, *listed));
    } else {
        for (const Finding& outlier : length_outliers(question)) found.push_back(outlier);
    }
    std::vector<Finding> out;
    for (auto& finding : found) {
        if (!finding) continue;
        // Of these detectors only all_or_none() can pick more than two. Its cue breaks a rule
        // whichever option is the key, so the finding stays with its words and line but points at
        // no option.
        if (finding->picks.count() > kMostPicks) {
            if (!breaks_rule(finding->cue)) continue;
            finding->picks.reset();
        }
        out.push_back(std::move(*finding));
    }
    // The order of the report is the order in which the values of Cue are declared, whatever order
    // the detectors ran in.
    std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) { return a.cue < b.cue; });
    return out;
}

// cue_named() looks these names up after folding the text it is given, so a name has to be
// lower-case with "е" to be found.
std::string_view name(Cue cue) {
    switch (cue) {
        case Cue::ascending: return "порядок";
        case Cue::parts: return "части";
        case Cue::bracket: return "середина";
        case Cue::mirror: return "зеркало";
        case Cue::centre: return "центр";
        case Cue::clang: return "повтор";
        case Cue::longest: return "длинный";
        case Cue::shortest: return "короткий";
        case Cue::all_or_none: return "все-или-ничего";
        case Cue::median: return "медиана";
        case Cue::negative: return "отрицание";
        case Cue::absolute: return "абсолютные";
    }
    return {};
}

std::optional<Cue> cue_named(std::u32string_view wanted) {
    const std::string spelled = utf8(folded(wanted));
    for (Cue cue : kCues)
        if (name(cue) == spelled) return cue;
    return std::nullopt;
}

// These cues are reported wherever the key is, and find_cues() keeps them even when too many
// options share them.
bool breaks_rule(Cue cue) {
    return cue == Cue::ascending || cue == Cue::all_or_none || cue == Cue::negative || cue == Cue::absolute;
}

// Any other cue counts only when it points at the key; one that leads to a wrong option is left
// unreported.
bool reported(const Finding& finding, std::size_t key) { return finding.picks.test(key) || breaks_rule(finding.cue); }

std::string describe(const Finding& finding, std::size_t key) {
    return std::string(name(finding.cue)) + ": " + what_it_says(finding) + where_the_key_is(finding, key);
}

Review review(const Question& question, const std::vector<Acceptance>& accepted) {
    Review out;
    for (Finding& finding : find_cues(question)) {
        Verdict verdict{finding, reported(finding, question.key), std::nullopt};
        // If a cue is accepted more than once, the last reason stands.
        for (const Acceptance& acceptance : accepted)
            if (acceptance.cue == finding.cue) verdict.accepted = acceptance.reason;
        out.verdicts.push_back(std::move(verdict));
    }
    for (const Acceptance& acceptance : accepted) {
        // An acceptance is unused only if its cue was not found at all; one found but not reported
        // still uses it.
        const bool found = std::any_of(out.verdicts.begin(), out.verdicts.end(),
                                       [&](const Verdict& v) { return v.finding.cue == acceptance.cue; });
        if (!found) out.unused.push_back(acceptance);
    }
    return out;
}

// An acceptance closes a reported finding; a finding that is not reported was never open.
bool open(const Verdict& verdict) { return verdict.reported && !verdict.accepted; }

// The same test by which find_cues() chooses the numeric detectors, so four numbers and one odd
// option count too.
bool keeps_its_order(const Question& question) { return numbers(question).has_value(); }

}  // namespace check
