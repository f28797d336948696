// The record of attempts: every answer kept as it is given, an open attempt found again
// after a lost terminal, and what the examiner's lists and report read. The test
// writes it through a Writer; the examiner's commands read it, grant allowances and
// import one record into another. Behind this header, a storage engine keeps it
// (engine.h): SQLite, in a file (sqlite.cpp), or PostgreSQL, on a server (postgres.cpp),
// chosen by the record's name.
//
// The test tells the record four things, at four points: an attempt began (or was
// resumed), a question was answered, the candidate left, the attempt ended. The
// examiner's allowances (more attempts, more minutes) are rows of their own, each with
// who granted it, when and why; the writer's opening holds a candidate to them, and the
// writer reads the minutes as the test goes on. So are the examiner's amendments of the
// key, which change how a question is scored and never the answers as given. What
// happens to each attempt is also kept as events with their time and place (the log).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "format.h"

namespace record {

// What the record and CSV call something, and what a terminal's table says, in Russian.
struct Names {
    const char* name;
    const char* words;
};

enum class Ending { kFinished, kTime, kLeft };

// How an attempt ended ("finished", "time", "left"; "open" for one that has not ended).
Names names_of(std::optional<Ending> ending);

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
    std::optional<std::uint64_t> answer_order;  // as the attempt began with it
};

// What the examiner grants a candidate: more attempts, or more minutes, which the test
// adds to its limit (format::kMinutes).
enum class Grant { kAttempts, kMinutes };
// What an allowance is for: the candidate as a whole (attempts), or for minutes, the
// attempt open when they were granted, the candidate's next attempt, or every attempt.
enum class Scope { kCandidate, kOpenAttempt, kNextAttempt, kEveryAttempt };
inline constexpr std::array<Grant, 2> kGrants = {Grant::kAttempts, Grant::kMinutes};
inline constexpr std::array<Scope, 4> kScopes = {Scope::kCandidate, Scope::kOpenAttempt, Scope::kNextAttempt,
                                                 Scope::kEveryAttempt};
// As the record names them.
const char* name_of(Grant grant);
const char* name_of(Scope scope);

struct Allowance {
    std::string candidate;
    Grant grant = Grant::kAttempts;
    int amount = 0;  // attempts or minutes, more than none
    Scope scope = Scope::kCandidate;
    std::string by;       // the person who granted it
    std::int64_t at = 0;  // calendar seconds
    std::string reason;   // empty when none was given
};

// Where a program runs: the machine's name, and the address of the SSH client it runs
// for, as the SSH server gave it (SSH_CONNECTION), empty when it does not run over SSH.
// Shown, and never trusted for anything.
struct Seat {
    std::string machine, address;
};
// This program's.
Seat this_seat();

// What happened to an attempt, or to the exam: an attempt started; resumed after its
// program ended without closing it, which the next start finds (kLost, written by that
// start with the time of the last answer); closed by Esc, at the last question or by
// the limit; a second program of the candidate refused; an allowance granted; a key
// amended.
enum class Happening { kStarted, kResumed, kLost, kLeft, kFinished, kTimedOut, kRefused, kAllowance, kAmended };
inline constexpr std::array<Happening, 9> kHappenings = {
    Happening::kStarted,  Happening::kResumed, Happening::kLost,      Happening::kLeft,   Happening::kFinished,
    Happening::kTimedOut, Happening::kRefused, Happening::kAllowance, Happening::kAmended};
Names names_of(Happening happening);

// An event of the log, a row each, never changed afterwards.
struct Event {
    std::string candidate;  // empty for an event of the whole exam (a key amended)
    Happening happening = Happening::kStarted;
    std::int64_t at = 0;         // calendar seconds
    std::optional<int> question;  // resumed: the question shown first; amended: the question
    Seat seat;                    // of the program that wrote it (kLost: of the one that lost it)
    std::string detail;           // what was granted or amended, by whom and why; empty otherwise
    // As read: the attempt's place among its candidate's, from 1, as `results` numbers
    // them; none for an event of no attempt. Never written by record_event.
    std::optional<int> attempt;
};

// How the examiner changes the scoring of a question after the exam, for every attempt
// of its material: another letter as its key, a letter that scores beside those that do,
// every answer given credited, or the question's last amendment still in force taken
// back.
enum class Change { kKey, kAccept, kCreditAll, kUndo };
inline constexpr std::array<Change, 4> kChanges = {Change::kKey, Change::kAccept, Change::kCreditAll, Change::kUndo};
// As the record names it.
const char* name_of(Change change);

struct Amendment {
    std::int64_t id = 0;   // the record's number for it, rising in the order they are written
    std::string material;  // the fingerprint of the material whose question it amends
    int question = 0;      // 1 to 80
    Change change = Change::kKey;
    char letter = 0;          // of kKey and kAccept, 'A' to 'E'; else none
    std::int64_t undoes = 0;  // of kUndo, the id of the amendment it takes back; else none
    std::string by;           // the person who amended
    std::int64_t at = 0;      // calendar seconds
    std::string reason;       // empty when none was given
};

