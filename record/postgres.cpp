// The record in a PostgreSQL database, for a record named by a connection URI: through
// libpq, with its own conventions (the password from ~/.pgpass or the environment, TLS
// as sslmode asks). One connection a program, for as long as it runs: the candidate's
// lock is a session-level advisory lock on it, so a machine that dies frees it when
// the server ends its connection, which keepalives on both sides notice in seconds.
// The record is marked as ours, and its version kept, in the table schema::kMarkTable.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "engine.h"
#include "queries.h"
#include "schema.h"
#include "session.h"
#include "transacting.h"

namespace record::engine::postgres {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A statement, or a connection, with no answer this long is taken for a lost link.
constexpr auto kAnswerLimit = 15s;
// How often a wait for the server looks whether it was called off.
constexpr int kPollSliceMs = 100;

// libpq's settings that come before the URI's own, so that the URI can change them: a
// dead link is found by the TCP keepalives within seconds, and the server shows the
// program by its name. (A connection that does not come is given up after
// kAnswerLimit: libpq's connect_timeout holds only for its blocking connection.)
constexpr const char* kSettings[][2] = {
    {"keepalives", "1"},       {"keepalives_idle", "5"},       {"keepalives_interval", "2"},
    {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"}, {"application_name", "cstest"},
    // The server's side of the same: a program's machine that dies is noticed, and
    // its connection (with the candidate's lock) ended, within seconds.
    {"options", "-c tcp_keepalives_idle=5 -c tcp_keepalives_interval=2 -c tcp_keepalives_count=3"},
};

// The class of the program's advisory locks, so that they meet no other program's:
// (kLockClass, 0) while the tables are made or brought up to date, (kLockClass, the
// candidate's number) while a program runs for the candidate, and (kLockClass,
// kAmendingLock) while an amendment of the key is checked and written.
constexpr std::int64_t kLockClass = schema::kApplicationId;
constexpr std::int64_t kAmendingLock = -1;

// The first line of libpq's message, for the end of a line of the program's own.
std::string first_line(const char* message) {
    std::string line = message != nullptr ? message : "";
    line = line.substr(0, line.find('\n'));
    return line;
}

bool contains(const std::string& text, std::initializer_list<const char*> pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&text](const char* piece) { return text.find(piece) != std::string::npos; });
}

// Why a connection was not made, in the program's words, with libpq's after them. The
// server's own words come in its language, English or Russian.
Failure refused_connection(PGconn* connection) {
    const std::string libpq = first_line(PQerrorMessage(connection));
    if (PQconnectionNeedsPassword(connection))
        return failure(Cause::kOther, "серверу базы данных нужен пароль: программа берёт его из ~/.pgpass или из "
                                      "PGPASSWORD, в самом адресе его лучше не писать");
    if (contains(libpq, {"too many clients", "слишком много клиентов", "connection slots"}))
        return failure(Cause::kLost, "сервер базы данных отказал в соединении: все его соединения заняты "
                                     "(max_connections: по одному на каждую программу кандидата и запас) (" +
                                         libpq + ")");
    if (contains(libpq, {"authentication failed", "no pg_hba.conf entry", "does not exist", "permission denied"}))
        return failure(Cause::kOther, "сервер базы данных не пускает эту роль в эту базу (" + libpq + ")");
    return failure(Cause::kLost, "нет связи с сервером базы данных (" + libpq + ")");
}

// Why a statement failed, by its SQLSTATE.
Failure failure_of(PGconn* connection, const PGresult* result) {
    if (PQstatus(connection) != CONNECTION_OK) return failure(Cause::kLost);
    const char* code = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string state = code != nullptr ? code : "";
    if (state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) return failure(Cause::kLost);
    if (state == "53100") return failure(Cause::kFull);
    if (state == "25006") return failure(Cause::kReadOnly);
    if (state == "40001" || state == "40P01" || state == "55P03") return failure(Cause::kLocked);
    const char* message = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (state == "42501") return failure(Cause::kOther, "у роли нет на это прав (" + first_line(message) + ")");
    return failure(Cause::kOther, "ошибка PostgreSQL " + state + ": " + first_line(message ? message : PQerrorMessage(connection)));
}

struct FinishConnection {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};

