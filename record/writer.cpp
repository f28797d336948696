// The test's writer: what the test tells, queued in order and written by a thread of
// its own, so that a record another program holds never holds the candidate's screen;
// the whole attempt kept as well, to be written again into a record that took the
// place of the one the test started with.
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "engine.h"
#include "record.h"

namespace record {
namespace {

using engine::Fact;
using engine::Failure;
using engine::Opening;

// How long one try waits for another program's lock before it is given up, to be tried
// again at once with whatever has been told meanwhile.
constexpr std::chrono::seconds kCommitWait{1};

const char* const kWithoutRecord = "; без записи программа запускается с --no-record";

using Milliseconds = std::chrono::milliseconds;
constexpr Milliseconds kAnswerWait{Writer::kAnswerWaitMs}, kRetryEvery{Writer::kRetryEveryMs},
    kStartWait{Writer::kStartWaitMs}, kEndWait{Writer::kEndWaitMs};

std::string seconds(Milliseconds limit) { return std::to_string(limit.count() / 1000) + " секунд"; }

// After a lost link, the waits before the next tries: doubling from the first to the
// longest, each drawn at random from its upper half, so that the programs of a lab
// whose server is back do not all come at once.
constexpr Milliseconds kFirstReconnectWait{250}, kLongestReconnectWait{4000};

Milliseconds reconnect_wait(int tries) {
    const Milliseconds most = std::min(kFirstReconnectWait * (1 << std::min(tries, 8)), kLongestReconnectWait);
    return std::chrono::duration_cast<Milliseconds>(jittered(most / 2, most));
}

// An attempt's own id: 128 random bits, in hexadecimal.
std::string new_uid() {
    unsigned char bytes[16] = {};
    for (std::size_t got = 0; got < sizeof bytes;) {
        const ssize_t read = getrandom(bytes + got, sizeof bytes - got, 0);
        if (read > 0) got += static_cast<std::size_t>(read);
    }
    std::string uid;
    char hex[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        uid += hex;
    }
    return uid;
}

// A thread that takes no signal: the console's handlers run on the test's own thread,
// which holds them while it draws.
std::thread started_without_signals(std::function<void()> run) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread(std::move(run));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

}  // namespace

struct Writer::State {
    State(std::string path_, std::string candidate_, std::string material_, Seat seat_)
        : path(std::move(path_)), candidate(std::move(candidate_)), material(std::move(material_)), seat(std::move(seat_)) {}
    ~State() { stop(); }

    void tell(Fact fact);
    void run();
    void stop();
    bool report(const Say& say);

    // Fixed at the start.
    const std::string path, candidate, material;
    const Seat seat;
    std::optional<OpenAttempt> resumed;
    std::string uid;  // the attempt's
    // The server's clock at the opening, when the record keeps one, and the moment it
    // was read on the program's steady clock; the test's own clock's difference from
    // it, once the test has read its clock.
    std::optional<double> server_clock;
    std::chrono::steady_clock::time_point opened_at;
    std::optional<std::int64_t> clock_offset;

    std::mutex mutex;
    std::condition_variable told_cv;   // the writing thread waits on it
    std::condition_variable tried_cv;  // the test waits on it
    // Everything told, the resumed attempt's answers with it, for writing it whole.
    std::optional<std::int64_t> started;
    std::optional<std::uint64_t> answer_order;  // as the attempt began with it
    std::vector<Answer> answers;
    std::optional<Fact> ending;
    std::vector<Fact> unwritten;        // told and not committed yet, in order
    std::uint64_t told = 0, tried = 0;  // things told, and how many of them a finished try took
    std::optional<Failure> failure;     // the last try's
    // The minutes granted to the attempt, the most ever read: an allowance is never taken
    // back, so a smaller figure comes only from a record that took the original's place.
    int granted = 0;
    // What happened to the record at the path: it was replaced; an open attempt of the
    // candidate was found in the new one; or the new one cannot take the attempt.
    bool replaced = false, found_open_there = false;
    std::optional<std::string> unusable;
    bool stopping = false;
    std::atomic<bool> cancelled{false};

    // The writing thread's alone.
    std::unique_ptr<engine::Recorder> recorder;
    bool reopening = false;      // the record at the path is to be opened afresh
    bool rewrite_whole = false;  // and the whole attempt written into it
    int lost_tries = 0;          // tries since the link to the server was lost
    std::thread thread;

