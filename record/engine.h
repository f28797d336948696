// What a storage engine provides behind record.h: a record opened for the test, which
// takes what the test tells in transactions, and a record opened for the examiner,
// which is only read. Internal to the record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "backoff.h"
#include "record.h"

namespace record::sql {
class Session;
}

namespace record::engine {

// What the test tells, at its four points; each is written with its event.
struct Began {
    std::int64_t started = 0;
    std::optional<std::uint64_t> answer_order;  // see Writer::attempt_began
    std::string uid;  // the attempt's own id, for every record it is ever copied into
};
// An attempt found open at the start goes on: its link was lost before.
struct Resumed {
    std::int64_t at = 0;
    std::optional<int> question;  // shown first
};
// Both close the attempt with its limit as the record has it then: the test's minutes
// and those granted to the attempt, however late (sql::apply).
struct Left {
    std::int64_t at = 0;
};
struct Ended {
    std::int64_t at = 0;
    Ending ending = Ending::kFinished;
    int right = 0, wrong = 0, score = 0;
    std::string grade;
};
using Fact = std::variant<Began, Resumed, Answer, Left, Ended>;

// The event that closing an attempt with `ending` writes.
Happening closing(Ending ending);
// What an allowance's event says: what was granted, to which attempts, by whom and why.
std::string detail_of(const Allowance& allowance);

// Why a write or an opening failed.
enum class Cause {
    kFull,       // no room left on the disk
    kTooLarge,   // past the largest file the program may write (ulimit -f)
    kReadOnly,   // the file or its disk may not be written
    kLocked,     // another program held the record longer than this one waited
    kIo,         // the disk failed to read or write
    kLost,       // the link to the database server is lost, or the server is down
    kHeld,       // another program of the candidate holds the candidate's lock
    kOther,      // anything else, said in the engine's words
};
struct Failure {
    Cause cause = Cause::kOther;
    std::string words;  // Russian; the engine's own only for kOther
};
Failure failure(Cause cause, std::string engine_words = {});

// "запись попыток PATH: WHY", as every refusal of a record is said; `name` as shown.
std::string refusal(const std::string& name, const std::string& why);
// The line that refuses a second program of the candidate on the record `name`.
std::string held_elsewhere(const std::string& candidate, const std::string& name);

// Whose a database is, by its mark.
enum class Kind { kOurs, kForeign, kNewer };
struct Identity {
    Kind kind = Kind::kForeign;
    int version = 0;  // of ours: 0 while nothing is made yet
};
// Why a record of that identity is refused; empty for one of ours that can be used.
std::string refused_for(const Identity& identity);

// An attempt with everything the record keeps of it, as an import copies it.
struct Stored {
    std::string uid, candidate, material;
    std::int64_t started = 0;
    std::optional<std::int64_t> ended, correct, wrong, score, answer_order, allowed_minutes;
    std::optional<std::string> ending, grade;
    std::vector<Answer> answers;
};

// An allowance as an import copies it: the attempts it names, by their ids (uid), the
// one open when it was granted and the one that took it for the next attempt.
struct StoredAllowance {
    Allowance allowance;
    std::optional<std::string> attempt, next_attempt;
};

// An event as an import copies it: the attempt it belongs to by its id, none for an
// event of no attempt.
struct StoredEvent {
    Event event;
    std::optional<std::string> attempt;
};

// Everything a record keeps: every attempt, allowance, amendment and event, each in
// the order it was written.
struct Contents {
    std::vector<Stored> attempts;
    std::vector<StoredAllowance> allowances;
    std::vector<Amendment> amendments;
    std::vector<StoredEvent> events;
};

class Recorder;

// An attempt left open, and its row.
struct Found {
    std::int64_t row = 0;
    std::string uid;
    OpenAttempt attempt;
};

struct Opening {
    std::unique_ptr<Recorder> recorder;  // none when the record cannot be used
    std::optional<Found> open;           // the candidate's open attempt of the material
    // The database server's clock when the record was opened, in calendar seconds; none
    // for a record in a file, whose clock is the program's own.
    std::optional<double> server_clock;
    // kUsedUp: the candidate may begin no more attempts (see attempts_refused).
    enum class Refused { kNot, kHeld, kLocked, kUnusable, kUsedUp } refused = Refused::kNot;
    std::string error;  // a whole Russian line naming the record, when refused
};

// The attempts policy, at a start that resumes no attempt: a candidate who has begun
// `begun` attempts may begin another while that is fewer than `allowed`, the test's own
// number, and `granted`, the attempts the examiner granted, together. The refusal, a
// whole Russian line naming the candidate and the record `name`, if they may not; it
// says so where one of the attempts begun is `open_elsewhere`: open, but with other
// questions than this program's, so that only a program with those resumes it.
std::optional<std::string> attempts_refused(const std::string& name, const std::string& candidate, int allowed,
                                            std::int64_t begun, std::int64_t granted, bool open_elsewhere);

// A record opened for one candidate's test, holding the candidate's lock while it lives.
class Recorder {
public:
    virtual ~Recorder() = default;
    // Goes on with the attempt in row `attempt` instead of beginning one.
    virtual void carry_on(std::int64_t attempt) = 0;
    // Writes `facts` in one transaction, durably, waiting for another program's lock
    // while `patience` lasts; nothing of them is written if it fails.
    virtual std::optional<Failure> commit(std::span<const Fact> facts, Patience& patience) = 0;
    // False once the record's name leads to something else than what was opened (a file
    // removed, or another renamed in its place).
    virtual bool still_named() const = 0;
    // Leaves the record that was opened and opens what the name now leads to, as at a
    // start; see Opening.
    virtual Opening open_afresh(Patience& patience) = 0;
    // The minutes granted to the attempt under way, read without waiting for another
    // program (a wait for a server is called off with `patience`); none before the
    // attempt is in the record, or if they cannot be read now.
    virtual std::optional<int> granted_minutes(Patience& patience) = 0;
    // Copies `attempt` in, in one transaction with what is told apart (see Imported).
    virtual std::optional<Failure> import(const Stored& attempt, Imported& imported, Patience& patience) = 0;
    // Copies `allowance` in, unless the record holds the same already; gives the one
    // there the attempt that took it for the next attempt, if it lacks that.
    virtual std::optional<Failure> import(const StoredAllowance& allowance, Imported& imported, Patience& patience) = 0;
    // Copies `amendment` in, unless the record holds the same already; see sql::import.
    virtual std::optional<Failure> import(const Amendment& amendment, std::int64_t& id_there, Imported& imported,
                                          Patience& patience) = 0;
    // Copies `event` in, unless the record holds the same already.
    virtual std::optional<Failure> import(const StoredEvent& event, Imported& imported, Patience& patience) = 0;
    // Writes `allowance` with its event in one durable transaction of its own; minutes
    // for kOpenAttempt go to the candidate's open attempt, or, if there is none, to the
    // next one, and `allowance.scope` then says so.
    virtual std::optional<Failure> grant(Allowance& allowance, Patience& patience) = 0;
    // Writes `event`, of no attempt, in one durable transaction of its own.
    virtual std::optional<Failure> note(const Event& event, Patience& patience) = 0;
    // Writes `amendment` with `event` in one durable transaction of its own, if the last
    // amendment of its question is still the one numbered `over`: checked and written
    // while no other program's amendment can be (see sql::amend).
    virtual std::optional<Failure> amend(const Amendment& amendment, std::int64_t over, const Event& event,
                                         bool& overtaken, std::optional<Amendment>& latest, Patience& patience) = 0;
};

// Opens the record `name` for `candidate` sitting `material`, making it if it is not
// there, or bringing it up to the current version; refuses one that is not ours, or
// one of a newer version, unchanged. kHeld: another program runs for the candidate;
// kLocked: the record stayed locked past `patience`; kUsedUp: the candidate has no open
// attempt of the material and, by the attempts policy with `allowed` (none: no limit),
// may not begin one. Nothing in the record changes when it is refused, but for the
// event of a refusal for kHeld. An empty candidate takes no lock and is held to no
// policy (an import's or a grant's opening). Every event the recorder writes has `seat`.
Opening open_recorder(const std::string& name, const std::string& candidate, const std::string& material,
                      std::optional<int> allowed, const Seat& seat, Patience& patience);

// Writes `allowance` into the record `name` in one durable transaction with its event
// (from `seat`), making the record, or bringing it up to the current version, as
// open_recorder does; minutes for kOpenAttempt go to the next attempt if none is open,
// and `allowance.scope` says so. Empty if it was written, else a whole Russian line
// naming the record, the record unchanged.
std::string granted(const std::string& name, Allowance& allowance, const Seat& seat, Patience& patience);
// Writes `event`, of no attempt, in the same way.
std::string noted(const std::string& name, const Event& event, Patience& patience);

// Writes `amendment` with `event` into the record `name` as record::amend says, opening
// the record as granted() does; `error` is a whole Russian line naming the record when
// it cannot be written.
Amending amended(const std::string& name, const Amendment& amendment, std::int64_t over, const Event& event,
                 Patience& patience, std::optional<Amendment>& latest, std::string& error);

// Which of the candidates numbered `numbers` a program runs for now, as the engine's
// candidates' locks show: each is looked at and none is taken. False with `why` if they
// cannot be looked at.
using LocksHeld =
    std::function<bool(const std::vector<std::int64_t>& numbers, std::set<std::int64_t>& held, Failure& why)>;

// A record opened for the examiner, never changed: the same statements read either
// engine's (queries.cpp).
class Reader {
public:
    // No session for a record with nothing made in it yet, which has no rows.
    Reader(std::string name, std::unique_ptr<sql::Session> session, LocksHeld locks_held);
    ~Reader();
    bool attempts(std::vector<AttemptRow>& rows, std::string& error);
    bool answers(std::vector<AnswerRow>& rows, std::string& error);
    bool sittings(const std::string& material, std::vector<Sitting>& rows, int& elsewhere, std::string& error);
    bool allowances(std::vector<Allowance>& rows, std::string& error);
    // Of every material where `material` is empty.
    bool amendments(const std::string& material, std::vector<Amendment>& rows, std::string& error);
    bool events(std::vector<Event>& rows, std::string& error);
    bool running(std::set<std::string>& candidates, std::string& error);
    bool contents(Contents& contents, std::string& error);

private:
    bool failed(std::string& error) const;

    std::string name_;
    std::unique_ptr<sql::Session> session_;
    LocksHeld locks_held_;
};

// Null with `error` if the record cannot be read or is refused as open_recorder refuses it.
std::unique_ptr<Reader> open_reader(const std::string& name, std::string& error);

// Each engine's own, which the two above choose between by the record's name.
namespace sqlite {
Opening open_recorder(const std::string& path, const std::string& candidate, const std::string& material,
                      std::optional<int> allowed, const Seat& seat, Patience& patience);
std::unique_ptr<Reader> open_reader(const std::string& path, std::string& error);
}  // namespace sqlite
namespace postgres {
Opening open_recorder(const std::string& uri, const std::string& candidate, const std::string& material,
                      std::optional<int> allowed, const Seat& seat, Patience& patience);
std::unique_ptr<Reader> open_reader(const std::string& uri, std::string& error);
}  // namespace postgres

}  // namespace record::engine
