// The examiner's figures of a set of finished attempts ("sittings"): each candidate's
// line, the spread of the scores, how each question behaved, and how reliable the test
// was. Pure: the caller reads the record and hands its rows in; nothing here touches a
// file, a database or the console.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace report {

// One finished attempt, as the record keeps it.
struct Sitting {
    std::string candidate;
    std::int64_t started = 0, ended = 0;  // calendar seconds
    int score = 0;                        // on the 1000-point scale
    std::string grade;                    // UTF-8
    // Question number (from 1) to the letter chosen, 'A' to 'E'. A question missing
    // here was not answered (an attempt that the time limit ended stops early); so is
    // one whose letter is not 'A' to 'E'. A number past the key is no question.
    std::map<int, char> letters;
};

struct AnswerTable {
    // The right letter of question n at n - 1; its length is the number of questions.
    std::string key;
    std::vector<Sitting> sittings;
};

inline constexpr int kLetters = 5;  // 'A' to 'E'
// Below this many sittings the figures of the questions and of the test are noise.
inline constexpr int kFewestSittings = 5;

// Scores from `low` to `low + kBinWidth - 1`.
inline constexpr int kBinWidth = 50;
// The histogram always spans the bins from 300-349 to 950-999, which hold every score
// the test gives, so that the histograms of two groups line up; a score outside them
// widens it by whole bins.
inline constexpr int kLowestBin = 300, kHighestBin = 950;

struct Bin {
    int low = 0;
    int count = 0;
};

struct CandidateLine {
    std::string name;
    std::string date;          // the start's calendar date in UTC, "2026-12-21"
    std::int64_t minutes = 0;  // whole minutes from the start to the end
    int right = 0, wrong = 0;
    int score = 0;
    std::string grade;
};

// Every share is of those who answered the question; a figure that is undefined (nobody
// answered it, or one of the two sides of a correlation does not vary) is none.
struct QuestionFigures {
    int number = 0;  // from 1
    char right = 0;  // the right letter
    int answered = 0;
    std::optional<double> facility;  // the share who answered it right
    // The corrected point-biserial correlation of the question's score (1 right, 0
    // wrong) with the number right on the other questions.
    std::optional<double> discrimination;
    // The share right in the upper 27 % of all sittings by number right, less the share
    // right in the lower 27 % (a question not answered counts as not right).
    std::optional<double> upper_lower;
    std::array<std::optional<double>, kLetters> shares;  // of 'A' to 'E'
    // One word, the first that holds: "трудный" (facility under 0.2), "лёгкий" (over
    // 0.9), "слабый" (discrimination under 0.15), "дистрактор" (among at least 20
    // answers, some wrong letter chosen by nobody); empty where none holds.
    std::string flag;
};

struct Figures {
    std::vector<CandidateLine> candidates;  // in the table's order
    int count = 0;                          // of sittings
    std::optional<double> mean, median;     // of the scores
    std::vector<Bin> histogram;             // of the scores, lowest bin first
    std::vector<QuestionFigures> questions;
    std::optional<double> reliability;  // KR-20 over every question, one not answered scoring 0
    // The standard error of measurement in points of the score: the scores' standard
    // deviation times the square root of 1 - KR-20. Variances here, KR-20's as well,
    // divide by the number of sittings, not by one less.
    std::optional<double> measurement_error;
    bool too_few = false;  // fewer than kFewestSittings sittings
};

Figures figures(const AnswerTable& table);

}  // namespace report