// One connection, every wait on it bounded and called off when `patience` is.
class Connection final : public sql::Session {
public:
    // Connects to `uri`; none, with `why`, if it cannot.
    static std::unique_ptr<Connection> open(const std::string& uri, const Patience& patience, Failure& why);

    bool run_with(std::string_view sql, std::span<const sql::Value> values, sql::Rows* rows) override;
    const Failure& failed() const override { return failed_; }
    // The SQLSTATE of the last statement that failed on the server.
    const std::string& state() const { return state_; }
    // Once lost, a connection is never used again: a statement may still be on its way.
    bool lost() const { return broken_ || PQstatus(connection_.get()) != CONNECTION_OK; }
    int backend() const { return PQbackendPID(connection_.get()); }
    // The waits from now on are called off with `patience`; none, never.
    void watch(const Patience* patience) { patience_ = patience; }
    // The one value of a statement that returns one row of one column; empty if it fails.
    std::optional<std::string> value(std::string_view sql, std::initializer_list<sql::Value> values = {});

private:
    explicit Connection(PGconn* connection) : connection_(connection) {}
    bool await(short events, Clock::time_point deadline) const;
    bool lose() {
        broken_ = true;
        failed_ = failure(Cause::kLost);
        return false;
    }
    bool take_results(sql::Rows* rows);

    std::unique_ptr<PGconn, FinishConnection> connection_;
    const Patience* patience_ = nullptr;
    Failure failed_;
    std::string state_;
    bool broken_ = false;
};

// Waits until the connection's socket is ready for `events`; false at the deadline,
// or when the wait is called off.
bool Connection::await(short events, Clock::time_point deadline) const {
    pollfd socket{PQsocket(connection_.get()), events, 0};
    while (Clock::now() < deadline && !(patience_ != nullptr && patience_->cancelled())) {
        const int ready = poll(&socket, 1, kPollSliceMs);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

std::unique_ptr<Connection> Connection::open(const std::string& uri, const Patience& patience, Failure& why) {
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : kSettings) {
        keys.push_back(key);
        values.push_back(value);
    }
    keys.push_back("dbname");  // the URI, whose settings take the place of those above
    values.push_back(uri.c_str());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* started = PQconnectStartParams(keys.data(), values.data(), 1);
    if (started == nullptr) {
        why = failure(Cause::kOther, "не хватает памяти");
        return nullptr;
    }
    std::unique_ptr<Connection> connection(new Connection(started));
    connection->watch(&patience);
    const Clock::time_point deadline = Clock::now() + kAnswerLimit;
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;) {
        if (state == PGRES_POLLING_FAILED || PQstatus(started) == CONNECTION_BAD) {
            why = refused_connection(started);
            return nullptr;
        }
        if (!connection->await(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
            why = failure(Cause::kLost, "сервер базы данных не ответил на соединение");
            return nullptr;
        }
        state = PQconnectPoll(started);
    }
    // The server's notices (a shutdown's warning, say) are no part of the test's screen.
    PQsetNoticeProcessor(started, [](void*, const char*) {}, nullptr);
    connection->watch(nullptr);
    return connection;
}

bool Connection::take_results(sql::Rows* rows) {
    bool done = true;
    while (PGresult* result = PQgetResult(connection_.get())) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && rows != nullptr) {
            for (int r = 0; r < PQntuples(result); ++r) {
                sql::Row row;
                for (int c = 0; c < PQnfields(result); ++c)
                    row.columns.push_back(PQgetisnull(result, r, c) ? std::nullopt
                                                                    : std::optional<std::string>(PQgetvalue(result, r, c)));
                rows->push_back(std::move(row));
            }
        } else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && done) {
            failed_ = failure_of(connection_.get(), result);
            const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            state_ = code != nullptr ? code : "";
            done = false;
        }
        PQclear(result);
    }
    return done;
}

