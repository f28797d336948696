#include "scoring.h"

#include <algorithm>
#include <set>

namespace commands {
namespace {

// Sets how question n of `table` scores; a scoring that is its key's own is none.
void set_scoring(report::AnswerTable& table, int question, const report::Amended& scoring) {
    if (same_scoring(scoring, {std::string(1, table.key[static_cast<std::size_t>(question) - 1]), false})) {
        table.amended.erase(question);
    } else {
        table.amended[question] = scoring;
    }
}

// `scoring` as `amendment` changes it.
report::Amended changed(report::Amended scoring, const record::Amendment& amendment) {
    switch (amendment.change) {
    case record::Change::kKey: return {std::string(1, amendment.letter), false};
    case record::Change::kAccept:
        if (scoring.right.find(amendment.letter) == std::string::npos) scoring.right += amendment.letter;
        std::sort(scoring.right.begin(), scoring.right.end());
        return scoring;
    case record::Change::kCreditAll: scoring.credited_to_all = true; return scoring;
    case record::Change::kUndo: break;
    }
    return scoring;
}

}  // namespace

std::vector<record::Amendment> in_force(const std::vector<record::Amendment>& all) {
    std::set<std::int64_t> undone;
    for (const record::Amendment& amendment : all)
        if (amendment.change == record::Change::kUndo) undone.insert(amendment.undoes);
    std::vector<record::Amendment> standing;
    for (const record::Amendment& amendment : all)
        if (amendment.change != record::Change::kUndo && !undone.count(amendment.id)) standing.push_back(amendment);
    return standing;
}

report::AnswerTable amended_key(const std::string& key, const std::vector<record::Amendment>& all) {
    report::AnswerTable table;
    table.key = key;
    for (const record::Amendment& amendment : in_force(all))
        if (amendment.question >= 1 && static_cast<std::size_t>(amendment.question) <= key.size())
            set_scoring(table, amendment.question, changed(scoring_of(table, amendment.question), amendment));
    return table;
}

report::Amended scoring_of(const report::AnswerTable& table, int question) {
    const auto amended = table.amended.find(question);
    if (amended != table.amended.end()) return amended->second;
    return {std::string(1, table.key[static_cast<std::size_t>(question) - 1]), false};
}

bool same_scoring(const report::Amended& one, const report::Amended& other) {
    if (one.credited_to_all || other.credited_to_all) return one.credited_to_all == other.credited_to_all;
    return one.right == other.right;
}

bool read_amended_key(const Request& request, const std::string& path, report::AnswerTable& table,
                      std::string& error) {
    std::vector<record::Amendment> amendments;
    if (!record::read_amendments(path, request.lent().fingerprint, amendments, error)) return false;
    table = amended_key(request.lent().key, amendments);
    return true;
}

std::map<int, char> letters_of(const std::vector<record::Answer>& answers) {
    std::map<int, char> letters;
    for (const record::Answer& answer : answers) letters[answer.question] = answer.letter;
    return letters;
}

Scored scored(const record::AttemptRow& attempt, const report::AnswerTable& table, const std::string& material) {
    Scored out{attempt.right, attempt.wrong, attempt.score, attempt.grade, std::nullopt, std::nullopt};
    if (attempt.material != material) return out;
    report::Sitting sitting;
    sitting.score = attempt.score.value_or(0);
    sitting.grade = attempt.grade;
    sitting.letters = letters_of(attempt.answers);
    const report::CandidateLine line = report::candidate_line(table, sitting);
    out.right = line.right;
    out.wrong = line.wrong;
    if (!attempt.score) return out;
    out.score = line.score;
    out.grade = line.grade;
    if (line.score != *attempt.score) out.seen_score = attempt.score;
    if (line.grade != attempt.grade) out.seen_grade = attempt.grade;
    return out;
}

}  // namespace commands
