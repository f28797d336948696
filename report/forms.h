// The figures in their forms: text for a terminal, CSV for a spreadsheet (the
// questions alone, or every table as a file of its own), and one HTML page that opens
// anywhere, a USB stick included, and prints on A4. Pure functions from the figures
// to text; every text that comes from the data (names, grades, machines, question
// lines) is made safe for where it goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pairs.h"
#include "statistics.h"

namespace report {

// A figure with `places` decimals and a point whatever the locale; `none` where it is
// undefined.
std::string decimal(std::optional<double> figure, int places, const std::string& none);

// How a question scores, in words: "верный ответ C", "верные ответы B и D", or
// "засчитан всем".
std::string scoring_words(const std::string& letters, bool credited_to_all);

// A score or grade worked out by the amended key beside the one the end screen showed:
// "840 (было 810)".
std::string beside_seen(const std::string& now, const std::string& seen);

// First one screen of what to look at first (the questions whose key may be wrong, the
// flagged pairs, the reliability and its margin, the warnings of a small class), then
// the candidates, the scores and their histogram, the questions, their letters, the
// test as a whole and the copying screen, in Russian, in columns that fit 80. Data text
// shows control characters and bytes that are not UTF-8 as '?'. With too few
// sittings, one line says so in place of the figures of the questions and the test.
std::string report_text(const Figures& figures, const PairScreen& pairs);

// The questions' table (RFC 4180: CR LF line ends), one row a question under the
// header "question,answered,facility,discrimination,upper_lower,A,B,C,D,E,right,flag";
// three decimals, an undefined figure an empty field. It is data for a spreadsheet,
// so it holds every question's figures however few the sittings: `answered` tells.
std::string report_csv(const Figures& figures);

// Every table as a CSV file of its own, each with a header line: the questions, the
// distractors (a row a question and letter), the test's figures (a row a figure), and
// the pairs (the flagged ones and the most unusual others).
struct CsvTable {
    std::string name;  // the file's name, "questions.csv"
    std::string text;
};
std::vector<CsvTable> report_tables(const Figures& figures, const PairScreen& pairs);

// The page draws its bars and marks in colours that nothing else on it has, "#rrggbb".
inline constexpr const char* kScoreBarColour = "#1b9e77";
inline constexpr const char* kFacilityBarColour = "#d95f02";
inline constexpr const char* kRightLetterBarColour = "#7570b3";
inline constexpr const char* kWrongLetterBarColour = "#a6bddb";
inline constexpr const char* kGradeLineColour = "#e7298a";
inline constexpr const char* kQuestionPointColour = "#1f78b4";
inline constexpr const char* kFlaggedPointColour = "#e31a1c";
inline constexpr const char* kTraceKeyColour = "#33a02c";
inline constexpr const char* kTraceLetterColour = "#b15928";

// The page: what to look at first, the candidates, the scores' distribution with the
// grade boundaries, the questions' facility against their discrimination, the flagged
// questions with their first lines, the questions' table with bars, the distractors,
// the trace lines of every question, the test's figures and the copying screen.
// `first_lines` holds question n's first line (UTF-8) at n - 1; a question past its end
// is shown without one.
std::string report_html(const Figures& figures, const PairScreen& pairs, const std::vector<std::string>& first_lines);

}  // namespace report
