// The record of attempts, in an SQLite database: every answer kept as it is given, an
// open attempt found again after a lost terminal, and the queries behind the
// examiner's results and answers.
//
// The test tells the record four things, at four points: an attempt began, a question
// was answered, the candidate left, the attempt ended. Until `open` has succeeded
// (or with no record at all) they do nothing. Nothing here draws on the screen or
// ends the test: a write that fails is kept and tried again with the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace record {

enum class Ending { kFinished, kTime, kLeft };

// How an attempt ended, as the record and CSV name it ("finished", "time", "left";
// "open" for one that has not ended) and as a terminal's table says it, in Russian.
struct EndingNames {
    const char* name;
    const char* words;
};
EndingNames names_of(std::optional<Ending> ending);

struct Answer {
    int question = 0;
    char letter = 0;  // 'A' to 'E'
    bool right = false;
    std::int64_t seconds = 0;  // whole seconds since the attempt's start
};

// An attempt still open when its program ended without closing it.
struct OpenAttempt {
    std::int64_t started = 0;  // calendar seconds
    std::vector<Answer> answers;
};

// $XDG_STATE_HOME/cstest/attempts.db, or $HOME/.local/state/cstest/attempts.db where
// that is unset; empty if neither variable says where.
std::string default_path();

// ---- The test's side ------------------------------------------------------------

// Opens the database at `path` (making it and its folders, readable by the owner
// only, if they are missing), takes the candidate's lock for the rest of the run, and
// finds the candidate's open attempt of this material, if any. False, with `error`
// one Russian line naming the file, if the record cannot be used or another program
// is running for the same candidate.
bool open(const std::string& path, const std::string& candidate, const std::string& material,
          std::optional<OpenAttempt>& resumed, std::string& error);

void attempt_began(std::int64_t started);  // not told when an attempt is resumed
void question_answered(const Answer& answer);
void candidate_left(std::int64_t now);
void attempt_ended(std::int64_t now, Ending ending, int right, int wrong, int score, const std::string& grade);

// How many of what the test told are not written yet: nonzero only after a write failed.
int unwritten();
// One Russian line saying what is not written and where it should have gone.
std::string unwritten_report();

// ---- The examiner's side --------------------------------------------------------

struct AttemptRow {
    std::string candidate, material;
    std::int64_t started = 0;
    std::optional<std::int64_t> ended;
    std::optional<Ending> ending;  // none while open
    int answered = 0, right = 0, wrong = 0;
    std::optional<int> score;  // only for a finished attempt or one ended by the limit
    std::string grade;         // UTF-8; empty without a score
};

struct AnswerRow {
    std::string candidate;
    std::int64_t started = 0;  // of its attempt
    Answer answer;
};

// An attempt that ran to its end, finished or ended by the limit, with its letters.
struct Sitting {
    std::string candidate;
    std::int64_t started = 0, ended = 0;
    int score = 0;
    std::string grade;
    std::vector<Answer> answers;
};

// Read without changing the database. False with `error` if it cannot be read.
bool read_attempts(const std::string& path, std::vector<AttemptRow>& rows, std::string& error);
bool read_answers(const std::string& path, std::vector<AnswerRow>& rows, std::string& error);
// The sittings of one material, in the order they started, and how many there are of
// other material.
bool read_sittings(const std::string& path, const std::string& material, std::vector<Sitting>& rows, int& elsewhere,
                   std::string& error);

}  // namespace record
