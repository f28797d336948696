// What the text form and the page share: their Russian words, the legends that explain
// the thresholds, and how they write a candidate's line, the findings, the test's
// figures and a pair. The cells say which text came from the record; each form makes
// it safe for where it goes.
#pragma once

#include <string>
#include <vector>

#include "pairs.h"
#include "statistics.h"
#include "text.h"

namespace report::parts {

// A table's row: each cell says whether its text came from the record (a name, a
// grade, a machine) or is the program's own.
using Cells = text::Row;

// The program's own words and figures as a row.
Cells own_cells(const std::vector<std::string>& words);

extern const char* const kTitle;
Cells candidate_header();
Cells candidate_cells(const CandidateLine& line);
// "Попыток: 6. Средний балл: 646.7. Медиана: 630.0."
std::string summary_line(const Figures& figures);
// "700–749"
std::string bin_label(const Bin& bin);
// Said in place of the questions' figures and the test's when the sittings are too few.
std::string too_few_line();
// Said above every figure when the sittings are fewer than kStableSittings.
std::string unstable_line();
// How the figures count what was not answered and what was credited to all.
std::vector<std::string> counting_notes(const Figures& figures);

// What to look at first, most pressing first, a line each, one screen at most.
std::vector<std::string> findings(const Figures& figures, const PairScreen& pairs);

// The command an examiner may consider for a question whose key may be wrong, or empty.
std::string amend_hint(const QuestionFigures& question);
// "проверить ключ" and the hint, or empty.
std::string key_mark(const QuestionFigures& question);
// The same, short enough for a column of a terminal's table: "проверить: C".
std::string short_key_mark(const QuestionFigures& question);

Cells question_header();
Cells question_cells(const QuestionFigures& question, int places, const std::string& none);
std::string question_legend();

Cells distractor_header();
Cells distractor_cells(const QuestionFigures& question, int letter, int places, const std::string& none);
std::string distractor_legend();

// The test's figures: a row a figure, a column for the number right, the raw score and
// the scaled score.
std::vector<Cells> moments_rows(const TestFigures& test);
std::string reliability_line(const TestFigures& test);
std::string measurement_line(const TestFigures& test);
std::string lowering_line(const TestFigures& test);

Cells pair_header();
Cells pair_cells(const Pair& pair);
std::string pairs_summary(const PairScreen& pairs);
std::string pairs_legend();

// A list of question numbers, "5, 12 и 44", shortened after `most` of them.
std::string question_list(const std::vector<int>& numbers, std::size_t most = 12);

}  // namespace report::parts