// Several statements without parameters go as one text; a statement with them, alone.
bool Connection::run_with(std::string_view sql, std::span<const sql::Value> values, sql::Rows* rows) {
    PGconn* connection = connection_.get();
    const std::string text(sql);
    std::vector<std::string> texts;
    std::vector<const char*> parameters;
    for (const sql::Value& value : values) {
        if (const auto* number = std::get_if<std::int64_t>(&value)) texts.push_back(std::to_string(*number));
        else if (const auto* string = std::get_if<std::string>(&value)) texts.push_back(*string);
        else texts.emplace_back();
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        parameters.push_back(std::holds_alternative<std::monostate>(values[i]) ? nullptr : texts[i].c_str());
    const bool sent = values.empty() ? PQsendQuery(connection, text.c_str())
                                     : PQsendQueryParams(connection, text.c_str(), static_cast<int>(values.size()), nullptr,
                                                         parameters.data(), nullptr, nullptr, 0);
    if (!sent) return lost() ? lose() : (failed_ = failure_of(connection, nullptr), false);
    const Clock::time_point deadline = Clock::now() + kAnswerLimit;
    for (int flushed; (flushed = PQflush(connection)) != 0;)
        if (flushed < 0 || !await(POLLIN | POLLOUT, deadline) || !PQconsumeInput(connection)) return lose();
    while (PQisBusy(connection))
        if (!await(POLLIN, deadline) || !PQconsumeInput(connection)) return lose();
    return take_results(rows);
}

std::optional<std::string> Connection::value(std::string_view sql, std::initializer_list<sql::Value> values) {
    sql::Rows rows;
    if (!run(sql, values, &rows)) return std::nullopt;
    if (rows.empty() || rows[0].columns.empty()) return std::string{};
    return rows[0].text(0);
}

// ---- What a database holds ---------------------------------------------------------

// Whose the database is, and where the program would make its tables.
struct Looked {
    Identity identity;
    std::string role, schema, database;  // as SQL names them, quoted where they need it
};

// Ours by the mark; one without a mark is ours, to be made, only if it holds none of the
// tables the program would make: a database may hold other programs' tables beside ours.
// The catalog is read as a table, in the statement's own snapshot, so that tables
// another program has just made are seen.
std::optional<Looked> identify(Connection& connection) {
    std::string ours = "'" + std::string(schema::kMarkTable) + "'";
    for (const std::string_view table : schema::table_names()) ours += ", '" + std::string(table) + "'";
    sql::Rows rows;
    if (!connection.run("SELECT coalesce(bool_or(c.relname = '" + std::string(schema::kMarkTable) + "'), false), "
                        "coalesce(bool_or(c.relname IN (" + ours + ")), false), quote_ident(current_user), "
                        "quote_ident(current_schema()), quote_ident(current_database()) "
                        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                        "WHERE n.nspname = ANY (current_schemas(false)) AND c.relkind IN ('r', 'p', 'v')",
                        {}, &rows) ||
        rows.empty())
        return std::nullopt;
    Looked found{{}, rows[0].text(2), rows[0].text(3), rows[0].text(4)};
    if (rows[0].text(0) != "t") {
        if (rows[0].text(1) == "f") found.identity = {Kind::kOurs, 0};
        return found;
    }
    sql::Rows mark;
    if (!connection.run("SELECT application_id, version FROM " + std::string(schema::kMarkTable), {}, &mark))
        return std::nullopt;
    if (mark.size() == 1 && mark[0].integer(0) == schema::kApplicationId) {
        const int version = static_cast<int>(mark[0].integer(1));
        found.identity = {version > schema::kVersion ? Kind::kNewer : Kind::kOurs, version};
    }
    return found;
}

// Makes the tables, or brings them up to date, inside the caller's transaction.
bool bring_up_to_date(Connection& connection, int version) {
    const std::string mark = schema::kMarkTable;
    if (version == 0)
        return connection.run(schema::tables(schema::kPostgres)) &&
               connection.run("CREATE TABLE " + mark + " (application_id integer NOT NULL, version integer NOT NULL);" +
                              "INSERT INTO " + mark + " VALUES (" + std::to_string(schema::kApplicationId) + ", " +
                              std::to_string(schema::kVersion) + ")");
    for (int from = version; from < schema::kVersion; ++from)
        if (!connection.run(schema::step_up(from, schema::kPostgres))) return false;
    return connection.run("UPDATE " + mark + " SET version = " + std::to_string(schema::kVersion));
}

// What a role that may not make the tables is told, with what to ask the examiner for.
std::string may_not_make(const Looked& found) {
    return "роли " + found.role + " нельзя создавать таблицы записи в схеме " + found.schema + " базы " + found.database +
           "; владелец базы даёт это право так: GRANT CREATE ON SCHEMA " + found.schema + " TO " + found.role;
}

// ---- The test's record ---------------------------------------------------------

using Refusal = std::optional<Opening>;

Opening refused(Opening::Refused how, const std::string& uri, const std::string& why) {
    Opening opening;
    opening.refused = how;
    opening.error = refusal(shown(uri), why);
    return opening;
}

class PostgresRecorder final : public TransactingRecorder {
public:
    PostgresRecorder(std::string uri, sql::Sitter sitter, std::optional<int> allowed)
        : TransactingRecorder(std::move(sitter)), uri_(std::move(uri)), allowed_(allowed) {}

    Opening open(Patience& patience);

    void carry_on(std::int64_t attempt) override { attempt_ = attempt; }
    std::optional<Failure> commit(std::span<const Fact> facts, Patience& patience) override;
    // A database on a server is not replaced under its name.
    bool still_named() const override { return true; }
    Opening open_afresh(Patience& patience) override;
    std::optional<int> granted_minutes(Patience& patience) override;

private:
    Refusal opened(Opening& opening);
    Refusal made_ready();
    Refusal candidate_locked(Opening& opening);
    Refusal refused_as_held(std::int64_t at);
    std::optional<Failure> connected_again(const Patience& patience);
    std::optional<Failure> in_transaction(Patience& patience,
                                          const std::function<bool(sql::Session&)>& write) override {
        return in_transaction(patience, write, false);
    }
    // `alone`: the write is one statement, a transaction of its own on the server.
    std::optional<Failure> in_transaction(Patience& patience, const std::function<bool(sql::Session&)>& write,
                                          bool alone);
    // A transaction-level lock that every amendment takes.
    bool amendments_held(sql::Session& session) override;
    Opening refuse(Opening::Refused how, const std::string& why) const { return refused(how, uri_, why); }
    Opening refuse(const Failure& failed) const { return refuse(Opening::Refused::kUnusable, failed.words); }

    std::string uri_;
    std::optional<int> allowed_;  // the attempts the test allows, before allowances
    std::unique_ptr<Connection> connection_;
    std::int64_t number_ = 0;   // the candidate's, which names their lock
    int last_backend_ = 0;      // the server's process of the connection last held
    std::int64_t attempt_ = 0;  // the attempt's row, once written
};

// The record's tables there at the current version: made, or brought up to date, in a
// transaction of their own by one program at a time; the others wait for it a moment,
// then find them made.
Refusal PostgresRecorder::made_ready() {
    Connection& connection = *connection_;
    std::optional<Looked> found = identify(connection);
    if (!found) return refuse(connection.failed());
    if (!refused_for(found->identity).empty()) return refuse(Opening::Refused::kUnusable, refused_for(found->identity));
    if (found->identity.version == schema::kVersion) return std::nullopt;
    if (!connection.run("BEGIN") || !connection.run("SELECT pg_advisory_xact_lock($1::integer, 0)", {kLockClass}) ||
        !(found = identify(connection)))
        return refuse(connection.failed());
    if (!refused_for(found->identity).empty()) return refuse(Opening::Refused::kUnusable, refused_for(found->identity));
    const bool ready = found->identity.version == schema::kVersion || bring_up_to_date(connection, found->identity.version);
    constexpr const char* kInsufficientPrivilege = "42501";
    if (!ready && connection.state() == kInsufficientPrivilege)
        return refuse(Opening::Refused::kUnusable, may_not_make(*found));
    if (!ready || !connection.run("COMMIT")) return refuse(connection.failed());
    return std::nullopt;
}

// The candidate's lock taken, the server's clock read, and the open attempt found;
// nothing for an import's opening.
Refusal PostgresRecorder::candidate_locked(Opening& opening) {
    const std::string& candidate = sitter_.candidate;
    if (candidate.empty()) return std::nullopt;
    Connection& connection = *connection_;
    sql::Rows rows;
    if (!sql::candidate_number(connection, candidate, number_) ||
        !connection.run("SELECT pg_try_advisory_lock($1::integer, $2::integer), extract(epoch FROM clock_timestamp())",
                        {kLockClass, number_}, &rows) ||
        rows.empty())
        return refuse(connection.failed());
    const double server_clock = std::stod(rows[0].text(1));
    if (rows[0].text(0) != "t") return refused_as_held(static_cast<std::int64_t>(std::floor(server_clock)));
    opening.server_clock = server_clock;
    if (!sql::open_attempt(connection, candidate, sitter_.material, opening.open)) return refuse(connection.failed());
    return sql::held_to_the_policy(opening.open, connection, uri_, sitter_, allowed_);
}

// Another program runs for the candidate: the refusal is kept as an event at `at`, by
// the server's clock, in a durable commit of the opening's transaction.
Refusal PostgresRecorder::refused_as_held(std::int64_t at) {
    Connection& connection = *connection_;
    if (connection.run("SET LOCAL synchronous_commit TO on") && sql::refusal_noted(connection, sitter_, at))
        connection.run("COMMIT");
    Opening held;
    held.refused = Opening::Refused::kHeld;
    held.error = held_elsewhere(sitter_.candidate, uri_);
    return held;
}

// The record made ready, then the one transaction of the candidate's: what it writes
// holds nothing the candidate did, so its commit does not wait for the disk.
Refusal PostgresRecorder::opened(Opening& opening) {
    if (Refusal refusal = made_ready()) return refusal;
    Connection& connection = *connection_;
    if (!connection.run("BEGIN") || !connection.run("SET LOCAL synchronous_commit TO off"))
        return refuse(connection.failed());
    if (Refusal refusal = candidate_locked(opening)) return refusal;
    if (!connection.run("COMMIT")) return refuse(connection.failed());
    return std::nullopt;
}

Opening PostgresRecorder::open(Patience& patience) {
    Failure why;
    connection_ = Connection::open(uri_, patience, why);
    if (!connection_) return refuse(why);
    last_backend_ = connection_->backend();
    connection_->watch(&patience);
    Opening opening;
    if (Refusal refusal = opened(opening)) {
        connection_.reset();  // a lock taken goes with its session
        return std::move(*refusal);
    }
    connection_->watch(nullptr);
    return opening;
}

Opening opening_of(const std::string& uri, const sql::Sitter& sitter, std::optional<int> allowed, Patience& patience) {
    auto recorder = std::make_unique<PostgresRecorder>(uri, sitter, allowed);
    Opening opening = recorder->open(patience);
    if (opening.refused == Opening::Refused::kNot) opening.recorder = std::move(recorder);
    return opening;
}

Opening PostgresRecorder::open_afresh(Patience& patience) {
    connection_.reset();
    return opening_of(uri_, sitter_, std::nullopt, patience);
}

// After a lost link: a new connection, and the candidate's lock taken on it again. The
// server may not yet have noticed that the old connection is gone, and hold the lock
// for it still: that session, and only that one, is ended first. A lock held by any
// other is another program's of the candidate's.
std::optional<Failure> PostgresRecorder::connected_again(const Patience& patience) {
    Failure why;
    std::unique_ptr<Connection> connection = Connection::open(uri_, patience, why);
    if (!connection) return failure(why.cause == Cause::kOther ? Cause::kLost : why.cause, why.words);
    if (!sitter_.candidate.empty()) {
        connection->run("SELECT pg_terminate_backend(pid, 5000) FROM pg_locks WHERE locktype = 'advisory' AND "
                        "database = (SELECT oid FROM pg_database WHERE datname = current_database()) AND "
                        "classid = $1 AND objid = $2 AND objsubid = 2 AND pid = $3",
                        {kLockClass, number_, std::int64_t{last_backend_}});
        const std::optional<std::string> locked =
            connection->value("SELECT pg_try_advisory_lock($1::integer, $2::integer)", {kLockClass, number_});
        if (!locked) return connection->failed();
        if (*locked != "t") return failure(Cause::kHeld, held_elsewhere(sitter_.candidate, uri_));
    }
    last_backend_ = connection->backend();
    connection_ = std::move(connection);
    return std::nullopt;
}

std::optional<Failure> PostgresRecorder::in_transaction(Patience& patience,
                                                        const std::function<bool(sql::Session&)>& write, bool alone) {
    if (!connection_ || connection_->lost())
        if (std::optional<Failure> failed = connected_again(patience)) return failed;
    Connection& connection = *connection_;
    connection.watch(&patience);
    std::optional<Failure> failed;
    const bool written = alone ? write(connection)
                               : connection.run("BEGIN") && write(connection) && connection.run("COMMIT");
    if (!written) {
        failed = connection.failed();
        if (!alone && !connection.lost()) connection.run("ROLLBACK");
    }
    connection.watch(nullptr);
    return failed;
}

// An answer alone, as most commits are, is one statement and one round trip; every other
// fact goes with its event.
std::optional<Failure> PostgresRecorder::commit(std::span<const Fact> facts, Patience& patience) {
    const std::int64_t attempt_before = attempt_;
    const bool alone = facts.size() == 1 && std::holds_alternative<Answer>(facts.front());
    std::optional<Failure> failed = in_transaction(
        patience,
        [&](sql::Session& session) {
            return std::all_of(facts.begin(), facts.end(),
                               [&](const Fact& fact) { return sql::apply(session, fact, sitter_, attempt_); });
        },
        alone);
    if (failed) attempt_ = attempt_before;
    return failed;
}

// A read on the server waits for no writer; a lost link is left for the next commit to
// mend.
std::optional<int> PostgresRecorder::granted_minutes(Patience& patience) {
    if (attempt_ == 0 || !connection_ || connection_->lost()) return std::nullopt;
    connection_->watch(&patience);
    int minutes = 0;
    const bool read = sql::granted_minutes(*connection_, attempt_, minutes);
    connection_->watch(nullptr);
    return read ? std::optional<int>(minutes) : std::nullopt;
}

bool PostgresRecorder::amendments_held(sql::Session& session) {
    return session.run("SELECT pg_advisory_xact_lock($1::integer, $2::integer)", {kLockClass, kAmendingLock});
}

// The candidates whose lock a session holds now, as the server's table of locks shows
// them: of this database alone, as the server keeps every database's advisory locks in
// one table (another exam's record may share the server). None on a record with nothing
// made in it (no connection).
bool locks_held(Connection* connection, std::set<std::int64_t>& held, Failure& why) {
    if (connection == nullptr) return true;
    sql::Rows rows;
    if (!connection->run("SELECT objid::bigint FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
                         "database = (SELECT oid FROM pg_database WHERE datname = current_database()) AND "
                         "classid = $1::integer::oid AND objsubid = 2",
                         {kLockClass}, &rows)) {
        why = connection->failed();
        return false;
    }
    for (const sql::Row& row : rows) held.insert(row.integer(0));
    return true;
}

}  // namespace

