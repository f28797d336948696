// The key as the examiner's amendments leave it, and the record's attempts scored by
// it: what results, answers, report and amend share, so that an attempt is rescored in
// one way everywhere (report::candidate_line, by the test's own scale).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "record.h"
#include "request.h"
#include "statistics.h"

namespace commands {

// The amendments of `all` still in force, in the order they were written: each that is
// no undo and that no undo took back.
std::vector<record::Amendment> in_force(const std::vector<record::Amendment>& all);

// The table of `key` with each question's scoring as the amendments of `all` in force
// leave it, and no sittings. A question left scoring by its key alone has no amended
// scoring.
report::AnswerTable amended_key(const std::string& key, const std::vector<record::Amendment>& all);

// How question n (from 1) of `table` scores: the letters that do, or every answer.
report::Amended scoring_of(const report::AnswerTable& table, int question);
// Whether two scorings of a question score the same answers.
bool same_scoring(const report::Amended& one, const report::Amended& other);

// The program's key, amended as the record at `path` has it for the program's material
// (Lent::fingerprint). False with `error` if the record cannot be read.
bool read_amended_key(const Request& request, const std::string& path, report::AnswerTable& table,
                      std::string& error);

// An attempt's letters as the report takes them: question to letter.
std::map<int, char> letters_of(const std::vector<record::Answer>& answers);

// An attempt of the record scored by `table` where it is of the program's material
// (`amended`); an attempt of other material is scored as the record has it. Its score
// and grade are the end screen's, or the scale's where the amended key changes them.
struct Scored {
    int right = 0, wrong = 0;
    std::optional<int> score;  // as the row's: none for an attempt without one
    std::string grade;
    // The end screen's, each where the amended key makes the one above another.
    std::optional<int> seen_score;
    std::optional<std::string> seen_grade;
};
Scored scored(const record::AttemptRow& attempt, const report::AnswerTable& table, const std::string& material);

}  // namespace commands