    void remember(const Fact& fact);
    std::vector<Fact> whole_attempt() const;
    std::optional<Failure> try_writing(const std::vector<Fact>& news, const std::vector<Fact>& everything);
    std::optional<Failure> open_afresh();
    void wait_after(const Failure& failed, std::unique_lock<std::mutex>& lock, std::uint64_t through);
    bool worth_waiting() const {
        return !unusable && (!failure || failure->cause == engine::Cause::kLocked || failure->cause == engine::Cause::kLost);
    }
    std::string unwritten_line() const;
    std::string rescued(const Say& say);
};

// The resumption is the original record's alone: a copy of the attempt elsewhere is
// an attempt of its own.
void Writer::State::remember(const Fact& fact) {
    if (std::holds_alternative<engine::Resumed>(fact)) return;
    if (const auto* began = std::get_if<engine::Began>(&fact)) {
        started = began->started;
        answer_order = began->answer_order;
    } else if (const auto* answer = std::get_if<Answer>(&fact)) {
        // As in the record: an answer is never replaced by another to the same question.
        const bool known = std::any_of(answers.begin(), answers.end(),
                                       [answer](const Answer& given) { return given.question == answer->question; });
        if (!known) answers.push_back(*answer);
    } else {
        ending = fact;
    }
}

std::vector<Fact> Writer::State::whole_attempt() const {
    std::vector<Fact> facts;
    if (!started) return facts;
    facts.emplace_back(engine::Began{*started, answer_order, uid});
    facts.insert(facts.end(), answers.begin(), answers.end());
    if (ending) facts.push_back(*ending);
    return facts;
}

void Writer::State::tell(Fact fact) {
    std::unique_lock lock(mutex);
    if (stopping) return;
    remember(fact);
    unwritten.push_back(std::move(fact));
    const std::uint64_t number = ++told;
    told_cv.notify_one();
    tried_cv.wait_for(lock, kAnswerWait, [&] { return tried >= number || unusable; });
}

// Takes what is unwritten, all of it, into each try; waits for something to write
// without a timeout, so that a test with nothing queued costs no CPU.
void Writer::State::run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (unwritten.empty() || unusable) {
            told_cv.wait(lock);
            continue;
        }
        const std::uint64_t through = told;
        const std::size_t taken = unwritten.size();
        const std::vector<Fact> news = unwritten, everything = whole_attempt();
        lock.unlock();
        const std::optional<Failure> failed = try_writing(news, everything);
        Patience reading(kCommitWait, {}, &cancelled);
        const std::optional<int> minutes = failed ? std::nullopt : recorder->granted_minutes(reading);
        lock.lock();
        failure = failed;
        if (minutes) granted = std::max(granted, *minutes);
        if (!failed) unwritten.erase(unwritten.begin(), unwritten.begin() + static_cast<std::ptrdiff_t>(taken));
        // Another program of the candidate's has the candidate's lock on the server: this
        // one writes nothing more there.
        if (failed && failed->cause == engine::Cause::kHeld) unusable = failed->words;
        tried = through;
        tried_cv.notify_all();
        if (failed) wait_after(*failed, lock, through);
        else lost_tries = 0;
    }
}

// A record that another program held is tried again at once: the try itself waited
// for it. A lost link is tried again after a back-off, whatever is told meanwhile. Any
// other failure waits for the next thing told, or a while.
void Writer::State::wait_after(const Failure& failed, std::unique_lock<std::mutex>& lock, std::uint64_t through) {
    if (failed.cause == engine::Cause::kLocked) return;
    if (failed.cause == engine::Cause::kLost) {
        told_cv.wait_for(lock, reconnect_wait(lost_tries++), [&] { return stopping; });
        return;
    }
    told_cv.wait_for(lock, kRetryEvery, [&] { return stopping || told > through; });
}

std::optional<Failure> Writer::State::try_writing(const std::vector<Fact>& news, const std::vector<Fact>& everything) {
    if (reopening || !recorder->still_named()) {
        reopening = true;
        if (std::optional<Failure> failed = open_afresh()) return failed;
    }
    Patience patience(kCommitWait, {}, &cancelled);
    std::optional<Failure> failed = recorder->commit(rewrite_whole ? everything : news, patience);
    if (!failed) rewrite_whole = false;
    return failed;
}

