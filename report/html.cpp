// The page: one HTML file with its style and pictures inside it, so that it opens from
// a USB stick, reads at 1280 px and prints on A4. Its policy forbids every fetch and
// every script, so that even a name that slipped past the escaping could run nothing.
#include <algorithm>

#include "forms.h"
#include "parts.h"
#include "text.h"

namespace report {
namespace {

using parts::Cells;

constexpr const char* kHead = R"(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width">
<style>
body { font: 15px/1.45 sans-serif; color: #111; background: #fff; max-width: 1200px; margin: 24px auto; padding: 0 16px; }
h1 { font-size: 24px; margin: 0 0 12px; }
h2 { font-size: 18px; margin: 28px 0 8px; }
table { border-collapse: collapse; }
th, td { padding: 3px 8px; border-bottom: 1px solid #ddd; text-align: left; white-space: nowrap; }
th { background: #f4f4f4; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
tr.flagged td { background: #fff4dc; }
td.right { font-weight: bold; }
.track { display: inline-block; width: 56px; height: 10px; margin-right: 6px; background: #eee; vertical-align: middle; }
.track i { display: block; height: 100%; }
svg.histogram { max-width: 100%; height: auto; }
ul.flagged li { margin: 4px 0; }
.note { color: #555; }
@page { size: A4; margin: 12mm; }
@media print {
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  body { font-size: 9pt; max-width: none; margin: 0; padding: 0; }
  th, td { padding: 1px 4px; }
  .track { width: 28px; height: 7px; margin-right: 3px; }
  tr { break-inside: avoid; }
  thead { display: table-header-group; }
  h2 { break-after: avoid; }
}
</style>
)";

// Text from the data, safe inside an element or a quoted attribute.
std::string escaped(const std::string& text) { return text::html_escaped(text::printable(text)); }

std::string element(const std::string& tag, const std::string& inner) { return "<" + tag + ">" + inner + "</" + tag + ">"; }

std::string header_row(const Cells& cells) {
    std::string row;
    for (const text::Cell& cell : cells) row += element("th", escaped(cell.text()));
    return "<thead><tr>" + row + "</tr></thead>\n";
}

std::string candidates_table(const Figures& figures) {
    std::string rows;
    for (const CandidateLine& line : figures.candidates) {
        std::string row;
        for (const text::Cell& cell : parts::candidate_cells(line)) row += element("td", escaped(cell.text()));
        rows += element("tr", row) + "\n";
    }
    return "<table class=\"candidates\">\n" + header_row(parts::candidate_header()) + "<tbody>\n" + rows + "</tbody></table>\n";
}

// ---- The histogram -----------------------------------------------------------------

constexpr int kSlot = 56, kBarWidth = 40, kPlotTop = 22, kPlotHeight = 160, kPictureHeight = kPlotTop + kPlotHeight + 30;

std::string svg_text(int x, int y, int size, const std::string& text) {
    return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" font-size=\"" + std::to_string(size) +
           "\" text-anchor=\"middle\">" + text + "</text>";
}

std::string histogram_bar(const Bin& bin, int slot, int fullest) {
    const int height = bin.count * kPlotHeight / std::max(1, fullest);
    const int middle = slot * kSlot + kSlot / 2, bottom = kPlotTop + kPlotHeight;
    std::string out = svg_text(middle, bottom + 18, 11, parts::bin_label(bin));
    if (bin.count == 0) return out + "\n";
    out += "<rect class=\"bin\" x=\"" + std::to_string(middle - kBarWidth / 2) + "\" y=\"" + std::to_string(bottom - height) +
           "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" + std::to_string(height) + "\" fill=\"" +
           kScoreBarColour + "\" shape-rendering=\"crispEdges\"><title>" + parts::bin_label(bin) + ": " +
           std::to_string(bin.count) + "</title></rect>";
    return out + svg_text(middle, bottom - height - 6, 12, std::to_string(bin.count)) + "\n";
}

std::string histogram_picture(const Figures& figures) {
    int fullest = 0;
    for (const Bin& bin : figures.histogram) fullest = std::max(fullest, bin.count);
    const std::string width = std::to_string(static_cast<int>(figures.histogram.size()) * kSlot);
    const std::string height = std::to_string(kPictureHeight), baseline = std::to_string(kPlotTop + kPlotHeight);
    std::string out = "<svg class=\"histogram\" role=\"img\" aria-label=\"Гистограмма баллов\" width=\"" + width +
                      "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height + "\">\n";
    for (std::size_t slot = 0; slot < figures.histogram.size(); ++slot)
        out += histogram_bar(figures.histogram[slot], static_cast<int>(slot), fullest);
    return out + "<line x1=\"0\" y1=\"" + baseline + "\" x2=\"" + width + "\" y2=\"" + baseline +
           "\" stroke=\"#888\" shape-rendering=\"crispEdges\"/>\n</svg>\n";
}

// ---- The questions -----------------------------------------------------------------

std::string first_line(const std::vector<std::string>& first_lines, int number) {
    const auto at = static_cast<std::size_t>(number - 1);
    return at < first_lines.size() ? first_lines[at] : "";
}

std::string flagged_list(const Figures& figures, const std::vector<std::string>& first_lines) {
    std::string items;
    for (const QuestionFigures& question : figures.questions) {
        if (question.flag.empty()) continue;
        items += "<li><b>Вопрос " + std::to_string(question.number) + "</b> — " + question.flag + ". " +
                 escaped(first_line(first_lines, question.number)) + "</li>\n";
    }
    if (items.empty()) return "<p>Ни один вопрос не отмечен.</p>\n";
    return "<ul class=\"flagged\">\n" + items + "</ul>\n" +
           "<p class=\"note\">Трудный — верно ответили меньше 20 %; лёгкий — больше 90 %; слабый — дискриминация "
           "ниже 0.15; дистрактор — из 20 и более ответивших неверную букву не выбрал никто.</p>\n";
}

// A share as a bar in its track, then its figure.
std::string bar_cell(std::optional<double> share, const char* colour, const std::string& mark) {
    if (!share) return "—" + mark;
    return "<span class=\"track\"><i style=\"width:" + decimal(*share * 100, 1, "") + "%;background:" + colour +
           "\"></i></span>" + decimal(share, 2, "") + mark;
}

std::string question_row(const QuestionFigures& question) {
    std::string row = "<td class=\"number\">" + std::to_string(question.number) + "</td><td class=\"number\">" +
                      std::to_string(question.answered) + "</td><td>" +
                      bar_cell(question.facility, kFacilityBarColour, "") + "</td><td class=\"number\">" +
                      decimal(question.discrimination, 2, "—") + "</td><td class=\"number\">" +
                      decimal(question.upper_lower, 2, "—") + "</td>";
    for (int letter = 0; letter < kLetters; ++letter) {
        const bool right = 'A' + letter == question.right;
        row += std::string(right ? "<td class=\"right\">" : "<td>") +
               bar_cell(question.shares[static_cast<std::size_t>(letter)],
                        right ? kRightLetterBarColour : kWrongLetterBarColour, right ? "*" : "") +
               "</td>";
    }
    row += element("td", question.flag);
    return std::string(question.flag.empty() ? "<tr>" : "<tr class=\"flagged\">") + row + "</tr>\n";
}

std::string questions_table(const Figures& figures) {
    std::string rows;
    for (const QuestionFigures& question : figures.questions) rows += question_row(question);
    return "<table class=\"questions\">\n" +
           header_row(text::own_row(
               {"Вопрос", "Ответили", "Решаемость", "Дискриминация", "Верх − низ", "A", "B", "C", "D", "E", "Флаг"})) +
           "<tbody>\n" + rows + "</tbody></table>\n" +
           "<p class=\"note\">Решаемость и доли букв — среди ответивших; дискриминация — корреляция вопроса с "
           "остальным тестом; верх − низ — доля верных в верхних 27 % минус в нижних; * — верный ответ.</p>\n";
}

}  // namespace

std::string report_html(const Figures& figures, const std::vector<std::string>& first_lines) {
    std::string page = std::string(kHead) + element("title", parts::kTitle) + "\n</head>\n<body>\n" +
                       element("h1", parts::kTitle) + "\n" + element("p", parts::summary_line(figures)) + "\n" +
                       element("h2", "Кандидаты") + "\n" + candidates_table(figures) + element("h2", "Баллы") + "\n" +
                       histogram_picture(figures);
    if (figures.too_few) {
        page += "<p class=\"too-few\">" + parts::too_few_line() + "</p>\n";
    } else {
        page += element("h2", "Вопросы, требующие внимания") + "\n" + flagged_list(figures, first_lines) +
                element("h2", "Вопросы") + "\n" + questions_table(figures) + element("p", parts::reliability_line(figures)) +
                "\n";
    }
    return page + "</body>\n</html>\n";
}

}  // namespace report
