// The text form, the CSV form, and the parts they share with the page.
#include <charconv>
#include <cmath>

#include "forms.h"
#include "parts.h"
#include "text.h"

namespace report {

std::string decimal(std::optional<double> figure, int places, const std::string& none) {
    if (!figure) return none;
    const double scale = std::pow(10.0, places);
    // Rounded first, so that a figure a hair below zero is written "0.000", not "-0.000".
    const double rounded = std::round(*figure * scale) / scale + 0.0;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, places);
    return std::string(text, written.ptr);
}

namespace parts {

const char* const kTitle = "Отчёт экзаменатора";

Cells candidate_header() { return text::own_row({"Кандидат", "Дата", "Минут", "Верно", "Неверно", "Баллы", "Оценка"}); }

Cells candidate_cells(const CandidateLine& line) {
    using text::Cell;
    return {Cell::outside(line.name), Cell::own(line.date),  Cell::own(line.minutes),    Cell::own(line.right),
            Cell::own(line.wrong),    Cell::own(line.score), Cell::outside(line.grade)};
}

std::string summary_line(const Figures& figures) {
    return "Попыток: " + std::to_string(figures.count) + ". Средний балл: " + decimal(figures.mean, 1, "—") +
           ". Медиана: " + decimal(figures.median, 1, "—") + ".";
}

std::string bin_label(const Bin& bin) { return std::to_string(bin.low) + "–" + std::to_string(bin.low + kBinWidth - 1); }

std::string too_few_line() {
    return "Попыток меньше " + std::to_string(kFewestSittings) + " — слишком мало, чтобы статистика вопросов что-то значила.";
}

std::string reliability_line(const Figures& figures) {
    return "Надёжность (KR-20): " + decimal(figures.reliability, 2, "не определена") +
           ". Стандартная ошибка измерения: " + decimal(figures.measurement_error, 1, "не определена") + " балла.";
}

}  // namespace parts

namespace {

using parts::Cells;
using text::Cell;
using text::Rows;

constexpr int kLongestBar = 40;  // characters, for the fullest bin

std::string candidates_text(const Figures& figures) {
    Rows rows{parts::candidate_header()};
    for (const CandidateLine& line : figures.candidates) rows.push_back(parts::candidate_cells(line));
    return text::table_text(rows);
}

// A bin's bar: as long as its count against the fullest bin's, and at least one
// character.
std::string bar(int count, int fullest) {
    return std::string(static_cast<std::size_t>(std::max(1L, std::lround(count * double(kLongestBar) / fullest))), '#');
}

std::string histogram_text(const Figures& figures) {
    int fullest = 0;
    for (const Bin& bin : figures.histogram) fullest = std::max(fullest, bin.count);
    Rows rows{text::own_row({"Баллы", "Попыток"})};
    for (const Bin& bin : figures.histogram) {
        rows.push_back({Cell::own(parts::bin_label(bin)), Cell::own(bin.count)});
        if (bin.count > 0) rows.back().push_back(Cell::own(bar(bin.count, fullest)));
    }
    return text::table_text(rows);
}

// The question's number, answers, facility, discrimination, upper-lower index and the
// letters' shares, the right letter's share marked with `mark`.
Cells figure_cells(const QuestionFigures& question, int places, const std::string& none, const std::string& mark) {
    Cells cells{Cell::own(question.number), Cell::own(question.answered), Cell::own(decimal(question.facility, places, none)),
                Cell::own(decimal(question.discrimination, places, none)),
                Cell::own(decimal(question.upper_lower, places, none))};
    for (int letter = 0; letter < kLetters; ++letter)
        cells.push_back(Cell::own(decimal(question.shares[static_cast<std::size_t>(letter)], places, none) +
                                  ('A' + letter == question.right ? mark : "")));
    return cells;
}

std::string questions_text(const Figures& figures) {
    Rows rows{text::own_row({"№", "Отв.", "Реш.", "Дискр.", "В−Н", "A", "B", "C", "D", "E", "Флаг"})};
    for (const QuestionFigures& question : figures.questions) {
        rows.push_back(figure_cells(question, 2, "—", "*"));
        if (!question.flag.empty()) rows.back().push_back(Cell::own(question.flag));
    }
    return text::table_text(rows) +
           "\nОтв. — ответивших; Реш. — доля верных ответов среди них; Дискр. — корреляция\n"
           "вопроса с остальным тестом; В−Н — доля верных в верхних 27 % минус в нижних;\n"
           "A–E — доли выбравших букву, * — верный ответ; прочерк — не определено.\n";
}

}  // namespace

std::string report_text(const Figures& figures) {
    std::string text = std::string(parts::kTitle) + "\n\n" + candidates_text(figures) + "\n" + parts::summary_line(figures) +
                       "\n\n" + histogram_text(figures) + "\n";
    if (figures.too_few) return text + parts::too_few_line() + "\n";
    return text + questions_text(figures) + "\n" + parts::reliability_line(figures) + "\n";
}

std::string report_csv(const Figures& figures) {
    Rows rows{text::own_row({"question", "answered", "facility", "discrimination", "upper_lower", "A", "B", "C", "D", "E",
                             "right", "flag"})};
    for (const QuestionFigures& question : figures.questions) {
        rows.push_back(figure_cells(question, 3, "", ""));
        rows.back().push_back(Cell::own(std::string(1, question.right)));
        rows.back().push_back(Cell::own(question.flag));
    }
    return text::csv_text(rows);
}

}  // namespace report
