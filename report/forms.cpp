// The text form, the CSV forms, and the parts they share with the page.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "forms.h"
#include "parts.h"
#include "text.h"

namespace report {

// The optional is tested first, so an undefined figure comes back as `none`: the tables for
// reading pass a dash, the CSV forms an empty string. std::to_chars ignores the locale, so the
// decimal separator is a point in the text and in the CSV alike.
std::string decimal(std::optional<double> figure, int places, const std::string& none) {
    if (!figure) return none;
    const double scale = std::pow(10.0, places);
    // Rounded first, so that a figure a hair below zero is written "0.000", not "-0.000".
    const double rounded = std::round(*figure * scale) / scale + 0.0;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, places);
    // std::to_chars writes no terminating zero, so the string has to be built from the range that
    // ends at `written.ptr`.
    return std::string(text, written.ptr);
}

// The current value comes first and the one the candidate saw second: "12" and "10" give "12 (было
// 10)".
std::string beside_seen(const std::string& now, const std::string& seen) { return now + " (было " + seen + ")"; }

// Credit to all is decided before the letters are looked at. Otherwise each character of `letters`
// is one right answer: "B" takes the singular, "BD" gives "верные ответы B и D", and "ABD" gives
// "A, B и D" after the plural.
std::string scoring_words(const std::string& letters, bool credited_to_all) {
    if (credited_to_all) return "засчитан всем";
    std::string words = letters.size() == 1 ? "верный ответ " : "верные ответы ";
    for (std::size_t i = 0; i < letters.size(); ++i)
        words += (i == 0 ? "" : i + 1 == letters.size() ? " и " : ", ") + std::string(1, letters[i]);
    return words;
}

