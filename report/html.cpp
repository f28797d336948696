// The page: one HTML file with its style and pictures inside it, so that it opens from
// a USB stick, reads at 1280 px and prints on A4. Its policy forbids every fetch and
// every script, so that even a name that slipped past the escaping could run nothing.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "scale.h"

#include "forms.h"
#include "parts.h"
#include "text.h"

namespace report {
namespace {

using parts::Cells;

// The text stops inside the open head: report_html adds the title, closes the head and opens the
// body. The policy allows inline style alone, which both this style block and the bars' own width
// and colour need, so a linked style sheet, font or picture added here would not load.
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
th, td { padding: 3px 6px; border-bottom: 1px solid #ddd; text-align: left; white-space: nowrap; }
th { background: #f4f4f4; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
tr.flagged td { background: #fff4dc; }
td.right { font-weight: bold; }
.track { display: inline-block; width: 40px; height: 10px; margin-right: 6px; background: #eee; vertical-align: middle; }
.track i { display: block; height: 100%; }
svg.histogram { max-width: 100%; height: auto; }
ul.flagged li { margin: 4px 0; }
ul.findings li { margin: 4px 0; }
p.warning { background: #fff4dc; padding: 6px 10px; }
svg.scatter { max-width: 100%; height: auto; }
div.traces { display: grid; grid-template-columns: repeat(8, 1fr); gap: 6px; }
div.traces figure { margin: 0; }
div.traces figcaption { font-size: 11px; text-align: center; }
div.traces svg { width: 100%; height: auto; border: 1px solid #ddd; }
td.key-check { color: #b00; white-space: normal; min-width: 12em; }
table.pairs td:last-child { white-space: normal; min-width: 16em; }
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
  div.traces { gap: 2px; break-inside: avoid; }
  div.traces figcaption { font-size: 6pt; }
}
</style>
)";

// Text from the data, safe inside an element or a quoted attribute.
std::string escaped(const std::string& text) { return text::html_escaped(text::printable(text)); }

// `tag` may carry attributes ("p class=\"note\""): the closing tag names the element alone.
std::string element(const std::string& tag, const std::string& inner) {
    // For a tag of p with a class after a space, find gives 1 and the closing name is p; for a
    // bare tag find gives npos and substr keeps the whole name. The inner text goes in as it
    // stands, because it may hold markup, so callers escape data text before passing it.
    return "<" + tag + ">" + inner + "</" + tag.substr(0, tag.find(' ')) + ">";
}

// The cells go into a thead of their own because the print style shows it as a table header group,
// which repeats the header on each page a long table runs over.
std::string header_row(const Cells& cells) {
    std::string row;
    for (const text::Cell& cell : cells) row += element("th", escaped(cell.text()));
    return "<thead><tr>" + row + "</tr></thead>\n";
}

// Header and rows come from two separate calls in parts, so the columns line up only while both
// give the same cells in the same order. Each cell is escaped here, since the names in it come
// from the data.
std::string candidates_table(const Figures& figures) {
    std::string rows;
    for (const CandidateLine& line : figures.candidates) {
        std::string row;
        for (const text::Cell& cell : parts::candidate_cells(line)) row += element("td", escaped(cell.text()));
        rows += element("tr", row) + "\n";
    }
    return "<table class=\"candidates\">\n" + header_row(parts::candidate_header()) + "<tbody>\n" + rows + "</tbody></table>\n";
}

// ---- Pictures ----------------------------------------------------------------------

std::string number(double value) { return decimal(value, 1, "0"); }

// The point (x, y) is the text's anchor on its baseline, not a corner of its box: with "middle"
// the text is centred on x, with "start" it runs right from x, with "end" it finishes there. The
// text is not escaped, so data must be escaped before it comes here. An empty kind leaves the
// class attribute out.
std::string svg_text(double x, double y, int size, const std::string& text, const char* anchor = "middle",
                     const char* kind = "") {
    return std::string("<text") + (*kind ? std::string(" class=\"") + kind + "\"" : "") + " x=\"" + number(x) +
           "\" y=\"" + number(y) + "\" font-size=\"" + std::to_string(size) + "\" text-anchor=\"" + anchor + "\">" + text +
           "</text>";
}

// A line in SVG has no stroke by default, so the attributes must name one or nothing shows. They
// are written into the tag unchanged.
std::string svg_line(double x1, double y1, double x2, double y2, const std::string& attributes) {
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
           "\" " + attributes + "/>";
}

// Leaves the svg element open; each picture function adds the closing tag after its last shape.
// The viewBox repeats the width and height, so the shapes are placed in the picture's own units
// while the style may shrink the whole to fit the page.
std::string svg_open(const std::string& kind, const std::string& label, int width, int height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "<svg class=\"" + kind + "\" role=\"img\" aria-label=\"" + label + "\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
}

// ---- The scores' distribution ------------------------------------------------------

constexpr int kSlot = 56, kBarWidth = 40, kPlotTop = 34, kPlotHeight = 160, kPictureHeight = kPlotTop + kPlotHeight + 30;

std::string histogram_bar(const Bin& bin, int slot, int fullest) {
    // The fullest bin takes the whole plot height and the others their part of it, rounded down:
    // with 12 in the fullest, a bin of 5 is 5 * 160 / 12 = 66 high. The max keeps the division
    // defined when every bin is empty.
    const int height = bin.count * kPlotHeight / std::max(1, fullest);
    // Slot 2 has its middle at 2 * 56 + 28 = 140, so its bar runs from 120 to 160 and leaves 16
    // units to the next bar. SVG's y grows downwards, so a bar starts at bottom - height and
    // reaches down to the bottom.
    const int middle = slot * kSlot + kSlot / 2, bottom = kPlotTop + kPlotHeight;
    std::string out = svg_text(middle, bottom + 18, 11, parts::bin_label(bin));
    // An empty bin keeps its label, so the score axis has no gaps, but gets neither a bar nor a
    // zero above it.
    if (bin.count == 0) return out + "\n";
    out += "<rect class=\"bin\" x=\"" + std::to_string(middle - kBarWidth / 2) + "\" y=\"" + std::to_string(bottom - height) +
           "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" + std::to_string(height) + "\" fill=\"" +
           kScoreBarColour + "\" shape-rendering=\"crispEdges\"><title>" + parts::bin_label(bin) + ": " +
           std::to_string(bin.count) + "</title></rect>";
    return out + svg_text(middle, bottom - height - 6, 12, std::to_string(bin.count)) + "\n";
}

// The grade boundaries over the bins: each grade's lowest score where it stands among
// the bins' scores, with the grade's word above it.
std::string grade_lines(const Figures& figures) {
    // Without bins there is no lowest score to measure from, and front() on an empty vector is
    // undefined.
    if (figures.histogram.empty()) return "";
    const int lowest = figures.histogram.front().low, bottom = kPlotTop + kPlotHeight;
    std::string out;
    for (std::size_t g = 0; g < scale::kGradeFloors.size(); ++g) {
        // One bin's width of score is one slot of the picture, with the first bin's lowest score
        // at x = 0: a floor two and a half bin widths above it stands at 2.5 * 56 = 140. The cast
        // comes before the division, so a floor inside a bin lands inside its slot instead of
        // being rounded to an edge.
        const double x = (scale::kGradeFloors[g] - lowest) * static_cast<double>(kSlot) / kBinWidth;
        // The words alternate between two heights, y = 26 for even g and y = 14 for odd, so that
        // the words of neighbouring boundaries do not run into each other. The grade passed to
        // grade_word counts from 1 while the floors are indexed from 0.
        out += svg_line(x, kPlotTop - 4, x, bottom, std::string("class=\"grade\" stroke=\"") + kGradeLineColour +
                                                         "\" stroke-width=\"2\" stroke-dasharray=\"4 3\"") +
               svg_text(x + 3, kPlotTop - 8 - 12.0 * (g % 2), 10, scale::grade_word(g + 1), "start") + "\n";
    }
    return out;
}

std::string histogram_picture(const Figures& figures) {
    int fullest = 0;
    // The fullest bin must be known before the first bar is drawn, since every bar is scaled to
    // it.
    for (const Bin& bin : figures.histogram) fullest = std::max(fullest, bin.count);
    const int width = static_cast<int>(figures.histogram.size()) * kSlot;
    std::string out = svg_open("histogram", "Распределение баллов с границами оценок", width, kPictureHeight);
    for (std::size_t slot = 0; slot < figures.histogram.size(); ++slot)
        out += histogram_bar(figures.histogram[slot], static_cast<int>(slot), fullest);
    // SVG paints in document order, so the boundaries come after the bars to stay visible over
    // them, and the baseline comes last to give the bars a clean foot.
    out += grade_lines(figures);
    const int baseline = kPlotTop + kPlotHeight;
    return out + svg_line(0, baseline, width, baseline, "stroke=\"#888\" shape-rendering=\"crispEdges\"") + "\n</svg>\n";
}

// ---- Facility against discrimination -------------------------------------------------

constexpr int kScatterSize = 520, kScatterMargin = 44;

// Decides both which questions the list of flagged ones holds and which rows of the table are
// tinted, so the two agree. The scatter uses the narrower is_marked_in_picture.
bool is_flagged(const QuestionFigures& question) { return !question.flag.empty() || question.check_key; }

// The picture marks what the question's own figures say: a wrong letter that does not
// work is the letters' table's matter.
bool is_marked_in_picture(const QuestionFigures& question) {
    // A key to check marks the point whatever the flag says. The flag is compared as a whole
    // string, so any wording other than this one word counts as a mark; a change to the word where
    // it is set has to be made here too.
    return question.check_key || (!question.flag.empty() && question.flag != "дистрактор");
}

// The room a point's label takes in the scatter: a question's number, two digits.
constexpr int kLabelHeight = 11, kLabelWidth = 16;

// Facility from 0 to 1 across, discrimination from -1 to 1 up; a point a question, the
// flagged ones in their own colour with their number beside them.
std::string scatter_picture(const Figures& figures) {
    // The margin is taken from both sides: 520 - 2 * 44 = 432 units of plot.
    const int plot = kScatterSize - 2 * kScatterMargin;
    // A facility of 0.5 falls at 44 + 0.5 * 432 = 260, the middle of the picture.
    const auto x_of = [&](double facility) { return kScatterMargin + facility * plot; };
    // Discrimination spans two units, hence the halving, and is turned over because y grows
    // downwards: 1 gives 44 at the top, 0 gives 260, -1 gives 476 at the bottom.
    const auto y_of = [&](double r) { return kScatterMargin + (1 - r) / 2 * plot; };
    std::string out = svg_open("scatter", "Решаемость и дискриминация вопросов", kScatterSize, kScatterSize);
    out += "<rect x=\"" + std::to_string(kScatterMargin) + "\" y=\"" + std::to_string(kScatterMargin) + "\" width=\"" +
           std::to_string(plot) + "\" height=\"" + std::to_string(plot) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    // A solid line at zero discrimination and a dashed one at kWeakBelow, drawn before the points
    // so that they lie beneath them.
    out += svg_line(x_of(0), y_of(0), x_of(1), y_of(0), "stroke=\"#bbb\"") +
           svg_line(x_of(0), y_of(kWeakBelow), x_of(1), y_of(kWeakBelow), "stroke=\"#bbb\" stroke-dasharray=\"3 3\"") + "\n";
    // One loop serves both axes: tick * 2 - 1 turns 0, 0.5 and 1 into -1, 0 and 1 for the upright
    // one. The 4 added to y lowers the baseline so that the figure's middle, not its foot, is
    // level with the tick.
    for (const double tick : {0.0, 0.5, 1.0})
        out += svg_text(x_of(tick), kScatterSize - kScatterMargin + 16, 11, decimal(tick, 1, "")) +
               svg_text(kScatterMargin - 6, y_of(tick * 2 - 1) + 4, 11, decimal(tick * 2 - 1, 1, ""), "end") + "\n";
    out += svg_text(kScatterSize / 2.0, kScatterSize - 6, 12, "решаемость") +
           svg_text(12, kScatterMargin - 14, 12, "дискриминация", "start") + "\n";
    // Questions of the same or near figures share a place: a label that would cover one
    // drawn before it stands above it instead.
    std::vector<std::pair<double, double>> labels;
    for (const QuestionFigures& question : figures.questions) {
        // A point needs both coordinates; a question with either figure undefined is left out of
        // the picture and still has its row in the table.
        if (!question.facility || !question.discrimination) continue;
        // The clamp keeps the point within the frame; the optionals may be dereferenced here only
        // because of the check just above.
        const double x = x_of(*question.facility), y = y_of(std::clamp(*question.discrimination, -1.0, 1.0));
        const char* colour = is_marked_in_picture(question) ? kFlaggedPointColour : kQuestionPointColour;
        out += "<circle class=\"question\" cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"4\" fill=\"" + colour +
               "\"><title>Вопрос " + std::to_string(question.number) + "</title></circle>";
        if (is_marked_in_picture(question)) {
            // Labels are taken as boxes of one size, so two of them overlap only when they are
            // nearer than a width across and a height up. The comparisons are strict: a label
            // exactly 11 higher counts as free, so one step clears the label it was covering.
            const auto covers = [&](double at) {
                return std::any_of(labels.begin(), labels.end(), [&](const std::pair<double, double>& label) {
                    return std::abs(label.first - x) < kLabelWidth && std::abs(label.second - at) < kLabelHeight;
                });
            };
            // Each step goes up by a label's height and the labels are finite in number, so the
            // search ends. Three marked questions at the same point with y = 260 get labels at
            // 255, 244 and 233, in the order of the questions.
            double at = y - 5;
            while (covers(at)) at -= kLabelHeight;
            // The point's x is kept without the shift of 6 that the drawn text has. Every label
            // has the same shift, so the distances between them come out the same; storing a
            // shifted x here would break the comparison in covers.
            labels.emplace_back(x, at);
            out += svg_text(x + 6, at, kLabelHeight, std::to_string(question.number), "start", "label");
        }
        out += "\n";
    }
    return out + "</svg>\n";
}

// ---- Trace lines ---------------------------------------------------------------------

constexpr int kTraceWidth = 90, kTraceHeight = 60, kTraceMargin = 6;

// One question's letters across the five score groups, lowest left: the key's line
// thick in its colour, the others thin.
std::string trace_picture(const QuestionFigures& question) {
    // Points at both ends make one gap fewer than there are groups: with five groups the step is
    // (90 - 12) / 4 = 19.5. The margin leaves room for the thick line at a share of 0 or 1.
    const double step = static_cast<double>(kTraceWidth - 2 * kTraceMargin) / (kTraceGroups - 1);
    const double height = kTraceHeight - 2 * kTraceMargin;
    std::string out = svg_open("trace", "Вопрос " + std::to_string(question.number), kTraceWidth, kTraceHeight);
    for (int letter = 0; letter < kLetters; ++letter) {
        // The scores string lists every letter that earns the mark, so a question with two right
        // answers gets two thick lines.
        const bool right = question.scores.find(static_cast<char>('A' + letter)) != std::string::npos;
        std::string points;
        for (std::size_t g = 0; g < kTraceGroups; ++g) {
            const auto& share = question.trace[static_cast<std::size_t>(letter)][g];
            // A group with no share gives no point, and the line then joins its neighbours
            // straight across the gap; drawing it as zero would show a fall that the data do not
            // hold.
            if (!share) continue;
            // A share of 0.25 in the third group gives x = 6 + 2 * 19.5 = 45 and y = 6 + 0.75 * 48
            // = 42, written "45.0,42.0". The comma parts x from y, so the decimals must use a
            // point in every locale, which is why they go through number.
            points += (points.empty() ? "" : " ") + number(kTraceMargin + step * static_cast<double>(g)) + "," +
                      number(kTraceMargin + (1 - *share) * height);
        }
        // A letter without a share in any group gets no polyline at all, instead of one with an
        // empty list of points.
        if (points.empty()) continue;
        out += std::string("<polyline class=\"letter\" data-letter=\"") + static_cast<char>('A' + letter) +
               "\" points=\"" + points + "\" fill=\"none\" stroke=\"" +
               (right ? kTraceKeyColour : kTraceLetterColour) + "\" stroke-width=\"" + (right ? "2.5" : "1") +
               "\"/>\n";
    }
    return out + "</svg>";
}

std::string trace_grid(const Figures& figures) {
    std::string out = "<div class=\"traces\">\n";
    for (const QuestionFigures& question : figures.questions) {
        // A question credited to everyone has no key line to compare the other letters with, so it
        // takes no place in the grid.
        if (question.credited_to_all) continue;
        out += "<figure>" + trace_picture(question) + "<figcaption>" + std::to_string(question.number) + " (" +
               question.scores + ")</figcaption></figure>\n";
    }
    return out + "</div>\n<p class=\"note\">Линии букв по пяти группам попыток, от слабой слева к сильной справа: доля "
                 "выбравших букву среди ответивших в группе. Толстая линия — ключ; у хорошего вопроса она растёт, "
                 "остальные падают.</p>\n";
}

// ---- The questions -----------------------------------------------------------------

std::string first_line(const std::vector<std::string>& first_lines, int number) {
    // Question 1 is at index 0. A number of zero or less wraps round to a huge unsigned value, so
    // the single comparison below turns away both ends of the range.
    const auto at = static_cast<std::size_t>(number - 1);
    return at < first_lines.size() ? first_lines[at] : "";
}

std::string flagged_list(const Figures& figures, const std::vector<std::string>& first_lines) {
    std::string items;
    for (const QuestionFigures& question : figures.questions) {
        if (!is_flagged(question)) continue;
        std::string what = question.flag;
        const std::string mark = parts::key_mark(question);
        // A question may be here for its flag, its key or both; the separator is added only when
        // there is something before it.
        if (!mark.empty()) what += (what.empty() ? "" : "; ") + mark;
        // The question's first line comes from the test's own text and may hold angle brackets or
        // ampersands, so it is escaped like the names.
        items += "<li><b>Вопрос " + std::to_string(question.number) + "</b> — " + escaped(what) + ". " +
                 escaped(first_line(first_lines, question.number)) + "</li>\n";
    }
    // The heading is written in any case, so an empty result is said in words and does not leave
    // it with nothing under it.
    if (items.empty()) return "<p>Ни один вопрос не отмечен.</p>\n";
    return "<ul class=\"flagged\">\n" + items + "</ul>\n";
}

// A share as a bar in its track, then its figure.
std::string bar_cell(std::optional<double> share, const char* colour, const std::string& mark) {
    // An undefined share gets a dash and no track, so that it is not taken for an empty bar at
    // zero. The mark stays, so a right letter keeps its asterisk.
    if (!share) return "—" + mark;
    // The width is a percentage of the track, so the same markup fits the narrower track used in
    // print: a share of 0.25 writes a width of 25.0% and the figure 0.25. The decimal point
    // matters here too, as CSS does not accept a comma.
    return "<span class=\"track\"><i style=\"width:" + decimal(*share * 100, 1, "") + "%;background:" + colour +
           "\"></i></span>" + decimal(share, 2, "") + mark;
}

std::string question_row(const QuestionFigures& question) {
    if (question.credited_to_all)
        return "<tr><td class=\"number\">" + std::to_string(question.number) + "</td><td class=\"number\">" +
               std::to_string(question.sittings) + "</td><td colspan=\"11\">засчитан всем</td></tr>\n";
    // The cells follow the order of the header in questions_table: seven for the question itself,
    // one a letter, then the flag and the key. A column added to one must be added to the other at
    // the same place.
    std::string row = "<td class=\"number\">" + std::to_string(question.number) + "</td><td class=\"number\">" +
                      std::to_string(question.sittings) + "</td><td class=\"number\">" +
                      std::to_string(question.answered) + "</td><td>" +
                      bar_cell(question.facility, kFacilityBarColour, "") + "</td><td class=\"number\">" +
                      decimal(question.discrimination, 2, "—") + "</td><td class=\"number\">" +
                      decimal(question.efficiency, 2, "—") + "</td><td class=\"number\">" +
                      decimal(question.upper_lower, 2, "—") + "</td>";
    // This loop runs to kLetters while the header spells out A to E, so a change in the number of
    // letters has to reach both.
    for (int letter = 0; letter < kLetters; ++letter) {
        const bool right = question.scores.find(static_cast<char>('A' + letter)) != std::string::npos;
        // A right letter is told by bold type, colour and an asterisk, so it can still be found on
        // a black and white print.
        row += std::string(right ? "<td class=\"right\">" : "<td>") +
               bar_cell(question.letters[static_cast<std::size_t>(letter)].share,
                        right ? kRightLetterBarColour : kWrongLetterBarColour, right ? "*" : "") +
               "</td>";
    }
    row += element("td", question.flag) + "<td class=\"key-check\">" + escaped(parts::key_mark(question)) + "</td>";
    return std::string(is_flagged(question) ? "<tr class=\"flagged\">" : "<tr>") + row + "</tr>\n";
}

std::string questions_table(const Figures& figures) {
    std::string rows;
    for (const QuestionFigures& question : figures.questions) rows += question_row(question);
    return "<table class=\"questions\">\n" +
           header_row(text::own_row({"№", "Попыток", "Отв.", "Решаемость", "Дискр.", "Эфф.", "В − Н", "A", "B", "C", "D",
                                     "E", "Флаг", "Ключ"})) +
           "<tbody>\n" + rows + "</tbody></table>\n" + element("p class=\"note\"", escaped(parts::question_legend())) +
           "\n";
}

std::string distractors_table(const Figures& figures) {
    std::string rows;
    for (const QuestionFigures& question : figures.questions) {
        // With the question credited to all, no letter is a distractor, so it adds no rows here;
        // every other question adds one row for each letter.
        if (question.credited_to_all) continue;
        for (int letter = 0; letter < kLetters; ++letter) {
            std::string row;
            for (const text::Cell& cell : parts::distractor_cells(question, letter, 2, "—"))
                row += element("td", escaped(cell.text()));
            rows += element("tr", row) + "\n";
        }
    }
    return "<table class=\"distractors\">\n" + header_row(parts::distractor_header()) + "<tbody>\n" + rows +
           "</tbody></table>\n" + element("p class=\"note\"", escaped(parts::distractor_legend())) + "\n";
}

// The first row is the header and the rest are the body, so the rows must hold at least the
// header: front() on an empty vector is undefined. The kind goes into the class attribute as it is
// and may name several classes parted by spaces.
std::string plain_table(const std::vector<Cells>& rows, const std::string& kind) {
    std::string body;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::string row;
        for (const text::Cell& cell : rows[i]) row += element("td", escaped(cell.text()));
        body += element("tr", row) + "\n";
    }
    return "<table class=\"" + kind + "\">\n" + header_row(rows.front()) + "<tbody>\n" + body + "</tbody></table>\n";
}

std::string test_section(const TestFigures& test) {
    // The first of the moments' rows becomes the table's header, by plain_table's rule.
    return plain_table(parts::moments_rows(test), "test") + element("p", escaped(parts::reliability_line(test))) + "\n" +
           element("p", escaped("Ошибка измерения " + parts::measurement_line(test))) + "\n" +
           element("p", escaped(parts::lowering_line(test))) + "\n";
}

std::string shared_text(const Pair& pair) {
    std::string shared;
    // Each answer is the question's number with the shared wrong letter right after it, parted by
    // spaces: B at question 12 and D at question 30 read "12B 30D".
    for (const SharedAnswer& answer : pair.shared)
        shared += (shared.empty() ? "" : " ") + std::to_string(answer.question) + answer.letter;
    return shared;
}

std::string pairs_section(const PairScreen& pairs) {
    std::string out = element("p", escaped(parts::pairs_summary(pairs))) + "\n";
    // The list holds pointers, so neither vector of pairs is copied, and the address also tells
    // below which of the two tables is being written.
    for (const auto& [title, list] : {std::pair{"Отмеченные пары", &pairs.flagged}, {"Самые необычные из остальных", &pairs.unusual}}) {
        // An empty list drops its heading and table together; the summary above and the legend
        // below are written either way.
        if (list->empty()) continue;
        std::vector<Cells> rows{parts::pair_header()};
        // The page adds this column to what parts gives, once to the header here and once to each
        // row below, and the two must stay together. It has to be the last one: the style lets
        // only the last cell of a pairs table wrap, and a long list of shared answers would
        // otherwise stretch the table.
        rows.front().push_back(text::Cell::own("Общие ошибки"));
        for (const Pair& pair : *list) {
            rows.push_back(parts::pair_cells(pair));
            rows.back().push_back(text::Cell::own(shared_text(pair)));
        }
        out += element("h3", title) + "\n" + plain_table(rows, list == &pairs.flagged ? "pairs flagged" : "pairs");
    }
    return out + element("p class=\"note\"", escaped(parts::pairs_legend())) + "\n";
}

std::string findings_list(const Figures& figures, const PairScreen& pairs) {
    std::string items;
    // Each finding becomes one item in the order parts gives them, and is escaped as a whole
    // because it may quote the data.
    for (const std::string& line : parts::findings(figures, pairs)) items += element("li", escaped(line)) + "\n";
    return "<ul class=\"findings\">\n" + items + "</ul>\n";
}

}  // namespace

std::string report_html(const Figures& figures, const PairScreen& pairs, const std::vector<std::string>& first_lines) {
    // These sections come before the test for too few sittings, so even the smallest class gets
    // its findings, candidates and histogram.
    std::string page = std::string(kHead) + element("title", parts::kTitle) + "\n</head>\n<body>\n" +
                       element("h1", parts::kTitle) + "\n" + element("h2", "Главное") + "\n" +
                       findings_list(figures, pairs) + element("h2", "Кандидаты") + "\n" + candidates_table(figures) +
                       element("h2", "Баллы") + "\n" + histogram_picture(figures);
    // The return leaves out all the figures of the questions, the test and the pairs. It has to
    // close the body and html itself, since the head text and the line above opened them; a new
    // early return would have to do the same.
    if (figures.too_few) {
        page += "<p class=\"too-few\">" + parts::too_few_line() + "</p>\n";
        return page + "</body>\n</html>\n";
    }
    // The warning and the notes stand before the first section they bear on, so that a reader
    // meets them ahead of the figures.
    if (figures.unstable) page += "<p class=\"warning\">" + escaped(parts::unstable_line()) + "</p>\n";
    for (const std::string& note : parts::counting_notes(figures)) page += element("p class=\"note\"", escaped(note)) + "\n";
    // From the questions that need a look the page goes on to the full tables and pictures, and
    // ends with the test as a whole and the pairs. Each section function returns complete markup,
    // so sections can be moved without touching the functions.
    page += element("h2", "Вопросы, требующие внимания") + "\n" + flagged_list(figures, first_lines) +
            element("h2", "Вопросы") + "\n" + questions_table(figures) + element("h2", "Решаемость и дискриминация") +
            "\n" + scatter_picture(figures) + element("h2", "Линии букв") + "\n" + trace_grid(figures) +
            element("h2", "Буквы вопросов") + "\n" + distractors_table(figures) + element("h2", "Тест в целом") + "\n" +
            test_section(figures.test) + element("h2", "Списывание") + "\n" + pairs_section(pairs);
    return page + "</body>\n</html>\n";
}

}  // namespace report
