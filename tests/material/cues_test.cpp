// The item-writing check on small questions written for each rule: the elements it
// compares, each cue it must find, and the near misses it must let pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "cp866.h"
#include "cues.h"
#include "words.h"

namespace {

using check::Cue;

// Turns the char32_t text that the checker works on into bytes, one code point at a time, so that
// it can be compared with the narrow literals in the tables and printed in failure messages.
std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) cp866::append_utf8(out, cp);
    return out;
}

// Keeps order and repeats, so comparing the result with an expected list checks both.
std::vector<std::string> shown(const std::vector<std::u32string>& texts) {
    std::vector<std::string> out;
    for (const auto& text : texts) out.push_back(utf8(text));
    return out;
}

// A question whose stem takes the first lines (one a '\n'-separated piece), then the
// options A to E a line each.
check::Question question(std::u32string_view stem, std::array<std::u32string_view, 5> options, char key) {
    check::Question q;
    std::size_t line = 1;
    // Runs while start is at most the size, so an empty stem still gives one empty line. For
    // "ab\ncd" the pieces start at 0 and 3; the missing last '\n' is clamped to the size 5, and
    // start becomes 6, which ends the loop.
    for (std::size_t start = 0; start <= stem.size(); ++line) {
        const std::size_t end = std::min(stem.find(U'\n', start), stem.size());
        q.stem.push_back({line, std::u32string(stem.substr(start, end - start))});
        start = end + 1;
    }
    for (std::size_t i = 0; i < options.size(); ++i) q.options[i] = {line++, std::u32string(options[i])};
    // The key is kept as an index, 'A' being 0 and 'E' being 4, so the letter passed in has to be
    // a capital from A to E.
    q.key = static_cast<std::size_t>(key - 'A');
    return q;
}

// Walks the bits upward, so the letters come out in alphabetical order and an expected string such
// as "AD" has to be written that way too. No picks give an empty string.
std::string letters(const check::Picks& picks) {
    std::string out;
    for (std::size_t i = 0; i < check::kOptions; ++i)
        if (picks.test(i)) out += static_cast<char>('A' + i);
    return out;
}

// Returns the first finding of that cue, or null when there is none. The pointer leads into the
// caller's vector, which must stay alive and unchanged while it is used.
const check::Finding* finding_of(const std::vector<check::Finding>& findings, Cue cue) {
    const auto at = std::find_if(findings.begin(), findings.end(), [&](const auto& f) { return f.cue == cue; });
    return at == findings.end() ? nullptr : &*at;
}

// ----------------------------------------------------------------- elements

struct Splitting {
    std::u32string_view text;
    // In the order of the text with repeats kept: the two addresses in the table give "172" and
    // "16" twice each.
    std::vector<std::string> elements;
};

// The rows also pin what leaves no element: the brackets, commas and semicolons between items, and
// the short words "и" and "при". A minus joins the number in "-6,25" but stands as an element of
// its own in "n - 1", and ">>=" is not broken up.
TEST(Elements, OfFormulasAddressesTuplesAndRussianWords) {
    const Splitting cases[] = {
        {U"Theta(n^2 log n)", {"theta", "n", "^", "2", "log", "n"}},
        {U"Theta(n^2 log^2 n)", {"theta", "n", "^", "2", "log", "^", "2", "n"}},
        // An address is its numbers, so that two addresses share what they share.
        {U"172.16.32.0; 172.16.47.255; 4094", {"172", "16", "32", "0", "172", "16", "47", "255", "4094"}},
        {U"(3, 2, 3); b3 и a3 параллельны", {"3", "2", "3", "b3", "a3", "параллельн"}},
        // Case and endings aside: one element; Ё read as Е.
        {U"Состояния СОСТОЯНИЙ состояние Ёлка ёлки", {"состоян", "состоян", "состоян", "елк", "елк"}},
        // A decimal comma, a sign against a number, a minus between operands.
        {U"-6,25 при n - 1 >= 0,5", {"-6.25", "n", "-", "1", ">=", "0.5"}},
        {U"по-прежнему h.txt, f = b'c' + 'a", {"по-прежнему", "h.txt", "f", "=", "b'c'", "+", "'a"}},
        {U"x = y -- - z >>= 1 ;", {"x", "=", "y", "--", "-", "z", ">>=", "1"}},
    };
    // The text of the row is added to the message, since the loop would otherwise not show which
    // row failed. EXPECT lets the remaining rows run.
    for (const auto& c : cases) EXPECT_EQ(shown(check::elements(c.text)), c.elements) << utf8(c.text);
}

struct Amount {
    std::u32string_view text;
    // When this is false the text must give no quantity at all, and the value and unit of the row
    // are never looked at.
    bool number;
    double value;
    // Written as elements, not as in the option: "КБ" is expected as "кб" and "состояния" as
    // "состоян". A bare number has an empty unit.
    std::vector<std::string> unit;
};