namespace parts {
namespace {

// A no-break space keeps a figure and its sign on one line.
constexpr const char* kNoBreak = "\u00a0";

// `share` is a fraction, not a percentage: 0.05 gives 5. Rounding matters because 0.29 * 100 comes
// out a hair below 29 in a double, and a bare cast would cut it to 28.
std::string percent(double share) { return std::to_string(static_cast<int>(std::lround(share * 100))) + kNoBreak + "%"; }

// `letter` counts from zero, as the index into a question's `letters` does: 0 is A, 2 is C.
std::string letter_of(int letter) { return std::string(1, static_cast<char>('A' + letter)); }

// `scores` holds the letters that count as right as plain characters, so an amended key with
// several letters is covered: with "BD", indexes 1 and 3 are scoring.
bool is_scoring(const QuestionFigures& question, int letter) {
    return question.scores.find(static_cast<char>('A' + letter)) != std::string::npos;
}

// `holds` is a plain function pointer, so a lambda passed here must capture nothing. The numbers
// come back in the order of `figures.questions`.
std::vector<int> numbers_where(const Figures& figures, bool (*holds)(const QuestionFigures&)) {
    std::vector<int> numbers;
    for (const QuestionFigures& question : figures.questions)
        if (holds(question)) numbers.push_back(question.number);
    return numbers;
}

// Both limits belong to the better side: a value equal to kReliableFrom is satisfactory, and one
// equal to kUnreliableBelow is borderline.
std::string reliability_verdict(double kr20) {
    if (kr20 >= kReliableFrom) return "удовлетворительная";
    if (kr20 < kUnreliableBelow) return "неудовлетворительная";
    return "на границе";
}

}  // namespace

const char* const kTitle = "Отчёт экзаменатора";

// For words the report makes itself. Candidate names, grades, machines and addresses go through
// Cell::outside instead, so a row that carries one of them is built cell by cell.
Cells own_cells(const std::vector<std::string>& words) {
    Cells cells;
    for (const std::string& word : words) cells.push_back(text::Cell::own(word));
    return cells;
}

Cells candidate_header() { return text::own_row({"Кандидат", "Дата", "Минут", "Верно", "Неверно", "Баллы", "Оценка"}); }

// The cells must stay in the order of candidate_header(), seven of them. For a rescored line,
// score and grade are compared with what was seen separately, so either can carry its old value
// without the other.
Cells candidate_cells(const CandidateLine& line) {
    using text::Cell;
    std::string score = std::to_string(line.score), grade = line.grade;
    // Where the amended key changes the number right and leaves the score, there is
    // nothing beside it to show.
    if (line.rescored && line.seen_score != line.score) score = beside_seen(score, std::to_string(line.seen_score));
    if (line.rescored && line.seen_grade != line.grade) grade = beside_seen(grade, line.seen_grade);
    // The grade stays an outside cell even after beside_seen() has added words to it, because the
    // text within still comes from the candidate's line.
    return {Cell::outside(line.name), Cell::own(line.date),  Cell::own(line.minutes),  Cell::own(line.right),
            Cell::own(line.wrong),    Cell::own(score), Cell::outside(grade)};
}

// Mean and median are optional, and each is replaced by a dash on its own when undefined; the
// count is printed regardless.
std::string summary_line(const Figures& figures) {
    return "Попыток: " + std::to_string(figures.count) + ". Средний балл: " + decimal(figures.mean, 1, "—") +
           ". Медиана: " + decimal(figures.median, 1, "—") + ".";
}

// Both ends of the label are inclusive, hence the minus one: were kBinWidth 50, a bin with low 500
// would read 500–549, and the next one would begin at 550 without overlap.
std::string bin_label(const Bin& bin) { return std::to_string(bin.low) + "–" + std::to_string(bin.low + kBinWidth - 1); }

std::string too_few_line() {
    return "Попыток меньше " + std::to_string(kFewestSittings) +
           " — слишком мало, чтобы показатели вопросов и теста что-то значили; они не приводятся.";
}

std::string unstable_line() {
    return "Внимание: попыток меньше " + std::to_string(kStableSittings) +
           ", все показатели ниже неустойчивы — другая группа может дать совсем другие.";
}

// Says which sittings were counted and by which key. The first note is present in either branch;
// each of the others is added only when its case occurs, so the result is never empty.
std::vector<std::string> counting_notes(const Figures& figures) {
    std::vector<std::string> notes;
    if (figures.every_sitting)
        notes.push_back("Учтены все законченные попытки, повторные тоже (--all-attempts).");
    else
        notes.push_back("Учтена первая законченная попытка каждого кандидата" +
                        (figures.later_sittings > 0
                             ? "; повторных не учтено: " + std::to_string(figures.later_sittings) +
                                   " (--all-attempts учитывает все)."
                             : std::string(".")) +
                        " Попытки, прерванные клавишей Esc, не учитываются.");
    if (figures.cut_short > 0)
        notes.push_back("Попыток, прерванных по времени: " + std::to_string(figures.cut_short) +
                        ". Их неотвеченные вопросы считаются неверными в суммах, группах и KR-20, но не входят в "
                        "решаемость и доли букв своего вопроса.");
    // question_list() gives an empty string for an empty list, so the sentence is left out here
    // rather than written without numbers.
    if (!figures.credited.empty())
        notes.push_back("Засчитаны всем: " + question_list(figures.credited) +
                        ". Такой вопрос не входит ни в свои показатели, ни в показатели остальных, ни в KR-20.");
    // A question counts as rekeyed when its scoring letters differ from the single letter in
    // `right`. With right B and scores "BD", question 7 gives "вопрос 7 — верные ответы B и D (в
    // ключе программы B)". Questions credited to all are passed over, as the note before names
    // them.
    std::string rekeyed;
    for (const QuestionFigures& question : figures.questions)
        if (!question.credited_to_all && question.scores != std::string(1, question.right))
            rekeyed += (rekeyed.empty() ? "" : "; ") + std::string("вопрос ") + std::to_string(question.number) + " — " +
                       scoring_words(question.scores, false) + " (в ключе программы " + question.right + ")";
    if (!rekeyed.empty()) notes.push_back("Ключ изменён поправками: " + rekeyed + ".");
    // One rescored line is enough for the note, since it explains the "было" values that
    // candidate_cells() may put in the table.
    const bool rescored = std::any_of(figures.candidates.begin(), figures.candidates.end(),
                                      [](const CandidateLine& line) { return line.rescored; });
    if (rescored)
        notes.push_back("Баллы и оценки посчитаны по ключу с поправками; «было» — то, что кандидат видел в конце теста.");
    return notes;
}

// Names at most `most` numbers and counts the rest. For 1 to 5 with `most` 5 the result is "1, 2,
// 3, 4 и 5"; with `most` 3 it is "1, 2, 3 и ещё 2". The numbers are taken in the order given, so a
// caller that wants them ascending sorts first.
std::string question_list(const std::vector<int>& numbers, std::size_t most) {
    std::string out;
    const std::size_t shown = std::min(numbers.size(), most);
    for (std::size_t i = 0; i < shown; ++i) {
        // The word "и" joins the last number only when the list is complete. In a cut list it
        // would clash with the "и ещё" that follows, so a comma stands there.
        if (i > 0) out += i + 1 == shown && shown == numbers.size() ? " и " : ", ";
        out += std::to_string(numbers[i]);
    }
    // `shown` is never above the size, so this unsigned subtraction cannot wrap.
    if (shown < numbers.size()) out += " и ещё " + std::to_string(numbers.size() - shown);
    return out;
}

// Empty when no letter is suggested; key_mark() relies on that to leave out the colon and the
// command.
std::string amend_hint(const QuestionFigures& question) {
    if (!question.suggested_key) return "";
    return "cstest amend " + std::to_string(question.number) + " --key " + std::string(1, *question.suggested_key);
}

// `check_key` decides whether there is a mark at all, and the suggested letter only lengthens it.
// A question can be marked for its key without having a letter to propose.
std::string key_mark(const QuestionFigures& question) {
    if (!question.check_key) return "";
    const std::string hint = amend_hint(question);
    return hint.empty() ? "проверить ключ" : "проверить ключ: " + hint;
}

// The questions whose key to check, the worst first: the key's correlation with the
// rest of the test the lowest.
std::vector<const QuestionFigures*> keys_to_check(const Figures& figures) {
    // The pointers refer to elements of `figures.questions`, so the result is valid only while
    // that vector lives and is not resized.
    std::vector<const QuestionFigures*> marked;
    for (const QuestionFigures& question : figures.questions)
        if (question.check_key) marked.push_back(&question);
    // The stable sort leaves questions with equal correlation in the order they have in the
    // figures, so the report does not shuffle ties.
    std::stable_sort(marked.begin(), marked.end(), [](const QuestionFigures* one, const QuestionFigures* other) {
        // An undefined correlation is ranked as zero: after the negative ones and before the
        // positive ones.
        return one->discrimination.value_or(0) < other->discrimination.value_or(0);
    });
    return marked;
}

// The reason follows from the suggestion. With a suggested letter the text names it and adds the
// amend command; without one it says that the key itself correlates negatively. The caller passes
// questions that keys_to_check() has picked, as `check_key` is not tested here.
std::string key_finding(const QuestionFigures& question) {
    const std::string why = question.suggested_key
                                ? std::string("буква ") + *question.suggested_key + " связана с остальным тестом сильнее ключа"
                                : "ключ связан с остальным тестом отрицательно";
    return "Проверьте ключ вопроса " + std::to_string(question.number) + ": " + why +
           (question.suggested_key ? "; можно рассмотреть " + amend_hint(question) : "") + ".";
}

// Builds the main points in the order they are read: summary, warnings, keys to check, pairs,
// reliability, weak distractors, flagged questions, and last the counting notes. Each line is a
// whole paragraph without a line break; report_text() wraps it.
std::vector<std::string> findings(const Figures& figures, const PairScreen& pairs) {
    std::vector<std::string> lines{summary_line(figures)};
    // The comma expression appends the line and then yields `lines`. With too few sittings the
    // list ends here at two entries, without the counting notes.
    if (figures.too_few) return lines.push_back(too_few_line()), lines;
    if (figures.unstable) lines.push_back(unstable_line());
    const std::vector<const QuestionFigures*> to_check = keys_to_check(figures);
    // The first kKeysNamedFirst questions get a sentence each; the loop below gathers the
    // remaining ones into a single line. Both count from the same constant, so no question is
    // named twice or dropped.
    for (std::size_t i = 0; i < to_check.size() && i < static_cast<std::size_t>(kKeysNamedFirst); ++i)
        lines.push_back(key_finding(*to_check[i]));
    if (to_check.size() > static_cast<std::size_t>(kKeysNamedFirst)) {
        std::vector<int> others;
        for (std::size_t i = kKeysNamedFirst; i < to_check.size(); ++i) others.push_back(to_check[i]->number);
        // `to_check` is ordered by correlation, so the numbers are sorted again to read in
        // ascending order.
        std::sort(others.begin(), others.end());
        // Passing the list's own size as the limit switches off the "и ещё" shortening, so every
        // remaining question is named.
        lines.push_back("Проверьте ключ и в вопросах " + question_list(others, others.size()) +
                        " (в таблице вопросов ниже).");
    }
    if (!pairs.flagged.empty())
        lines.push_back("Пар с необычно многими общими ошибками: " + std::to_string(pairs.flagged.size()) +
                        " (ниже, в разделе о списывании). Это повод посмотреть, а не доказательство.");
    const TestFigures& test = figures.test;
    // Dereferencing `kr20` for the verdict depends on this test. The interval is shown on the
    // strength of `kr20_low` alone, so the two bounds are expected to be set together. No full
    // stop is added, because measurement_line() ends with its own.
    if (test.kr20)
        lines.push_back("Надёжность KR-20: " + decimal(test.kr20, 2, "") +
                        (test.kr20_low ? " [" + decimal(test.kr20_low, 2, "") + "; " + decimal(test.kr20_high, 2, "") + "]" : "") +
                        " (" + reliability_verdict(*test.kr20) + "); ошибка измерения " + measurement_line(test));
    if (!test.lowering.empty()) lines.push_back(lowering_line(test));
    // The lambda stops at the first letter that does not work, so a question with several such
    // letters is listed once.
    const auto not_working = numbers_where(figures, [](const QuestionFigures& q) {
        for (const LetterFigures& letter : q.letters)
            if (letter.not_working) return true;
        return false;
    });
    if (!not_working.empty())
        lines.push_back("Неработающие дистракторы (их выбрали меньше " + percent(kWorkingDistractorShare) +
                        "): в вопросах " + question_list(not_working) + ".");
    // `word` must equal the text stored in `flag` letter for letter, "ё" included; another
    // spelling would silently drop the line. The first element is written out as std::pair so that
    // the type of the braced list can be deduced.
    for (const auto& [word, label] : {std::pair{"трудный", "Трудные"}, {"лёгкий", "Лёгкие"}, {"слабый", "Слабые"}}) {
        std::vector<int> numbers;
        for (const QuestionFigures& question : figures.questions)
            if (question.flag == word) numbers.push_back(question.number);
        if (!numbers.empty()) lines.push_back(std::string(label) + ": " + question_list(numbers) + ".");
    }
    for (const std::string& note : counting_notes(figures)) lines.push_back(note);
    return lines;
}

// The short form for a narrow table column: the letter alone, such as "проверить: C", in place of
// the whole command that key_mark() gives.
std::string short_key_mark(const QuestionFigures& question) {
    if (!question.check_key) return "";
    return question.suggested_key ? std::string("проверить: ") + *question.suggested_key : "проверить";
}

// The nine headings here and the nine cells in both branches of question_cells() have to change
// together, as they are matched by position alone.
Cells question_header() { return text::own_row({"№", "Попыток", "Отв.", "Реш.", "Дискр.", "Эфф.", "В−Н", "Флаг", "Ключ"}); }

Cells question_cells(const QuestionFigures& question, int places, const std::string& none) {
    // A question credited to all has no figures of its own, so six cells stay blank to keep the
    // last text under the key column. They are blank rather than `none`, which stands for a figure
    // that could not be determined.
    if (question.credited_to_all)
        return own_cells({std::to_string(question.number), std::to_string(question.sittings), "", "", "", "", "", "",
                          "засчитан всем"});
    return own_cells({std::to_string(question.number),
            std::to_string(question.sittings),
            std::to_string(question.answered),
            decimal(question.facility, places, none),
            decimal(question.discrimination, places, none),
            decimal(question.efficiency, places, none),
            decimal(question.upper_lower, places, none),
            question.flag,
            short_key_mark(question)});
}

// The limits are put in from the constants, so a changed threshold shows in the legend without
// editing the text.
std::string question_legend() {
    return "Попыток — в показателях вопроса; Отв. — ответивших; Реш. — доля верных среди них; Дискр. — "
           "корреляция вопроса с суммой остальных (ниже " +
           decimal(kWeakBelow, 2, "") + " — слабый); Эфф. — та же ковариация, делённая на наибольшую возможную; "
           "В−Н — доля верных в верхних " +
           std::to_string(kGroupPercent) + kNoBreak + "% минус в нижних; трудный — решили меньше " + percent(kHardBelow) +
           ", лёгкий — больше " + percent(kEasyAbove) + "; дистрактор — неверную букву выбрали меньше " +
           percent(kWorkingDistractorShare) + " (из " + std::to_string(kAnswersToJudgeLetters) +
           " и более ответивших); прочерк — не определено.";
}

Cells distractor_header() { return text::own_row({"№", "Буква", "Доля", "Верх", "Низ", "r", "Отметка"}); }

// `letter` indexes `letters` unchecked, so it must lie between 0 and the number of letters less
// one; the callers here loop up to kLetters.
Cells distractor_cells(const QuestionFigures& question, int letter, int places, const std::string& none) {
    const LetterFigures& figures = question.letters[static_cast<std::size_t>(letter)];
    // The mark is settled by precedence. A scoring letter is the key whatever its other figures
    // say; for the others, being the suggested key replaces "не работает", since the next line
    // overwrites it.
    std::string mark = is_scoring(question, letter) ? "ключ" : figures.not_working ? "не работает" : "";
    // `suggested_key` holds a character and `letter` an index, hence the 'A': index 2 matches a
    // suggested C. An empty optional equals no letter, so no separate test is needed.
    if (!is_scoring(question, letter) && question.suggested_key == 'A' + letter) mark = "сильнее ключа";
    return own_cells({std::to_string(question.number), letter_of(letter), decimal(figures.share, places, none),
                      decimal(figures.upper, places, none), decimal(figures.lower, places, none),
                      decimal(figures.point_biserial, places, none), mark});
}

std::string distractor_legend() {
    return "Доля — среди ответивших; Верх и Низ — доли выбравших среди верхних и нижних " +
           std::to_string(kGroupPercent) + kNoBreak +
           "% всех попыток; r — корреляция выбора буквы с суммой остальных вопросов. У ключа r должна быть "
           "положительной, у дистракторов — отрицательной; дистрактор, связанный с тестом сильнее ключа, "
           "указывает на ошибку в ключе.";
}

// Each row shows one figure on three scales: number right, raw score and scaled score. The last
// row takes its values from the errors of measurement, which lie outside the three sets of
// moments.
std::vector<Cells> moments_rows(const TestFigures& test) {
    const auto row = [](const char* name, const std::optional<double>& right, const std::optional<double>& raw,
                        const std::optional<double>& scaled, int places) {
        return own_cells({name, decimal(right, places, "—"), decimal(raw, places, "—"), decimal(scaled, places, "—")});
    };
    return {text::own_row({"", "Верно", "Сырой балл", "Балл"}),
            row("Среднее", test.right.mean, test.raw.mean, test.scaled.mean, 2),
            row("Ст. отклонение", test.right.deviation, test.raw.deviation, test.scaled.deviation, 2),
            row("Асимметрия", test.right.skewness, test.raw.skewness, test.scaled.skewness, 2),
            row("Эксцесс", test.right.kurtosis, test.raw.kurtosis, test.scaled.kurtosis, 2),
            row("Ошибка измерения", test.sem_right, test.sem_raw, test.sem_scaled, 2)};
}

// The value, its verdict and, when there is one, its interval. An undefined KR-20 returns at once,
// which is what makes the dereference for the verdict valid.
std::string reliability_line(const TestFigures& test) {
    if (!test.kr20) return "Надёжность (KR-20): не определена.";
    std::string line = "Надёжность (KR-20) по " + std::to_string(test.questions) + " вопросам: " +
                       decimal(test.kr20, 2, "") + " (" + reliability_verdict(*test.kr20) + ")";
    if (test.kr20_low)
        line += ", " + std::to_string(static_cast<int>(std::lround(kReliabilityConfidence * 100))) +
                "-процентный интервал (Фельдт) от " + decimal(test.kr20_low, 2, "") + " до " +
                decimal(test.kr20_high, 2, "");
    return line + ".";
}

// The end of a sentence, not a whole one: callers put "ошибка измерения" before it, and it brings
// its own full stop. Only `sem_raw` is tested, so `sem_scaled` is expected to be set along with
// it.
std::string measurement_line(const TestFigures& test) {
    if (!test.sem_raw) return "не определена.";
    return "±" + decimal(test.sem_raw, 1, "") + " сырого балла, то есть ±" + decimal(test.sem_scaled, 0, "") +
           " по 1000-балльной шкале: оценка у границы может быть и соседней.";
}

// The empty case matters to test_text(), which prints this line unconditionally; findings() calls
// it only when some question lowers the reliability. One question and several need different
// grammar.
std::string lowering_line(const TestFigures& test) {
    if (test.lowering.empty()) return "Ни один вопрос не снижает надёжность.";
    if (test.lowering.size() == 1)
        return "Без вопроса " + question_list(test.lowering) + " KR-20 был бы выше: он её снижает.";
    return "Без любого из вопросов " + question_list(test.lowering) + " KR-20 был бы выше: они её снижают.";
}

Cells pair_header() { return text::own_row({"Источник", "Где", "Списывающий", "Где", "Ошибок", "Общих", "Ожид.", "K"}); }

namespace {
// Joins machine and address with a blank when both are known, gives the one that is known
// otherwise, and a dash when neither is, so the cell is not left blank.
std::string place_of(const Seat& seat) {
    if (seat.machine.empty() && seat.address.empty()) return "—";
    if (seat.address.empty()) return seat.machine;
    return seat.machine.empty() ? seat.address : seat.machine + " " + seat.address;
}

// Two significant digits instead of fixed places, because the index can be tiny: 0.000012345 reads
// 1.2e-05, where two decimals would show 0.00.
std::string k_text(double k) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", k);
    return text;
}
}  // namespace

