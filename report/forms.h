// The figures in three forms: text for a terminal, CSV for a spreadsheet, and one HTML
// page that opens anywhere, a USB stick included, and prints on A4. Pure functions
// from the figures to text; every text that comes from the data (names, grades,
// question lines) is made safe for where it goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "statistics.h"

namespace report {

// A figure with `places` decimals and a point whatever the locale; `none` where it is
// undefined.
std::string decimal(std::optional<double> figure, int places, const std::string& none);

// The candidates, the scores and their histogram, the questions and the test's
// reliability, in Russian, in columns that fit 80. Data text shows control characters
// and bytes that are not UTF-8 as '?'. With too few sittings, one line says so in place
// of the questions and the reliability.
std::string report_text(const Figures& figures);

// The questions' table (RFC 4180: CR LF line ends), one row a question under the
// header "question,answered,facility,discrimination,upper_lower,A,B,C,D,E,right,flag";
// three decimals, an undefined figure an empty field. It is data for a spreadsheet,
// so it holds every question's figures however few the sittings: `answered` tells.
std::string report_csv(const Figures& figures);

// The page draws its bars in colours that nothing else on it has, "#rrggbb".
inline constexpr const char* kScoreBarColour = "#1b9e77";
inline constexpr const char* kFacilityBarColour = "#d95f02";
inline constexpr const char* kRightLetterBarColour = "#7570b3";
inline constexpr const char* kWrongLetterBarColour = "#a6bddb";

// The page: the candidates, a histogram of the scores (inline SVG), the flagged
// questions with their first lines, the questions' table with bars for the facility
// and each letter's share, and the reliability. `first_lines` holds question n's first
// line (UTF-8) at n - 1; a question past its end is shown without one.
std::string report_html(const Figures& figures, const std::vector<std::string>& first_lines);

}  // namespace report