// The record at the path is not the one the test started with: the path is opened as
// at a start, and the attempt goes into it whole, as an attempt of its own.
std::optional<Failure> Writer::State::open_afresh() {
    {
        const std::lock_guard guard(mutex);
        replaced = true;
    }
    Patience patience(kCommitWait, {}, &cancelled);
    Opening opening = recorder->open_afresh(patience);
    if (opening.refused == Opening::Refused::kLocked) return engine::failure(engine::Cause::kLocked);
    const std::lock_guard guard(mutex);
    if (!opening.recorder) {
        unusable = opening.error;
        return engine::failure(engine::Cause::kOther, opening.error);
    }
    recorder = std::move(opening.recorder);
    reopening = false;
    rewrite_whole = true;
    found_open_there = opening.open.has_value();
    return std::nullopt;
}

void Writer::State::stop() {
    {
        const std::lock_guard guard(mutex);
        stopping = true;
    }
    cancelled = true;
    told_cv.notify_all();
    if (thread.joinable()) thread.join();
}

// After the thread has stopped: what did not go into the record at the path.
std::string Writer::State::unwritten_line() const {
    const std::size_t missing = reopening || rewrite_whole ? whole_attempt().size() : unwritten.size();
    return "в запись попыток " + shown(path) + " не попало сведений: " + std::to_string(missing) + " (" +
           (failure ? failure->words : engine::failure(engine::Cause::kLocked).words) + ")";
}

// The whole attempt written into the default record instead, as an attempt of its own;
// what happened, in a line.
std::string Writer::State::rescued(const Say& say) {
    const std::string fallback = default_path();
    Patience patience(kEndWait, [&] {
        say("запись попыток " + fallback + " занята; программа ждёт её не дольше " + seconds(kEndWait));
    });
    // The attempt began where the policy let it: it is not asked again here.
    Opening opening = engine::open_recorder(fallback, candidate, material, std::nullopt, seat, patience);
    if (!opening.recorder) return "записать попытку нельзя и в запись по умолчанию: " + opening.error;
    if (opening.open)
        say("незаконченная попытка кандидата " + candidate + ", которая уже была в " + fallback + ", оставлена как есть");
    const std::vector<Fact> everything = whole_attempt();
    Patience committing(kEndWait);
    if (const std::optional<Failure> failed = opening.recorder->commit(everything, committing))
        return "в запись по умолчанию " + fallback + " попытка тоже не попала (" + failed->words + ")";
    say("попытка целиком записана отдельной попыткой в запись по умолчанию " + fallback);
    // The attempt keeps its id there: an import adds to the attempt at the path what it lacks.
    return "перенести её туда, куда шла запись: cstest import " + fallback + " --record " + shown(path);
}

// After the thread has stopped.
bool Writer::State::report(const Say& say) {
    if (!replaced && !unusable) {
        if (unwritten.empty()) return true;
        say(unwritten_line());
        // What a server that stayed out of reach did not get is kept on this machine.
        if (failure && failure->cause == engine::Cause::kLost) say(rescued(say));
        return false;
    }
    if (replaced) say("запись попыток " + path + " во время теста удалена или заменена другим файлом");
    if (unusable) {
        say(*unusable);
        say(rescued(say));
    } else if (unwritten.empty()) {
        say("попытка целиком записана заново, отдельной попыткой, в файл, который теперь лежит по пути " + path);
    } else {
        say(unwritten_line());
    }
    if (found_open_there)
        say("незаконченная попытка кандидата " + candidate + ", которая уже была в " + shown(path) + ", оставлена как есть");
    return false;
}

Writer::Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

