// Tables of answers for the report's tests: sittings written as one letter a question,
// and the small table whose figures statistics_test.cpp works out by hand.
#pragma once

#include <string>
#include <vector>

#include "statistics.h"

namespace report_test {

// A sitting whose letters are given question by question, '-' for one not answered.
report::Sitting sitting(const std::string& letters, int score = 600, const std::string& name = "Кандидат");

report::AnswerTable table(const std::string& key, const std::vector<std::string>& letters);

// Key A B C and six sittings, in this order ('-' not answered; the last two ran out of
// time):
//
//             Q1 Q2 Q3   right  wrong  score  started (UTC)          used
//   Аня       A  B  C    3      0      900    2025-12-21 05:39:29    10259 s = 170 min
//   Борис     A  B  D    2      1      720    2025-12-21 05:39:29      119 s =   1 min
//   Вера      A  C  C    2      1      700    2025-12-21 05:39:29     3600 s =  60 min
//   Глеб      B  B  -    1      1      560    2025-12-21 05:39:29     3600 s =  60 min
//   Дина      A  D  E    1      2      540    2025-12-21 05:39:29     3600 s =  60 min
//   Егор      C  -  -    0      1      460    2025-12-21 05:39:29     3600 s =  60 min
//
// Борис and Вера tie on 2 right, Глеб and Дина on 1: the upper and lower groups show
// how ties are broken.
report::AnswerTable hand_table();

}  // namespace report_test