// A power is worked out, 2^23 being 8388608, while digits alone are not enough: "010011" must be
// refused. The refusal of "inf" matters again in the cue table, where a median is taken of the
// four options that are left.
TEST(Elements, OptionsThatAreNumbers) {
    const Amount cases[] = {
        {U"24 КБ", true, 24, {"кб"}},
        {U"-25,0", true, -25, {}},
        {U"1.5 нс", true, 1.5, {"нс"}},
        {U"2^23", true, 8388608, {}},
        {U"2 состояния", true, 2, {"состоян"}},
        {U"010011", false, 0, {}},  // a bit string
        {U"2 1 3", false, 0, {}},   // three numbers
        {U"inf", false, 0, {}},
        {U"около 3,3", false, 0, {}},
    };
    for (const auto& c : cases) {
        const auto q = check::quantity(c.text);
        // ASSERT leaves the test on a mismatch, so past this line the quantity is present exactly
        // when the row expects one, and skipping the empty ones makes the dereferences below
        // valid.
        ASSERT_EQ(q.has_value(), c.number) << utf8(c.text);
        if (!q) continue;
        EXPECT_DOUBLE_EQ(q->value, c.value) << utf8(c.text);
        EXPECT_EQ(shown(q->unit), c.unit) << utf8(c.text);
    }
}

// -------------------------------------------------------------- cues found

struct Cued {
    // Also becomes the test's name through case_name, so two labels must still differ once their
    // spaces and punctuation have turned into underscores.
    const char* what;
    check::Question question;
    // Only this cue is looked up; the same question may give findings of other cues without
    // failing the row.
    Cue cue;
    std::string picks;  // the letters it must pick; none for a cue that names no option
    // Left empty, the words of the finding are not compared at all; it does not mean that none are
    // expected.
    std::vector<std::string> words = {};
};

// GoogleTest uses this to print the parameter of a failed test; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const Cued& c) { return out << c.what; }

