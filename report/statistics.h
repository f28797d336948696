// The examiner's figures of a set of finished attempts ("sittings"): each candidate's
// line, the spread of the scores, how each question and each of its letters behaved,
// and how reliable and how precise the test was. Pure: the caller reads the record and
// hands its rows in; nothing here touches a file, a database or the console. The
// thresholds are in thresholds.h; the copying screen is in pairs.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "thresholds.h"

namespace report {

inline constexpr int kLetters = 5;  // 'A' to 'E'

// One finished attempt, as the record keeps it.
struct Sitting {
    std::string candidate;
    std::int64_t started = 0, ended = 0;  // calendar seconds
    int score = 0;                        // on the 1000-point scale, as the end screen showed it
    std::string grade;                    // UTF-8, as the end screen showed it
    // Question number (from 1) to the letter chosen, 'A' to 'E'. A question missing
    // here was not answered (an attempt that the time limit ended stops early); so is
    // one whose letter is not 'A' to 'E'. A number past the key is no question.
    std::map<int, char> letters;
    // Where it was sat, as the record's events tell: the machine, and the address of
    // the SSH client where the test ran over SSH; empty where unknown.
    std::string machine, address;
};

// How a question scores after its key was amended: the letters that count as right, or
// every answer given.
struct Amended {
    std::string right;
    bool credited_to_all = false;
};

struct AnswerTable {
    // The right letter of question n at n - 1; its length is the number of questions.
    std::string key;
    std::vector<Sitting> sittings;
    // Question number to its amended scoring; a question not here scores by the key.
    std::map<int, Amended> amended;
    // Which of each candidate's sittings these are: all that ran to their end, or the
    // first of each (and how many later ones that leaves out).
    bool every_sitting = false;
    int later_sittings = 0;
};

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
    int right = 0, wrong = 0;  // by the amended key
    int score = 0;             // by the amended key
    std::string grade;
    // Where an amendment changed the number right: the score and grade the end screen
    // showed, which `score` and `grade` then differ from.
    bool rescored = false;
    int seen_score = 0;
    std::string seen_grade;
};

// A letter of a question, over its sittings.
struct LetterFigures {
    std::optional<double> share;         // of those who answered the question
    std::optional<double> upper, lower;  // of the upper and of the lower 27 % of all sittings
    // The correlation of choosing this letter (1 or 0) with the number right on the
    // other questions, among those who answered.
    std::optional<double> point_biserial;
    // A wrong letter chosen by fewer than kWorkingDistractorShare of at least
    // kAnswersToJudgeLetters answers.
    bool not_working = false;
};

// Every share is of those who answered the question; a figure that is undefined (nobody
// answered it, or one of the two sides of a correlation does not vary) is none.
struct QuestionFigures {
    int number = 0;      // from 1
    char right = 0;      // the key's letter
    std::string scores;  // the letters that score, after any amendment
    // Credited to all by an amendment: none of its figures are worked out, and it is
    // no part of the other questions' figures or of KR-20.
    bool credited_to_all = false;
    int sittings = 0;  // the sittings its figures are of
    int answered = 0;
    std::optional<double> facility;  // the share who answered it right
    // The corrected item-rest correlation: the question's score (1 right, 0 wrong) with
    // the number right on the other questions.
    std::optional<double> discrimination;
    // That correlation's covariance over the largest that the same two sets of values
    // allow (each sorted on its own).
    std::optional<double> efficiency;
    // The share right in the upper 27 % of all sittings by number right, less the share
    // right in the lower 27 % (a question not answered counts as not right).
    std::optional<double> upper_lower;
    std::array<LetterFigures, kLetters> letters;  // of 'A' to 'E'
    // One word, the first that holds: "трудный" (facility under kHardBelow), "лёгкий"
    // (over kEasyAbove), "слабый" (discrimination under kWeakBelow), "дистрактор" (a
    // wrong letter that does not work); empty where none holds.
    std::string flag;
    // The key may be wrong: it correlates negatively with the rest, or a wrong letter
    // correlates positively and more strongly than it.
    bool check_key = false;
    // Where a wrong letter correlates positively and more strongly than the key, the
    // strongest such: the key to consider instead.
    std::optional<char> suggested_key;
    // Each letter's share among those who answered, in each fifth of all sittings by
    // number right (kTraceGroups, the lowest first): the key's should rise, the
    // others' fall. None for a fifth where nobody answered.
    std::array<std::array<std::optional<double>, kTraceGroups>, kLetters> trace{};
};

// The shape of a distribution: moments over the values themselves (dividing by their
// number), the kurtosis as excess over the normal's.
struct Moments {
    std::optional<double> mean, deviation, skewness, kurtosis;
};

struct TestFigures {
    int questions = 0;  // those in the figures: every question not credited to all
    Moments right;      // the number right, by the amended key
    Moments raw;        // the raw score: right less a quarter of wrong, truncated
    Moments scaled;     // the score on the 1000-point scale
    std::optional<double> kr20;
    // Feldt's interval for KR-20 at kReliabilityConfidence.
    std::optional<double> kr20_low, kr20_high;
    // The standard error of measurement: the standard deviation times the square root
    // of 1 - KR-20, for the number right and the raw score, and the raw one in scaled
    // points at the scale's slope.
    std::optional<double> sem_right, sem_raw, sem_scaled;
    // KR-20 of the other questions with question n left out, at n - 1; a question that
    // raises KR-20 by leaving lowers it by staying.
    std::vector<std::optional<double>> kr20_without;
    std::vector<int> lowering;  // the questions whose leaving raises KR-20
};

struct Figures {
    std::vector<CandidateLine> candidates;  // in the table's order
    int count = 0;                          // of sittings
    std::optional<double> mean, median;     // of the scores
    std::vector<Bin> histogram;             // of the scores, lowest bin first
    std::vector<QuestionFigures> questions;
    TestFigures test;
    // Fewer than kFewestSittings sittings: the forms show no question or test figures
    // (they are worked out all the same, for whoever wants them).
    bool too_few = false;
    bool unstable = false;  // fewer than kStableSittings
    std::vector<int> credited;  // the questions credited to all
    // How many sittings ended by the time limit with questions not answered.
    int cut_short = 0;
    bool every_sitting = false;  // as in the table
    int later_sittings = 0;
};

Figures figures(const AnswerTable& table);

// A sitting's line, scored by the amended key of `table` (its sittings aside): where that
// changes the number right, the score and grade come from the test's scale (scale.h),
// the end screen's kept beside them. The one rescoring of an attempt, for the report
// and every list that shows a score.
CandidateLine candidate_line(const AnswerTable& table, const Sitting& sitting);

// Whether `letter` scores for question n (from 1) of `table`, after any amendment.
bool scores(const AnswerTable& table, int n, char letter);

}  // namespace report