Opening open_recorder(const std::string& uri, const std::string& candidate, const std::string& material,
                      std::optional<int> allowed, const Seat& seat, Patience& patience) {
    return opening_of(uri, {candidate, material, seat}, allowed, patience);
}

// Read in one snapshot. A record of an older version is read as the current one after
// the steps up, in a transaction that is never committed.
std::unique_ptr<Reader> open_reader(const std::string& uri, std::string& error) {
    const Patience patience(std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerLimit));
    Failure why;
    std::unique_ptr<Connection> connection = Connection::open(uri, patience, why);
    std::optional<Looked> found;
    if (connection && connection->run("BEGIN ISOLATION LEVEL REPEATABLE READ")) found = identify(*connection);
    if (connection && !found) why = connection->failed();
    if (found && found->identity.kind == Kind::kOurs && found->identity.version < schema::kVersion &&
        found->identity.version > 0 && !bring_up_to_date(*connection, found->identity.version))
        why = connection->failed();
    else if (found)
        why.words = refused_for(found->identity);
    if (!why.words.empty()) {
        error = refusal(shown(uri), why.words);
        return nullptr;
    }
    if (found->identity.version == 0) connection.reset();
    Connection* const looking = connection.get();
    return std::make_unique<Reader>(uri, std::move(connection),
                                    [looking](const std::vector<std::int64_t>&, std::set<std::int64_t>& held,
                                              Failure& looking_failed) {
                                        return locks_held(looking, held, looking_failed);
                                    });
}

}  // namespace record::engine::postgres