// In each row the expected picks either include the key or are empty. Worked for "18 5 1": 18
// leads three options, 5 is second in two and 1 is last in four, so C has the commonest number in
// every place. In the interrupts row 9 and 10 tie for second place with two options each, hence
// "CD". For the ratio, 3 / 1.5 and 6 / 3 are both 2, which picks B. Taking 90 out of 10, 20, 90,
// 30, 40 leaves a rising row, but no single removal does that for 5, 3, 4, 1, 2.
const Cued kCued[] = {
    {"centre of formula variations",
     question(U"Какова асимптотика числа вызовов?",
              {U"Theta(n^2 log n)", U"Theta(n^2)", U"Theta(n^3)", U"Theta(n log n)", U"Theta(n^2 log^2 n)"}, 'A'),
     Cue::centre, "A"},
    {"centre tied between two",
     question(U"Каковы адрес сети, широковещательный адрес и число узлов?",
              {U"172.16.32.0; 172.16.32.255; 254", U"172.16.45.0; 172.16.45.255; 254",
               U"172.16.40.0; 172.16.47.255; 2046", U"172.16.32.0; 172.16.47.255; 4094",
               U"172.16.32.0; 172.16.63.255; 8190"},
              'D'),
     Cue::centre, "AD"},
    {"part majority of numbers",
     question(U"Что напечатает программа?", {U"18 5 257", U"20 3 1", U"18 5 1", U"18 14 1", U"8 15 1"}, 'C'),
     Cue::parts, "C"},
    {"part majority of fields, inflected alike",
     question(U"Сколько будет прерываний?",
              {U"3 кадра: 9 прерываний; 4 кадра: 7 прерываний", U"3 кадра: 10 прерываний; 4 кадра: 9 прерываний",
               U"3 кадра: 9 прерываний; 4 кадра: 10 прерываний", U"3 кадра: 9 прерываний; 4 кадра: 9 прерываний",
               U"3 кадра: 11 прерываний; 4 кадра: 10 прерываний"},
              'C'),
     Cue::parts, "CD"},
    {"longest",
     question(U"Какая структура подходит?",
              {U"Стек", U"Куча", U"Очередь", U"Дек", U"Таблица с открытой адресацией и двойным хешированием"}, 'E'),
     Cue::longest, "E"},
    {"shortest",
     question(U"Что у потоков процесса общее?",
              {U"Стек вызовов с локальными переменными", U"Таблица открытых файловых дескрипторов",
               U"Маска блокированных сигналов процесса", U"Счётчик команд", U"Значения регистров процессора целиком"},
              'D'),
     Cue::shortest, "D"},
    {"clang: the stem's word in one option only",
     question(U"Какой протокол обеспечивает надёжную доставку данных?",
              {U"UDP без установления соединения", U"TCP с подтверждением доставки", U"ICMP для служебных сообщений",
               U"ARP для поиска адресов", U"IGMP для групповой рассылки"},
              'B'),
     Cue::clang, "B", {"доставку"}},
    {"mirror: the same words swapped",
     question(U"Какое утверждение верно?",
              {U"Всякая LR(1)-грамматика является LL(1)-грамматикой", U"Всякая однозначная грамматика является LR(1)",
               U"Леворекурсивная грамматика бывает LL(1)", U"LALR(1) не даёт новых конфликтов",
               U"Всякая LL(1)-грамматика является LR(1)-грамматикой"},
              'E'),
     Cue::mirror, "AE"},
    {"mirror: opposite operators",
     question(U"Что следует из условия?", {U"P = NP", U"P != NP", U"NP = coNP", U"L = NL", U"PSPACE = EXPTIME"}, 'B'),
     Cue::mirror, "AB"},
    {"mirror: one option the other negated",
     question(U"Что произойдёт при вызове?",
              {U"Программа завершится", U"Стек переполнится", U"Программа не завершится", U"Вызов будет отброшен",
               U"Куча исчерпается"},
              'C'),
     Cue::mirror, "AC"},
    {"numbers ascending but for the one put in",
     question(U"Сколько сравнений?", {U"10", U"20", U"90", U"30", U"40"}, 'C'), Cue::ascending, "C"},
    {"numbers out of order, none alone to blame",
     question(U"Сколько сравнений?", {U"5", U"3", U"4", U"1", U"2"}, 'A'), Cue::ascending, ""},
    {"median", question(U"Сколько сравнений?", {U"10", U"20", U"30", U"50", U"70"}, 'C'), Cue::median, "C"},
    {"median of four numbers and an odd one",
     question(U"Что напечатает программа?", {U"8388608", U"33554432", U"inf", U"9007199254740992", U"67108864"}, 'E'),
     Cue::median, "BE"},
    {"a pair at one ratio on both sides",
     question(U"Каково среднее время?", {U"1,5 нс", U"3 нс", U"6 нс", U"7 нс", U"20 нс"}, 'B'), Cue::bracket, "B"},
    {"all of the above and none of the above",
     question(U"Какие из утверждений (1)-(3) верны?", {U"(1) и (2)", U"только (2)", U"(1) и (3)", U"ни одно из трёх",
                                                       U"все три"},
              'E'),
     Cue::all_or_none, "DE"},
    {"a negative stem in small letters",
     question(U"Дан массив из n чисел.\nКакой из алгоритмов сортировки не является\nустойчивым?",
              {U"сортировка слиянием", U"сортировка вставками", U"пирамидальная сортировка", U"сортировка пузырьком",
               U"сортировка подсчётом"},
              'C'),
     Cue::negative, "", {"не"}},
    {"a negative stem that is an instruction",
     question(U"Укажите утверждение, которое неверно.", {U"2 + 2 = 4", U"3 > 2", U"1 = 2", U"0 < 1", U"5 >= 5"}, 'C'),
     Cue::negative, "", {"неверно"}},
    {"absolute words in wrong options only",
     question(U"Может ли компилятор вынести чтение из цикла?",
              {U"Нет: запись в a[i] может изменить *b", U"Нет: разыменование всегда побочный эффект",
               U"Да: объявление const гарантирует неизменность", U"Да, но только для известного n",
               U"Нет: указатели неявно volatile"},
              'A'),
     Cue::absolute, "", {"всегда", "гарантирует", "только"}},
};

class CueTable : public ::testing::TestWithParam<Cued> {};

// Takes each row through the whole path: find the cues, pick out the expected one, compare its
// options and words, then see that it is reported for this key and described under its own name.
TEST_P(CueTable, IsFoundPickingItsOptionsAndReported) {
    const Cued& c = GetParam();
    const auto findings = check::find_cues(c.question);
    const check::Finding* found = finding_of(findings, c.cue);
    // Has to be an ASSERT, as the lines below dereference the pointer.
    ASSERT_NE(found, nullptr) << "found instead: " << findings.size() << " other cues";
    // An exact match: one pick too many fails the row just as a missing one does.
    EXPECT_EQ(letters(found->picks), c.picks);
    if (!c.words.empty()) {
        EXPECT_EQ(shown(found->words), c.words);
    }
    EXPECT_TRUE(check::reported(*found, c.question.key));
    EXPECT_NE(check::describe(*found, c.question.key).find(std::string(check::name(c.cue)) + ": "), std::string::npos);
}

