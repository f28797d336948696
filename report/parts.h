// What the text form and the page share: their Russian words, and how they write a
// candidate's line and the summaries. The cells say which text came from the record;
// each form makes it safe for where it goes.
#pragma once

#include <string>
#include <vector>

#include "statistics.h"
#include "text.h"

namespace report::parts {

using Cells = text::Row;

extern const char* const kTitle;
Cells candidate_header();
Cells candidate_cells(const CandidateLine& line);
// "Попыток: 6. Средний балл: 646.7. Медиана: 630.0."
std::string summary_line(const Figures& figures);
// "700–749"
std::string bin_label(const Bin& bin);
// Said in place of the questions' figures and the reliability when the sittings are too few.
std::string too_few_line();
std::string reliability_line(const Figures& figures);

}  // namespace report::parts