Writer Writer::open(const std::string& path, const std::string& candidate, const std::string& material,
                    std::optional<int> attempts, const Seat& seat, const Say& say, std::string& error) {
    // A size limit (ulimit -f) then fails a write with EFBIG, kept and tried again as a
    // full disk's is, instead of ending the program in the middle of the test. The
    // program writes no other file while the test runs.
    signal(SIGXFSZ, SIG_IGN);
    if (path.empty()) {
        error = engine::refusal("(нет пути)", "не задан ни XDG_STATE_HOME, ни HOME") + kWithoutRecord;
        return {};
    }
    Patience patience(kStartWait, [&] {
        say("запись попыток " + shown(path) +
            " занята другими программами; тест начнётся, как только она освободится (программа ждёт не дольше " +
            seconds(kStartWait) + ")");
    });
    Opening opening = engine::open_recorder(path, candidate, material, attempts, seat, patience);
    if (!opening.recorder) {
        // Going without the record is no way round a candidate's own refusal.
        const bool candidates_own = opening.refused == Opening::Refused::kHeld || opening.refused == Opening::Refused::kUsedUp;
        error = opening.error + (candidates_own ? "" : kWithoutRecord);
        return {};
    }
    Writer writer;
    writer.state_ = std::make_unique<State>(path, candidate, material, seat);
    State& state = *writer.state_;
    state.uid = new_uid();
    if (opening.open) {
        opening.recorder->carry_on(opening.open->row);
        state.resumed = opening.open->attempt;
        state.started = opening.open->attempt.started;
        state.answer_order = opening.open->attempt.answer_order;
        state.answers = opening.open->attempt.answers;
        state.uid = opening.open->uid;
        Patience reading(kCommitWait);
        state.granted = opening.recorder->granted_minutes(reading).value_or(0);
    }
    state.server_clock = opening.server_clock;
    state.opened_at = std::chrono::steady_clock::now();
    state.recorder = std::move(opening.recorder);
    state.thread = started_without_signals([&state] { state.run(); });
    return writer;
}

const std::optional<OpenAttempt>& Writer::resumed() const {
    static const std::optional<OpenAttempt> none;
    return state_ ? state_->resumed : none;
}

std::int64_t Writer::record_time(std::int64_t local) {
    if (!state_ || !state_->server_clock) return local;
    State& state = *state_;
    if (!state.clock_offset) {
        // The program's reading is a whole second, on average half a second short.
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - state.opened_at;
        state.clock_offset = std::llround(*state.server_clock + since.count() - (static_cast<double>(local) + 0.5));
    }
    return local + *state.clock_offset;
}

void Writer::attempt_began(std::int64_t started, std::optional<std::uint64_t> answer_order) {
    if (state_) state_->tell(engine::Began{started, answer_order, state_->uid});
}

void Writer::attempt_resumed(std::int64_t now, std::optional<int> question) {
    if (state_) state_->tell(engine::Resumed{now, question});
}

void Writer::question_answered(const Answer& answer) {
    if (state_) state_->tell(answer);
}

void Writer::candidate_left(std::int64_t now) {
    if (state_) state_->tell(engine::Left{now});
}

void Writer::attempt_ended(std::int64_t now, Ending ending, int right, int wrong, int score, const std::string& grade) {
    if (state_) state_->tell(engine::Ended{now, ending, right, wrong, score, grade});
}

int Writer::granted_minutes() const {
    if (!state_) return 0;
    const std::lock_guard guard(state_->mutex);
    return state_->granted;
}

bool Writer::written_within(int limit_ms) {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    return state_->tried_cv.wait_for(lock, Milliseconds(limit_ms), [this] { return state_->unwritten.empty(); });
}

bool Writer::close(const Say& say) {
    if (!state_) return true;
    State& state = *state_;
    {
        // A commit still on its way is waited for without a word; a record that another
        // program holds, with one.
        std::unique_lock lock(state.mutex);
        const auto deadline = std::chrono::steady_clock::now() + kEndWait;
        bool said = false;
        while (!state.unwritten.empty() && state.worth_waiting() && std::chrono::steady_clock::now() < deadline) {
            if (state.failure && !said) {
                lock.unlock();
                const bool lost = state.failure->cause == engine::Cause::kLost;
                say("запись попыток " + shown(state.path) +
                    (lost ? ": нет связи с сервером базы данных" : " занята другой программой") +
                    "; программа ждёт её, чтобы дописать ответы, не дольше " + seconds(kEndWait));
                lock.lock();
                said = true;
            }
            state.tried_cv.wait_until(lock, deadline);
        }
    }
    state.stop();
    const bool whole = state.report(say);
    state_.reset();
    return whole;
}

}  // namespace record