std::string case_name(const ::testing::TestParamInfo<Cued>& test) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores in a parameter's name. The cast is
    // needed because isalnum is undefined for a negative char.
    for (char c : std::string_view(test.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Makes a separate test of each row, so one failing row does not stop the others. The table has to
// stay defined above this line.
INSTANTIATE_TEST_SUITE_P(Rules, CueTable, ::testing::ValuesIn(kCued), case_name);

// ------------------------------------------------------------ near misses

struct Sound {
    const char* what;
    check::Question question;
};

// Questions a cue's rule comes close to without meeting it: none of them may be
// reported, and the first two have no cue at all.
TEST(SoundQuestions, AreNotFlagged) {
    // Shared by the first two rows, which therefore differ only in stem and key.
    const std::array<std::u32string_view, 5> structures = {U"двоичная куча", U"отсортированный массив", U"хеш-таблица",
                                                           U"связный список", U"стек"};
    // The order matters: the first two rows are held to the stricter check below, so a row that
    // may have an unreported cue belongs after them. In the third row the median of 10 to 14 is
    // 12, option C, while the key is B. In the fourth "только" stands in all five options, the key
    // among them.
    const Sound cases[] = {
        {"options of one kind, none standing out",
         question(U"Какая структура данных даёт извлечение минимума за O(log n)?", structures, 'A')},
        {"a negative in capitals, a bound and an aside",
         question(U"Какая структура (не считая дерева) НЕ даёт извлечение\nминимума не более чем за O(log n)?",
                  structures, 'B')},
        {"numbers ascending, the key not the median",
         question(U"Сколько рёбер в дереве на 12 вершинах?", {U"10", U"11", U"12", U"13", U"14"}, 'B')},
        {"the absolute word in the key too",
         question(U"Какое утверждение верно?",
                  {U"F = 1 тогда и только тогда, когда A = 1", U"F = 1 тогда и только тогда, когда B = 1",
                   U"F = 1 тогда и только тогда, когда C = 1", U"F = 1 тогда и только тогда, когда A = B",
                   U"F = 1 тогда и только тогда, когда B = C"},
                  'D')},
        {"a family of orderings, no mirror pair",
         question(U"В каком порядке выполнятся процессы?",
                  {U"P4, P1, P3, P2, P5", U"P4, P2, P1, P3, P5", U"P1, P4, P2, P3, P5", U"P4, P3, P1, P2, P5",
                   U"P5, P4, P1, P2, P3"},
                  'A')},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        // The list of acceptances is empty, so no verdict here can owe its silence to one.
        const auto review = check::review(cases[k].question, {});
        for (const auto& verdict : review.verdicts)
            EXPECT_FALSE(verdict.reported) << cases[k].what << ": "
                                           << check::describe(verdict.finding, cases[k].question.key);
        // Here even an unreported verdict is a failure, where the later rows may have some.
        if (k < 2) {
            EXPECT_TRUE(review.verdicts.empty()) << cases[k].what;
        }
    }
}

// ------------------------------------------------------------ acceptance

TEST(Review, KeepsAnAcceptedCueOpenNoLongerAndNamesAnAcceptanceWithoutItsCue) {
    // The same question as the "median" row of the cue table: 30 is the middle of the five numbers
    // and the key. It must give exactly one verdict, since the checks below count them.
    const auto q = question(U"Сколько сравнений?", {U"10", U"20", U"30", U"50", U"70"}, 'C');
    // Names are matched whatever their case, and a word that names no cue gives an empty result,
    // not some default cue.
    ASSERT_EQ(check::cue_named(U"МЕДИАНА"), Cue::median);
    EXPECT_EQ(check::cue_named(U"середина?"), std::nullopt);

    // The state before any acceptance, against which the second review is compared: the verdict is
    // open.
    const auto untouched = check::review(q, {});
    ASSERT_EQ(untouched.verdicts.size(), 1u);
    EXPECT_TRUE(check::open(untouched.verdicts[0]));

    // One acceptance fits a cue the question has, the other names a cue it lacks. The numbers 9
    // and 10 are the lines the acceptances are said to stand on.
    const auto kept = check::review(q, {{Cue::median, "числа - последовательные ошибки на единицу", 9},
                                        {Cue::centre, "устарело", 10}});
    ASSERT_EQ(kept.verdicts.size(), 1u);
    // Accepting does not remove the verdict: it is still listed, no longer open, and carries the
    // reason given.
    EXPECT_FALSE(check::open(kept.verdicts[0]));
    EXPECT_EQ(kept.verdicts[0].accepted, "числа - последовательные ошибки на единицу");
    // Only the acceptance of the absent cue comes back as unused, with its line kept so that the
    // entry can be pointed to.
    ASSERT_EQ(kept.unused.size(), 1u);
    EXPECT_EQ(kept.unused[0].cue, Cue::centre);
    EXPECT_EQ(kept.unused[0].line, 10u);
}

}  // namespace