// Eight cells in the order of pair_header(). The expected number of matches is the source's wrong
// answers times the match share: 12 wrong at a share of 0.25 give 3.0, to be set against the
// actual matches beside it.
Cells pair_cells(const Pair& pair) {
    using text::Cell;
    return {Cell::outside(pair.source_seat.candidate), Cell::outside(place_of(pair.source_seat)),
            Cell::outside(pair.copier_seat.candidate), Cell::outside(place_of(pair.copier_seat)),
            Cell::own(pair.source_wrong),             Cell::own(pair.matches),
            Cell::own(decimal(pair.source_wrong * pair.match_share, 1, "")), Cell::own(k_text(pair.k_index))};
}

// The threshold goes through k_text() like the K column, so the two can be compared by eye in the
// same notation.
std::string pairs_summary(const PairScreen& pairs) {
    return "Проверено упорядоченных пар: " + std::to_string(pairs.screened) + "; пара отмечается при K < " +
           k_text(pairs.threshold) + ". Отмечено: " + std::to_string(pairs.flagged.size()) + ".";
}

std::string pairs_legend() {
    return "K-индекс (Holland, 1996): вероятность совпасть с неверными ответами источника хотя бы столько раз, "
           "сколько совпал списывающий, если совпадать так же часто, как другие кандидаты с тем же числом "
           "ошибок. Порог — " +
           decimal(kCopyingFalseAlarm, 2, "") +
           ", делённое на число пар (поправка Бонферрони). Отметка — повод посмотреть, никогда не доказательство.";
}

}  // namespace parts

