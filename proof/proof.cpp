/*
 * Lays out question proofs as an HTML page or as plain text, and does the list parsing and view
 * arithmetic that decide what goes into them. For the page, html_page calls question_section for
 * each question, which turns the cells of its views into inline SVG through screen_svg and
 * append_row; text_form hands the same cells to console::snapshot instead. Both forms take their
 * captions from view_heading, so a view is described alike in either. Nothing is kept between
 * calls.
 */
#include "proof.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "codes.h"
#include "cp866.h"
#include "format.h"
#include "snapshot.h"
#include "text.h"

namespace proof {
namespace {

// A cell of the page's pictures, in CSS pixels; the pictures scale to the grid.
constexpr int kCellWidth = 8, kCellHeight = 16;


// Eight bytes hold exactly the hash sign, six hexadecimal digits and the closing zero.
std::string css_colour(int colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", console::rgb(colour));
    return text;
}

// A whole number from `text`, or -1 if it is none.
int number_in(std::string_view text) {
    // Three digits at most keep the value below 1000, so the sum below can't overflow. Signs and
    // spaces give -1 as well, which no parsed value can equal, as those are 0 or more.
    if (text.empty() || text.size() > 3) return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "правильный ответ E", and the row it stands on where the answers are in another order.
std::string right_answer(const QuestionProof& question) {
    // The literal has to become a std::string first: adding a char to a bare literal would move a
    // pointer instead of appending the letter.
    std::string words = std::string("правильный ответ ") + question.right;
    if (question.shown != question.right) words += std::string(", на экране ") + question.shown;
    return words;
}

std::string view_heading(const QuestionProof& question, std::size_t index) {
    const View& view = question.views[index];
    const char* unit = question.picture ? "ряды" : "строки";
    return "Вопрос " + std::to_string(question.number) + ", вид " + std::to_string(index + 1) + " из " +
           std::to_string(question.views.size()) + ": " + unit + " " + std::to_string(view.first) + "-" +
           std::to_string(view.last) + " из " + std::to_string(question.lines) + "; " + right_answer(question);
}

// One row of a screen as SVG: a rectangle for each run of one background, and a text
// for each run of one text colour, stretched to its cells so the glyphs stand in
// their columns whatever the font.
void append_row(std::string& svg, const console::Cells& cells, int y) {
    const auto& row = cells[static_cast<std::size_t>(y)];
    for (int x = 0; x < console::kColumns;) {
        // Bits 4 to 6 of the attribute are the background and the low four the text colour, so
        // 0x1F draws colour 15 on colour 1. Bit 7 is masked out and has no effect on the picture.
        const int background = (row[static_cast<std::size_t>(x)].attr >> 4) & 7;
        int end = x;
        while (end < console::kColumns && ((row[static_cast<std::size_t>(end)].attr >> 4) & 7) == background) ++end;
        // A run over cells 3 to 6 ends with `end` at 7 and gives x 24 and width 32. The row's
        // rectangles must all come before its texts, since SVG paints later elements over earlier
        // ones.
        svg += "<rect x=\"" + std::to_string(x * kCellWidth) + "\" y=\"" + std::to_string(y * kCellHeight) + "\" width=\"" +
               std::to_string((end - x) * kCellWidth) + "\" height=\"" + std::to_string(kCellHeight) + "\" fill=\"" +
               css_colour(background) + "\"/>";
        x = end;
    }
    // Blanks need no text: each run of glyphs of one colour is its own, so that no
    // space is lost to the way SVG treats white space.
    const auto blank = [&](int x) {
        const std::uint8_t ch = row[static_cast<std::size_t>(x)].ch;
        return ch == ' ' || ch == 0 || ch == 0xFF;
    };
    for (int x = 0; x < console::kColumns;) {
        if (blank(x)) {
            ++x;
            continue;
        }
        const int text = row[static_cast<std::size_t>(x)].attr & 0x0F;
        int end = x;
        std::string glyphs;
        // The cell at x passes both tests, so `end` moves on by at least one and the outer loop
        // can't stall.
        for (; end < console::kColumns && !blank(end) && (row[static_cast<std::size_t>(end)].attr & 0x0F) == text; ++end)
            cp866::append_utf8(glyphs, cp866::glyph(row[static_cast<std::size_t>(end)].ch));
        // The y of an SVG text is its baseline, not its top: 12 pixels down a 16-pixel cell leaves
        // 4 for descenders. Escaping waits for the finished run, as a glyph may itself be "<" or
        // "&".
        svg += "<text x=\"" + std::to_string(x * kCellWidth) + "\" y=\"" + std::to_string(y * kCellHeight + 12) +
               "\" textLength=\"" + std::to_string((end - x) * kCellWidth) + "\" fill=\"" + css_colour(text) + "\">" +
               text::html_escaped(glyphs) + "</text>";
        x = end;
    }
}

// The SVG has a viewBox but no size of its own, so the style sheet can stretch it to its grid
// column with the proportions kept.
std::string screen_svg(const console::Cells& cells) {
    std::string svg = "<svg class=\"screen\" viewBox=\"0 0 " + std::to_string(console::kColumns * kCellWidth) + " " +
                      std::to_string(console::kRows * kCellHeight) +
                      "\" shape-rendering=\"crispEdges\" xmlns=\"http://www.w3.org/2000/svg\">";
    for (int y = 0; y < console::kRows; ++y) append_row(svg, cells, y);
    return svg + "</svg>";
}

// The section's id is the target of the "#q" link that html_page writes for the same number;
// change both together.
std::string question_section(const QuestionProof& question) {
    std::string html = "<section id=\"q" + std::to_string(question.number) + "\"><h2>Вопрос " +
                       std::to_string(question.number) + " <span class=\"right\">" + right_answer(question) +
                       "</span></h2>";
    for (const std::string& note : question.notes) html += "<p class=\"note\">" + text::html_escaped(note) + "</p>";
    html += "<div class=\"views\">";
    for (std::size_t i = 0; i < question.views.size(); ++i)
        html += "<figure>" + screen_svg(question.views[i].cells) + "<figcaption>" + text::html_escaped(view_heading(question, i)) +
                "</figcaption></figure>";
    return html + "</div></section>\n";
}

// The class names here must match those that question_section and screen_svg write.
constexpr const char* kStyle = R"css(
body { font-family: sans-serif; margin: 1em; color: #111; }
nav a { display: inline-block; min-width: 2.2em; text-align: center; margin: 0.1em; }
section { break-inside: avoid-page; margin-top: 1.5em; }
h2 { font-size: 1.1em; margin: 0.3em 0; }
.right { font-weight: normal; margin-left: 1em; padding: 0 0.4em; background: #ffe9a8; }
.note { margin: 0.2em 0; font-size: 0.9em; color: #7a4b00; }
.views { display: grid; grid-template-columns: repeat(2, 1fr); gap: 0.8em; }
figure { margin: 0; }
figcaption { font-size: 0.8em; color: #444; }
svg.screen { width: 100%; height: auto; display: block; font-family: "DejaVu Sans Mono", "Liberation Mono", monospace;
             font-size: 14px; }
@page { size: A4; margin: 12mm; }
@media print { body { margin: 0; } nav { display: none; } section { break-inside: avoid; } }
)css";

}  // namespace

std::optional<std::vector<int>> parse_questions(std::string_view list, std::string& error) {
    std::vector<int> numbers;
    std::set<int> seen;
    std::stringstream items{std::string(list)};
    // An empty list gives no item at all and falls through to the check after the loop, while
    // "1,,2" gives an empty item that is refused as malformed.
    for (std::string item; std::getline(items, item, ',');) {
        const std::size_t dash = item.find('-');
        // Without a dash, substr gets npos and takes the whole item. "1-2-3" splits at the first
        // dash, and "2-3" is then no number.
        const int first = number_in(std::string_view(item).substr(0, dash));
        const int last = dash == std::string::npos ? first : number_in(std::string_view(item).substr(dash + 1));
        if (first < 0 || last < 0 || last < first) {
            // An empty item would show nothing between the quotes, so the whole list is quoted in
            // its place.
            error = "список вопросов \"" + std::string(item.empty() ? list : item) +
                    "\" не понят: нужны номера и диапазоны через запятую, например 1-10,45";
            return std::nullopt;
        }
        // Since first <= last by now, these two tests cover the whole range; "70-90" is refused by
        // its upper end.
        if (first < 1 || last > format::kQuestions) {
            error = "нет вопроса " + std::to_string(first < 1 ? first : last) + ": номера от 1 до " +
                    std::to_string(format::kQuestions);
            return std::nullopt;
        }
        // Numbers keep the order in which they are first named: "3-5,4,1" gives 3, 4, 5, 1.
        for (int n = first; n <= last; ++n)
            if (seen.insert(n).second) numbers.push_back(n);
    }
    if (numbers.empty()) {
        error = "список вопросов пуст";
        return std::nullopt;
    }
    return numbers;
}

std::vector<int> view_tops(int lines, bool picture) {
    // A text's view shows 19 lines; a picture's, the window's 20 rows.
    const int shown = picture ? format::kWindowRows : format::kViewLines;
    std::vector<int> tops = {0};
    // Only full screens are added here. With 45 text lines and 19 shown, that gives 0 and 19, as a
    // top of 38 would run past the end.
    for (int top = shown; top + shown <= lines; top += shown) tops.push_back(top);
    // The remainder gets a full screen too, moved up to end at the last line: 45 lines add a top
    // of 26, which repeats some lines of the view before. With 38 lines nothing is left over and
    // the tops stay 0 and 19.
    if (lines > shown && tops.back() + shown < lines) tops.push_back(lines - shown);
    return tops;
}

std::vector<std::vector<std::string>> notes_by_question(const std::string& notes_text) {
    // One slot more than there are questions, so that question n is found at index n; slot 0 stays
    // empty.
    std::vector<std::vector<std::string>> notes(format::kQuestions + 1);
    std::istringstream lines(notes_text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": ");
        const int n = colon == std::string::npos ? -1 : number_in(std::string_view(line).substr(0, colon));
        // Lines without ": " or with no valid number before it are skipped silently. Several notes
        // for one question stay in file order, and a later ": " belongs to the note's text.
        if (n >= 1 && n <= format::kQuestions) notes[static_cast<std::size_t>(n)].push_back(line.substr(colon + 2));
    }
    return notes;
}

std::string text_form(const QuestionProof& question) {
    std::string text;
    for (const std::string& note : question.notes) text += "Заметка: " + note + "\n";
    for (std::size_t i = 0; i < question.views.size(); ++i)
        text += "\n" + view_heading(question, i) + "\n" + console::snapshot(question.views[i].cells);
    return text;
}

std::string html_page(const std::vector<QuestionProof>& questions, const std::string& title) {
    // The policy lets the page fetch nothing, so that it opens the same anywhere.
    std::string html = "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                       "'unsafe-inline'\"><title>" + text::html_escaped(title) +
                       "</title><style>" + kStyle + "</style></head><body><h1>" + text::html_escaped(title) + "</h1><nav>";
    for (const QuestionProof& question : questions)
        html += "<a href=\"#q" + std::to_string(question.number) + "\">" + std::to_string(question.number) + "</a>";
    html += "</nav>\n";
    for (const QuestionProof& question : questions) html += question_section(question);
    return html + "</body></html>\n";
}

}  // namespace proof