// $XDG_STATE_HOME/cstest/attempts.db, or $HOME/.local/state/cstest/attempts.db where
// that is unset; empty if neither variable says where.
std::string default_path();

// A record's name is a PostgreSQL connection URI (postgresql://... or postgres://...),
// for a database on a server, or else the path of an SQLite file.
bool on_server(const std::string& name);
// Where a URI holds a password, as libpq reads one: its first byte and its length,
// in the user part (user:password@) and in password= parameters.
using Place = std::pair<std::size_t, std::size_t>;
std::vector<Place> password_places(const std::string& name);
// The name as it may be shown: a URI with each password masked.
std::string shown(const std::string& name);

// ---- The test's side: the writer ----------------------------------------------

// One Russian line said to whoever runs the program; the test writes it on stderr.
using Say = std::function<void(const std::string& line)>;

// The test's record of one attempt. What the test tells is written by a thread of the
// writer's own, in the order it was told, each in a durable commit: the test waits
// for the commit a moment (kAnswerWaitMs), long enough for a record that is free, and
// goes on while another program holds the record. What is not written then is kept in
// memory, with everything told after it: while the record is held, it is tried again
// and again (each try waits up to a second, and looks whether the record was removed
// or replaced); after any other failure, at the next thing told and every
// kRetryEveryMs. The writer never draws on the screen and never ends the test.
class Writer {
public:
    // In milliseconds: the header is also read by code compiled for code page 866,
    // which <chrono> cannot be.
    static constexpr int kAnswerWaitMs = 50;
    static constexpr int kRetryEveryMs = 1000;
    // How long a start waits for a record that other programs hold (saying so after
    // half a second), and how long the end waits to write what is still unwritten.
    static constexpr int kStartWaitMs = 60000;
    static constexpr int kEndWaitMs = 30000;

    // No record: everything told is dropped.
    Writer();
    // Opens the record at `path`, a file or a server's URI (making it and its folders,
    // readable by the owner only, if they are missing; bringing a record of an older
    // version up to date), takes the candidate's lock for the rest of the run, and finds
    // the candidate's open attempt of this material, if any. Without one, the candidate may begin an attempt only
    // while they have begun fewer (of any material) than `attempts` and the attempts
    // granted to them (allowances) together; no `attempts`, no limit. `say` is told if
    // the start has to wait for the record. Without a record, with `error` one Russian
    // line naming the file, if the record cannot be used, another program is running for
    // the same candidate, or the candidate's attempts are used up; the record is then
    // left as it was.
    // `seat` goes into each event the writer writes; a start refused because another
    // program runs for the candidate writes one (kRefused).
    static Writer open(const std::string& path, const std::string& candidate, const std::string& material,
                       std::optional<int> attempts, const Seat& seat, const Say& say, std::string& error);
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;
    // Stops writing without waiting for what is still unwritten.
    ~Writer();

    explicit operator bool() const { return state_ != nullptr; }
    // The attempt this candidate's last program left open with this material.
    const std::optional<OpenAttempt>& resumed() const;

    // The record's clock for a reading `local` of the program's own: a record on a
    // database server keeps the server's time, and the program counts on from it by
    // the difference between the two clocks, taken at the first reading; a record in a
    // file, or none, keeps the program's time as it is.
    std::int64_t record_time(std::int64_t local);

    // Told as the attempt's first question is drawn: from then on it counts against the
    // candidate's attempts. Not told when an attempt is resumed.
    // `answer_order`: the number the orders of the attempt's answers are drawn from,
    // where they are shown in an order of its own.
    void attempt_began(std::int64_t started, std::optional<std::uint64_t> answer_order = std::nullopt);
    // Told as a resumed attempt goes on, with the question it shows first (none when every
    // question is answered). The link lost before is written with it.
    void attempt_resumed(std::int64_t now, std::optional<int> question);
    void question_answered(const Answer& answer);
    // Both close the attempt with its limit as the record has it when the close is
    // written: format::kMinutes and every minute granted to the attempt by then.
    void candidate_left(std::int64_t now);
    void attempt_ended(std::int64_t now, Ending ending, int right, int wrong, int score, const std::string& grade);

    // The minutes the examiner has granted the attempt, as last read: at the opening of
    // a resumed attempt, and after each commit of what the test told (the attempt's
    // beginning, its resumption, each answer). Never waits for the record: while it
    // cannot be read, the last value read stands. None (0) without a record.
    int granted_minutes() const;

    // Waits until everything told is written, for at most `limit_ms`; whether it is.
    bool written_within(int limit_ms);

