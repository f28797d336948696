// The authors' proof sheet: every question's screens exactly as the question page
// draws them, with the right letter and the generator's notes beside them (never on
// the screen), as one self-contained HTML page or as one text file a question.
//
// The screens themselves come from the program (the real question page on the
// scripted console); this part chooses which views to take and lays them out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_files.h"
#include "screen.h"

namespace proof {

struct View {
    int first = 0, last = 0;  // the lines (rows of a picture) it shows, from 1
    console::Cells cells{};
};

struct QuestionProof {
    int number = 0;
    char right = 0;
    char shown = 0;  // the row the right answer stands on in the views: `right` unless they are in another order
    bool picture = false;
    int lines = 0;  // of its text, or rows of its picture
    std::vector<View> views;
    std::vector<std::string> notes;  // UTF-8
};

// The question numbers a list like "1-10,45" names, in order, each once; nothing,
// with `error` one Russian line, if the list is malformed or names a number outside
// 1 to 80.
std::optional<std::vector<int>> parse_questions(std::string_view list, std::string& error);

// The first line (0-based) of each view worth showing of a text of `lines` lines, or a
// picture of `lines` rows: the first view, then one a screenful further down for as
// long as lines stay hidden below, the last one ending at the last line.
std::vector<int> view_tops(int lines, bool picture);

// The generator's notes for each question, from notes.txt ("7: ..." a line).
std::vector<std::vector<std::string>> notes_by_question(const std::string& notes_text);

// One file of --text: each view's heading, then its screen as the golden screens
// keep one (text rows, then colour rows with their legend).
std::string text_form(const QuestionProof& question);

// The whole sheet as one page: a table of contents, then each question's views in a
// grid that prints on A4.
std::string html_page(const std::vector<QuestionProof>& questions, const std::string& title);

// ---- Making the sheet -------------------------------------------------------------

// The program's question page on the scripted console, lent to the sheet: the screens
// question n shows with its view's first line at each of `tops`, the data files in
// `folder` read from their start.
using Views = std::function<std::vector<console::Cells>(const std::string& folder, int n, const std::vector<int>& tops)>;

// The proof of each question of `numbers`, from the data files `files` read from
// `folder`, with the right letters of `key` (questions 1 to 80), and the rows they
// stand on in the views in `shown` (the key again where the answers keep their order).
std::vector<QuestionProof> proofs(const material::DataFiles& files, const std::string& folder, const std::string& key,
                                  const std::string& shown, const Views& views, const std::vector<int>& numbers);

// The name of question n's text file, "07.txt".
std::string text_file_name(int n);

}  // namespace proof