namespace {

using parts::Cells;
using parts::own_cells;
using text::Cell;
using text::Rows;

constexpr int kLongestBar = 40;  // characters, for the fullest bin
constexpr std::size_t kLineWidth = 78;  // of a paragraph, so that it reads on an 80-column terminal

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. A Cyrillic
// letter takes two bytes but counts as one; size() would make Russian lines break at about half
// the width.
std::size_t characters(const std::string& utf8) {
    std::size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// `paragraph` in lines of at most kLineWidth characters, broken at blanks, the first
// line after `first`, every other after as many blanks.
std::string wrapped(const std::string& paragraph, const std::string& first = "") {
    std::string out = first, line;
    // The indent is as wide as `first` in characters, so later lines align with the text after a
    // "- ". `line` holds neither of them, which is why the width test below adds the indent.
    const std::string indent(characters(first), ' ');
    std::size_t at = 0;
    while (at < paragraph.size()) {
        // Only the ordinary blank is a place to break. The no-break space from kNoBreak stays
        // inside its word, so a figure and its percent sign move to the next line together.
        const std::size_t blank = paragraph.find(' ', at);
        const std::string word = paragraph.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        at = blank == std::string::npos ? paragraph.size() : blank + 1;
        // The 1 is the blank that would join the word to the line. A word too long for any line is
        // not split: when `line` is empty it is taken as it is, and that line runs over
        // kLineWidth.
        if (!line.empty() && characters(indent) + characters(line) + 1 + characters(word) > kLineWidth) {
            out += line + "\n" + indent;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line is still pending when the loop ends. The result ends with a line break even
    // for an empty paragraph.
    return out + line + "\n";
}

std::string candidates_text(const Figures& figures) {
    Rows rows{parts::candidate_header()};
    for (const CandidateLine& line : figures.candidates) rows.push_back(parts::candidate_cells(line));
    return text::table_text(rows);
}

// A bin's bar: as long as its count against the fullest bin's, and at least one
// character.
std::string bar(int count, int fullest) {
    // `fullest` must be above zero, which holds because histogram_text() asks for a bar only when
    // the bin's count is positive. With a fullest bin of 30, a count of 10 gives 13.3 and so 13
    // characters; a count of 1 against 200 gives 0.2, rounds to 0 and is raised to 1.
    return std::string(static_cast<std::size_t>(std::max(1L, std::lround(count * double(kLongestBar) / fullest))), '#');
}

std::string histogram_text(const Figures& figures) {
    int fullest = 0;
    // The longest bar sets the scale for the others, so the maximum is needed before the first row
    // is built.
    for (const Bin& bin : figures.histogram) fullest = std::max(fullest, bin.count);
    Rows rows{text::own_row({"Баллы", "Попыток"})};
    for (const Bin& bin : figures.histogram) {
        rows.push_back({Cell::own(parts::bin_label(bin)), Cell::own(bin.count)});
        // The bar is a third cell without a heading, and an empty bin has no such cell, so the
        // rows of this table differ in length.
        if (bin.count > 0) rows.back().push_back(Cell::own(bar(bin.count, fullest)));
    }
    return text::table_text(rows);
}

// The text form shows two places and a dash for an undefined figure; the CSV tables below use
// three places and an empty cell, which a spreadsheet does not take for text.
std::string questions_text(const Figures& figures) {
    Rows rows{parts::question_header()};
    for (const QuestionFigures& question : figures.questions) rows.push_back(parts::question_cells(question, 2, "—"));
    return text::table_text(rows) + "\n" + wrapped(parts::question_legend());
}

std::string distractors_text(const Figures& figures) {
    Rows rows{parts::distractor_header()};
    for (const QuestionFigures& question : figures.questions) {
        // A question credited to all would fill a row per letter without having figures to show.
        if (question.credited_to_all) continue;
        for (int letter = 0; letter < kLetters; ++letter) rows.push_back(parts::distractor_cells(question, letter, 2, "—"));
    }
    return text::table_text(rows) + "\n" + wrapped(parts::distractor_legend());
}

std::string test_text(const TestFigures& test) {
    return text::table_text(parts::moments_rows(test)) + "\n" + wrapped(parts::reliability_line(test)) +
           wrapped("Ошибка измерения " + parts::measurement_line(test)) + wrapped(parts::lowering_line(test));
}

// The summary and the legend are printed even when both lists are empty, so the reader sees how
// many pairs were screened and by what threshold.
std::string pairs_text(const PairScreen& pairs) {
    std::string out = wrapped(parts::pairs_summary(pairs));
    for (const auto& [title, list] : {std::pair{"Отмеченные пары", &pairs.flagged}, {"Самые необычные из остальных", &pairs.unusual}}) {
        if (list->empty()) continue;
        Rows rows{parts::pair_header()};
        for (const Pair& pair : *list) rows.push_back(parts::pair_cells(pair));
        out += "\n" + std::string(title) + ":\n" + text::table_text(rows);
        // The address of the list tells which of the two is being printed. Only flagged pairs have
        // their common wrong answers spelled out; the unusual ones get the table alone.
        if (list == &pairs.flagged) {
            for (const Pair& pair : *list) {
                // Question number and letter are joined without a blank and the answers separated
                // by one, as in "3B 17D", so wrapped() can break between answers but not inside
                // one.
                std::string shared;
                for (const SharedAnswer& answer : pair.shared)
                    shared += (shared.empty() ? "" : " ") + std::to_string(answer.question) + answer.letter;
                // The names enter a paragraph here and not a table cell, so they are passed
                // through text::printable() explicitly.
                out += wrapped(text::printable(pair.source_seat.candidate) + " и " +
                               text::printable(pair.copier_seat.candidate) + ", общие ошибки: " + shared);
            }
        }
    }
    return out + "\n" + wrapped(parts::pairs_legend());
}

// The questions' figures in the shape of the CSV kept since the first report.
Cells csv_question_cells(const QuestionFigures& question) {
    // The order is fixed by the header in report_csv(): number, answered, three figures, one share
    // per letter, right letter, flag.
    std::vector<std::string> cells{std::to_string(question.number), std::to_string(question.answered),
                                   decimal(question.facility, 3, ""), decimal(question.discrimination, 3, ""),
                                   decimal(question.upper_lower, 3, "")};
    // The header names five letters, A to E, so `letters` must hold five entries or the right
    // letter and the flag land under the wrong headings.
    for (const LetterFigures& letter : question.letters) cells.push_back(decimal(letter.share, 3, ""));
    cells.push_back(std::string(1, question.right));
    cells.push_back(question.flag);
    return own_cells(cells);
}

std::string flag01(bool value) { return value ? "1" : "0"; }

std::string questions_table(const Figures& figures) {
    Rows rows{text::own_row({"question", "sittings", "answered", "facility", "discrimination", "efficiency", "upper_lower",
                             "right", "scores", "credited", "flag", "check_key", "suggested_key", "kr20_without"})};
    for (const QuestionFigures& q : figures.questions) {
        // `kr20_without` is indexed by question number less one, not by the position in
        // `questions`. The bounds test leaves the cell empty when the vector is shorter, as when
        // it holds nothing.
        const auto at = static_cast<std::size_t>(q.number - 1);
        const std::string without = at < figures.test.kr20_without.size() ? decimal(figures.test.kr20_without[at], 3, "") : "";
        rows.push_back(own_cells({std::to_string(q.number), std::to_string(q.sittings), std::to_string(q.answered),
                                  decimal(q.facility, 3, ""), decimal(q.discrimination, 3, ""), decimal(q.efficiency, 3, ""),
                                  decimal(q.upper_lower, 3, ""), std::string(1, q.right), q.scores,
                                  flag01(q.credited_to_all), q.flag, flag01(q.check_key),
                                  q.suggested_key ? std::string(1, *q.suggested_key) : "", without}));
    }
    return text::csv_text(rows);
}

// One row per question and letter, so the figures can be filtered by letter. Questions credited to
// all are left out here, while questions_table() keeps them with `credited` set to 1.
std::string distractors_table(const Figures& figures) {
    Rows rows{text::own_row({"question", "letter", "scores", "share", "upper", "lower", "point_biserial", "not_working"})};
    for (const QuestionFigures& q : figures.questions) {
        if (q.credited_to_all) continue;
        for (int letter = 0; letter < kLetters; ++letter) {
            const LetterFigures& f = q.letters[static_cast<std::size_t>(letter)];
            rows.push_back(own_cells({std::to_string(q.number), std::string(1, static_cast<char>('A' + letter)),
                                      flag01(q.scores.find(static_cast<char>('A' + letter)) != std::string::npos),
                                      decimal(f.share, 3, ""), decimal(f.upper, 3, ""), decimal(f.lower, 3, ""),
                                      decimal(f.point_biserial, 3, ""), flag01(f.not_working)}));
        }
    }
    return text::csv_text(rows);
}

std::string test_table(const Figures& figures) {
    const TestFigures& t = figures.test;
    Rows rows{text::own_row({"figure", "value"})};
    // An undefined figure keeps its row with an empty value, so the set of names in the file does
    // not depend on the data.
    const auto add = [&rows](const std::string& name, const std::optional<double>& value) {
        rows.push_back(own_cells({name, decimal(value, 4, "")}));
    };
    // The two counts are whole numbers and bypass `add`, which would write them with four
    // decimals.
    rows.push_back({Cell::own("sittings"), Cell::own(figures.count)});
    rows.push_back({Cell::own("questions"), Cell::own(t.questions)});
    // The prefix and the suffix make the row names, from right_mean to scaled_kurtosis. Pointers
    // to the moments spare a copy and stay valid, as `figures` outlives the loop.
    for (const auto& [name, moments] : {std::pair{"right", &t.right}, {"raw", &t.raw}, {"scaled", &t.scaled}}) {
        add(std::string(name) + "_mean", moments->mean);
        add(std::string(name) + "_deviation", moments->deviation);
        add(std::string(name) + "_skewness", moments->skewness);
        add(std::string(name) + "_kurtosis", moments->kurtosis);
    }
    add("kr20", t.kr20);
    add("kr20_low", t.kr20_low);
    add("kr20_high", t.kr20_high);
    add("sem_right", t.sem_right);
    add("sem_raw", t.sem_raw);
    add("sem_scaled", t.sem_scaled);
    return text::csv_text(rows);
}

// Both lists go into one table, the flagged pairs first; the `flagged` column is taken from each
// pair. Machine and address have columns of their own, unlike the joined place in the text form.
std::string pairs_table(const PairScreen& pairs) {
    Rows rows{text::own_row({"source", "source_machine", "source_address", "copier", "copier_machine", "copier_address",
                             "source_wrong", "matches", "match_share", "expected", "k_index", "flagged", "shared"})};
    for (const std::vector<Pair>* list : {&pairs.flagged, &pairs.unusual}) {
        for (const Pair& p : *list) {
            std::string shared;
            for (const SharedAnswer& answer : p.shared)
                shared += (shared.empty() ? "" : " ") + std::to_string(answer.question) + answer.letter;
            char k[32];
            // Six significant digits, against two in the text form, so that the index can be
            // sorted and compared outside the report.
            std::snprintf(k, sizeof k, "%.6g", p.k_index);
            rows.push_back({Cell::outside(p.source_seat.candidate), Cell::outside(p.source_seat.machine),
                            Cell::outside(p.source_seat.address), Cell::outside(p.copier_seat.candidate),
                            Cell::outside(p.copier_seat.machine), Cell::outside(p.copier_seat.address),
                            Cell::own(p.source_wrong), Cell::own(p.matches), Cell::own(decimal(p.match_share, 4, "")),
                            Cell::own(decimal(p.source_wrong * p.match_share, 2, "")), Cell::own(k),
                            Cell::own(flag01(p.flagged)), Cell::own(shared)});
        }
    }
    return text::csv_text(rows);
}

}  // namespace

// Puts the text form together: the main points, candidates and histogram for any number of
// sittings, then the question, letter, test and copying sections.
std::string report_text(const Figures& figures, const PairScreen& pairs) {
    std::string text = std::string(parts::kTitle) + "\n\nГлавное:\n";
    // Each finding passes through text::printable() before it is wrapped as a bullet, so later
    // lines are indented under the text and not under the dash.
    for (const std::string& line : parts::findings(figures, pairs)) text += wrapped(text::printable(line), "- ");
    text += "\n" + candidates_text(figures) + "\n" + histogram_text(figures) + "\n";
    // Stops at the same flag as findings(), whose last line then explains why no figures follow.
    if (figures.too_few) return text;
    // The warning already stands among the main points; it is repeated here, directly above the
    // figures it concerns.
    if (figures.unstable) text += wrapped(parts::unstable_line()) + "\n";
    text += "Вопросы:\n" + questions_text(figures) + "\nБуквы вопросов:\n" + distractors_text(figures) +
            "\nТест в целом:\n" + test_text(figures.test) + "\nСписывание:\n" + pairs_text(pairs);
    return text;
}

// A single table with a narrower set of columns than questions_table(). Questions credited to all
// get an ordinary row, with nothing to mark them.
std::string report_csv(const Figures& figures) {
    Rows rows{text::own_row({"question", "answered", "facility", "discrimination", "upper_lower", "A", "B", "C", "D", "E",
                             "right", "flag"})};
    for (const QuestionFigures& question : figures.questions) rows.push_back(csv_question_cells(question));
    return text::csv_text(rows);
}

// Pairs each file name with its finished contents and writes nothing to disk itself. All four
// tables are built whatever `too_few` and `unstable` say, so a reader of the CSV does not get the
// warnings of the text form.
std::vector<CsvTable> report_tables(const Figures& figures, const PairScreen& pairs) {
    return {{"questions.csv", questions_table(figures)},
            {"distractors.csv", distractors_table(figures)},
            {"test.csv", test_table(figures)},
            {"pairs.csv", pairs_table(pairs)}};
}

}  // namespace report