    // At the end of the run: waits up to kEndWaitMs for a record that another program
    // holds (saying so first), stops writing, and says what did not go as it should: what
    // stayed unwritten, a record found removed or replaced during the test (see
    // README). True if everything told is in the record the test started with.
    bool close(const Say& say);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---- The examiner's side --------------------------------------------------------

struct AttemptRow {
    std::string candidate, material;
    std::int64_t started = 0;
    std::optional<std::int64_t> ended;
    std::optional<Ending> ending;  // none while open
    int answered = 0, right = 0, wrong = 0;
    std::optional<int> score;  // only for a finished attempt or one ended by the limit
    std::string grade;         // UTF-8; empty without a score
    std::optional<std::uint64_t> answer_order;  // as the attempt began with it
    // The attempt's limit in minutes: format::kMinutes and the minutes granted to it; for
    // a closed attempt, the limit it was closed with.
    int allowed_minutes = format::kMinutes;
    std::optional<std::int64_t> last_answer;  // calendar seconds; none before the first answer
    Seat seat;  // where it was last started or resumed; empty for an attempt of an older record
    std::vector<Answer> answers;  // by question
};

struct AnswerRow {
    std::string candidate, material;  // of its attempt
    std::int64_t started = 0;         // of its attempt
    Answer answer;
};

// An attempt that ran to its end, finished or ended by the limit, with its letters.
struct Sitting {
    std::string candidate;
    std::int64_t started = 0, ended = 0;
    int score = 0;
    std::string grade;
    std::vector<Answer> answers;
    Seat seat;  // where it was last started or resumed; empty for an attempt of an older record
};

// Read without changing the record; refused as the test refuses it (not a regular file,
// another program's database, a newer version). False with `error` if it cannot be read.
bool read_attempts(const std::string& path, std::vector<AttemptRow>& rows, std::string& error);
bool read_answers(const std::string& path, std::vector<AnswerRow>& rows, std::string& error);
// The sittings of one material, in the order they started, and how many there are of
// other material.
bool read_sittings(const std::string& path, const std::string& material, std::vector<Sitting>& rows, int& elsewhere,
                   std::string& error);
// Every allowance, in the order they were granted.
bool read_allowances(const std::string& path, std::vector<Allowance>& rows, std::string& error);
// Every event, in the order of their times (those of one time in the order written).
bool read_events(const std::string& path, std::vector<Event>& rows, std::string& error);
// Every attempt, as read_attempts reads them, and then, from the same opening of the
// record, the candidates for whom a program runs now, as their locks show: each lock is
// looked at and none is taken, and no program is asked.
bool read_live_attempts(const std::string& path, std::vector<AttemptRow>& rows, std::set<std::string>& running,
                        std::string& error);
// Every amendment of the questions of `material`, undos among them, in the order they
// were written.
bool read_amendments(const std::string& path, const std::string& material, std::vector<Amendment>& rows,
                     std::string& error);

// Writes `allowance` into the record at `path`, durably, with its event (kAllowance,
// from `seat`), making the record as the writer does if it is missing (the candidate
// may not have sat yet); waits for other programs as a start does, saying so through
// `say`. Minutes for kOpenAttempt go to the candidate's attempt open at that moment,
// or to the next attempt if none is open: `allowance.scope` then says which it was.
// False with `error`, and the record as it was, if it cannot be written.
bool grant(const std::string& path, Allowance& allowance, const Seat& seat, const Say& say, std::string& error);

// Writes `event` into the record at `path` in a durable transaction of its own, as
// grant() writes an allowance; the event belongs to no attempt. (Inside an engine, an
// event that goes with another change is written in that change's transaction.)
bool record_event(const std::string& path, const Event& event, const Say& say, std::string& error);

// What became of an amendment that amend() was to write.
enum class Amending { kWritten, kOvertaken, kFailed };
// Writes `amendment` into the record at `path` with `event` (kAmended, of no attempt)
// in one durable transaction, if the last amendment of its question there (of any kind)
// is still the one numbered `over` (0 for none): the one the examiner amends over. kOvertaken: another was written meanwhile,
// which `latest` then holds (none if the question's amendments are gone), and nothing
// is written. Waits for other programs as a start does, saying so through `say`;
// kFailed with `error` if the record cannot be written, and the record as it was.
Amending amend(const std::string& path, const Amendment& amendment, std::int64_t over, const Event& event,
               const Say& say, std::optional<Amendment>& latest, std::string& error);

// ---- Records gathered into one ---------------------------------------------------

// What an import did with each attempt of the record it read. An attempt is known in
// every record by its id: one already there with some of the answers, and no others,
// gets the rest (and the ending it lacked); one whose answers or ending differ from
// those there is left as it is.
struct Imported {
    int added = 0;      // not there before
    int extended = 0;   // there, and given what it lacked
    int present = 0;    // there already with all of it
    std::vector<AttemptRow> conflicting;  // as `from` has them
    int allowances = 0;  // allowances that were not there, the same row for row
    int amendments = 0;  // amendments and undos that were not there, the same row for row
    int events = 0;      // events that were not there, the same row for row
};

// Copies every attempt of the record `from` into the record `to`, making `to` if it is
// not there, with its limit, and every allowance, amendment and event (those it adds
// follow those there, in their order), but for the events of an attempt that differs;
// `say` is told if `to` has to be waited for. False with `error` if either cannot be
// used; what was imported by then stays.
bool import_attempts(const std::string& from, const std::string& to, const Say& say, Imported& imported,
                     std::string& error);

}  // namespace record
