#include "record.h"

#include "record_files.h"
#include "text.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace record {
namespace {

// The schema's version, kept in the database's user_version. A later program that
// changes the schema raises it and still reads what this one wrote.
constexpr int kSchemaVersion = 1;
// How long a program waits for another's write before it gives up.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema = R"sql(
CREATE TABLE candidates (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE attempts (
    id INTEGER PRIMARY KEY,
    candidate TEXT NOT NULL,
    material TEXT NOT NULL,
    started INTEGER NOT NULL,
    ended INTEGER,
    ending TEXT CHECK (ending IN ('finished', 'time', 'left')),
    right INTEGER,
    wrong INTEGER,
    score INTEGER,
    grade TEXT
);
CREATE INDEX open_attempts ON attempts (candidate, material) WHERE ended IS NULL;
CREATE TABLE answers (
    attempt INTEGER NOT NULL REFERENCES attempts (id),
    question INTEGER NOT NULL CHECK (question BETWEEN 1 AND 80),
    letter TEXT NOT NULL CHECK (letter IN ('A', 'B', 'C', 'D', 'E')),
    right INTEGER NOT NULL CHECK (right IN (0, 1)),
    seconds INTEGER NOT NULL,
    PRIMARY KEY (attempt, question)
);
)sql";

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One prepared statement, its parameters bound in order.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        statement_.reset(raw);
    }
    Statement& bind(std::int64_t value) {
        sqlite3_bind_int64(statement_.get(), ++bound_, value);
        return *this;
    }
    Statement& bind(const std::string& text) {
        sqlite3_bind_text(statement_.get(), ++bound_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW while rows come, SQLITE_DONE at the end, an error code otherwise.
    int step() { return statement_ ? sqlite3_step(statement_.get()) : SQLITE_ERROR; }
    bool run() { return step() == SQLITE_DONE; }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }
    bool is_null(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(statement_.get(), column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)))
                     : std::string{};
    }

private:
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement_;
    int bound_ = 0;
};

bool execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Steps through `select`, handing each row to `take`; the status it ended with.
int each_row(Statement& select, const std::function<void(const Statement&)>& take) {
    int status;
    while ((status = select.step()) == SQLITE_ROW) take(select);
    return status;
}

// The answer whose question, letter, verdict and seconds stand in a row from `column` on.
Answer answer_at(const Statement& row, int column) {
    const std::string letter = row.text(column + 1);
    return {static_cast<int>(row.integer(column)), letter.empty() ? '?' : letter[0], row.integer(column + 2) != 0,
            row.integer(column + 3)};
}

std::int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Many programs write one database in the same second: each retries within a couple
// of milliseconds, not by SQLite's growing sleeps, so that none waits long for its turn.
int retry_when_busy(void* started_ms, int tries) {
    auto& started = *static_cast<std::int64_t*>(started_ms);
    if (tries == 0) started = monotonic_ms();
    if (monotonic_ms() - started >= kBusyTimeoutMs) return 0;
    usleep(static_cast<useconds_t>(500 + std::rand() % 1500));  // apart, so the waiting do not wake together
    return 1;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Makes `folder` and the folders above it, each readable by its owner only.
bool make_folders(const std::string& folder) {
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
    const std::string parent = folder_of(folder);
    if (parent != folder && !make_folders(parent)) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// A new database file is made by the program, readable by its owner only; SQLite
// gives its journal files the same mode.
bool make_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::string problem(const std::string& path, const std::string& what) {
    return "запись попыток " + path + ": " + what + "; без записи программа запускается с --no-record";
}


// What the test told, in the order it was told, until it is written.
using Write = std::function<bool(sqlite3*)>;

struct Session {
    std::string path;
    Database db;
    std::string candidate, material;
    std::int64_t attempt = 0;  // the attempt's row, once written
    std::vector<Write> unwritten;
    int lock_fd = -1;
    std::int64_t busy_started_ms = 0;
};

// Open once `open` has succeeded: the database is kept only then.
Session session;

// Writes everything still unwritten in one transaction, durably; on failure keeps it
// all for the next try.
void write_unwritten() {
    if (!session.db || session.unwritten.empty()) return;
    sqlite3* db = session.db.get();
    const std::int64_t attempt_before = session.attempt;
    bool written = execute(db, "BEGIN IMMEDIATE");
    for (const Write& write : session.unwritten) written = written && write(db);
    if (written && execute(db, "COMMIT")) {
        session.unwritten.clear();
        return;
    }
    execute(db, "ROLLBACK");
    session.attempt = attempt_before;
}

void tell(Write write) {
    if (!session.db) return;
    session.unwritten.push_back(std::move(write));
    write_unwritten();
}

bool answer_written(sqlite3* db, const Answer& answer) {
    return Statement(db, "INSERT OR REPLACE INTO answers (attempt, question, letter, right, seconds) "
                         "VALUES (?, ?, ?, ?, ?)")
        .bind(session.attempt)
        .bind(answer.question)
        .bind(std::string(1, answer.letter))
        .bind(answer.right ? 1 : 0)
        .bind(answer.seconds)
        .run();
}

std::string reason_busy() {
    return "база занята другой программой дольше " + std::to_string(kBusyTimeoutMs / 1000) + " секунд";
}

// A reason in words for the database's last error.
std::string reason(sqlite3* db) {
    switch (sqlite3_errcode(db)) {
    case SQLITE_BUSY: case SQLITE_LOCKED: return reason_busy();
    case SQLITE_READONLY: return "в базу нельзя писать";
    case SQLITE_NOTADB: return "это не база данных";
    case SQLITE_CANTOPEN: return "базу нельзя открыть";
    case SQLITE_FULL: return "диск заполнен";
    case SQLITE_IOERR: return "ошибка чтения или записи на диске";
    case SQLITE_CORRUPT: return "база повреждена";
    case SQLITE_PERM: case SQLITE_AUTH: return "нет доступа";
    default: return std::string("ошибка SQLite: ") + sqlite3_errmsg(db);
    }
}

// The schema's version in the database (0 for a new one), or -1 with `why`.
int schema_version(sqlite3* db, std::string& why) {
    Statement version(db, "PRAGMA user_version");
    if (version.step() != SQLITE_ROW) {
        why = reason(db);
        return -1;
    }
    const auto found = static_cast<int>(version.integer(0));
    if (found > kSchemaVersion) {
        why = "запись сделана более новой программой (версия схемы " + std::to_string(found) + ")";
        return -1;
    }
    return found;
}

// The schema made in a new database; false if it is newer than the program.
bool schema_ready(sqlite3* db, std::string& why) {
    const int found = schema_version(db, why);
    if (found != 0) return found == kSchemaVersion;
    if (!execute(db, "BEGIN IMMEDIATE")) return false;
    // Another program may have made the schema while this one waited.
    const bool made = schema_version(db, why) == kSchemaVersion;
    if (!made && !(execute(db, kSchema) && execute(db, "PRAGMA user_version = 1"))) {
        why = reason(db);
        execute(db, "ROLLBACK");
        return false;
    }
    return execute(db, "COMMIT");
}

Database open_database(const std::string& path, int flags, std::string& why) {
    sqlite3* raw = nullptr;
    const int status = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    Database db(raw);
    if (status != SQLITE_OK) {
        why = raw ? reason(raw) : "не хватает памяти";
        return nullptr;
    }
    sqlite3_extended_result_codes(db.get(), 0);
    sqlite3_busy_handler(db.get(), retry_when_busy, &session.busy_started_ms);
    return db;
}

// The candidate's row, made on first sight: its number is the byte the candidate's
// programs lock in the lock file.
bool candidate_number(sqlite3* db, const std::string& candidate, std::int64_t& number) {
    if (!Statement(db, "INSERT OR IGNORE INTO candidates (name) VALUES (?)").bind(candidate).run()) return false;
    Statement find(db, "SELECT id FROM candidates WHERE name = ?");
    find.bind(candidate);
    if (find.step() != SQLITE_ROW) return false;
    number = find.integer(0);
    return true;
}

// A lock that the system drops when its program ends however it ends, so that the
// attempt of a program that died can be taken over at once.
enum class Lock { kTaken, kHeld, kFailed };
Lock lock_candidate(const std::string& path, std::int64_t number, int& fd) {
    fd = ::open((path + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Lock::kFailed;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = number;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return Lock::kTaken;
    const bool held = errno == EAGAIN || errno == EACCES;
    close(fd);
    fd = -1;
    return held ? Lock::kHeld : Lock::kFailed;
}

// A database's mode is changed, and its schema made, by whichever program comes first;
// the others find it done.
bool journal_mode_is_wal(sqlite3* db, const char* sql) {
    Statement mode(db, sql);
    return mode.step() == SQLITE_ROW && mode.text(0) == "wal";
}

bool in_wal_mode(sqlite3* db) {
    return journal_mode_is_wal(db, "PRAGMA journal_mode") || journal_mode_is_wal(db, "PRAGMA journal_mode = WAL");
}

bool busy(sqlite3* db) {
    const int code = sqlite3_errcode(db);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// The database ready for the test: its schema, WAL mode, durable commits, and the
// candidate's number. Some of these steps meet another program's lock without
// waiting for it (a change of mode, a recovery), so the whole is tried again until
// the busy timeout has passed.
bool prepared(sqlite3* db, const std::string& candidate, std::int64_t& number, std::string& why) {
    const std::int64_t give_up_ms = monotonic_ms() + kBusyTimeoutMs;
    for (;;) {
        if (schema_ready(db, why) && in_wal_mode(db) && execute(db, "PRAGMA synchronous = FULL") &&
            execute(db, "BEGIN IMMEDIATE") && candidate_number(db, candidate, number) && execute(db, "COMMIT"))
            return true;
        // A change of mode declined without an error code is another program's lock too.
        const bool locked_out = busy(db) || (why.empty() && sqlite3_errcode(db) == SQLITE_OK);
        if (!locked_out || monotonic_ms() >= give_up_ms) {
            if (locked_out) why = reason_busy();
            if (why.empty()) why = reason(db);
            return false;
        }
        execute(db, "ROLLBACK");
        why.clear();
        usleep(static_cast<useconds_t>(1000 + std::rand() % 4000));
    }
}

std::vector<Answer> answers_of(sqlite3* db, std::int64_t attempt) {
    std::vector<Answer> answers;
    Statement select(db, "SELECT question, letter, right, seconds FROM answers WHERE attempt = ? ORDER BY question");
    select.bind(attempt);
    each_row(select, [&answers](const Statement& row) { answers.push_back(answer_at(row, 0)); });
    return answers;
}

std::optional<OpenAttempt> open_attempt(sqlite3* db, std::int64_t& attempt) {
    Statement find(db, "SELECT id, started FROM attempts WHERE candidate = ? AND material = ? AND ended IS NULL "
                       "ORDER BY started DESC, id DESC LIMIT 1");
    find.bind(session.candidate).bind(session.material);
    if (find.step() != SQLITE_ROW) return std::nullopt;
    attempt = find.integer(0);
    return OpenAttempt{find.integer(1), answers_of(db, attempt)};
}

// The URI of a database file read as it stands, with nothing written beside it.
std::string immutable_uri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

// Opens a database that already exists, only to read it; `empty` when it has no
// schema yet.
Database open_to_read(const std::string& path, bool& empty, std::string& error) {
    std::string why;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error = "запись попыток " + path + (errno == ENOENT ? ": файла нет" : ": нет доступа к файлу");
        return nullptr;
    }
    Database db = open_database(path, SQLITE_OPEN_READONLY, why);
    int version = db ? schema_version(db.get(), why) : -1;
    if (version < 0 && db && sqlite3_errcode(db.get()) == SQLITE_READONLY) {
        // A copy where nothing may be written (a read-only stick, another's folder): read
        // as it stands, without the journal files a live record shares with its programs.
        why.clear();
        db = open_database(immutable_uri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, why);
        version = db ? schema_version(db.get(), why) : -1;
    }
    if (version < 0) {
        error = "запись попыток " + path + ": " + why;
        return nullptr;
    }
    empty = version == 0;
    return db;
}

}  // namespace

EndingNames names_of(std::optional<Ending> ending) {
    if (!ending) return {"open", "идёт"};
    switch (*ending) {
    case Ending::kFinished: return {"finished", "закончена"};
    case Ending::kTime: return {"time", "по времени"};
    case Ending::kLeft: return {"left", "прервана"};
    }
    return {"open", "идёт"};
}

std::string default_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored, as if it were unset.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/cstest/attempts.db";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/cstest/attempts.db";
    return {};
}

bool open(const std::string& path, const std::string& candidate, const std::string& material,
          std::optional<OpenAttempt>& resumed, std::string& error) {
    std::string why;
    if (path.empty()) {
        error = problem("(нет пути)", "не задан ни XDG_STATE_HOME, ни HOME");
        return false;
    }
    if (!make_folders(folder_of(path))) {
        error = problem(path, "нельзя создать папку " + folder_of(path));
        return false;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 && !make_file(path)) {
        error = problem(path, "нельзя создать файл");
        return false;
    }
    session = Session{};
    session.path = path;
    session.candidate = candidate;
    session.material = material;
    session.db = open_database(path, SQLITE_OPEN_READWRITE, why);
    sqlite3* db = session.db.get();
    std::int64_t number = 0;
    if (!db || !prepared(db, candidate, number, why)) {
        error = problem(path, why);
        session = Session{};
        return false;
    }
    switch (lock_candidate(path, number, session.lock_fd)) {
    case Lock::kTaken: break;
    case Lock::kHeld:
        error = "кандидат " + candidate + " уже проходит тест в другой программе (запись " + path + ")";
        session = Session{};
        return false;
    case Lock::kFailed:
        error = problem(path, "нельзя создать файл блокировки " + path + kLockSuffix);
        session = Session{};
        return false;
    }
    resumed = open_attempt(db, session.attempt);
    return true;
}

void attempt_began(std::int64_t started) {
    tell([started](sqlite3* db) {
        const bool inserted = Statement(db, "INSERT INTO attempts (candidate, material, started) VALUES (?, ?, ?)")
                                  .bind(session.candidate)
                                  .bind(session.material)
                                  .bind(started)
                                  .run();
        if (inserted) session.attempt = sqlite3_last_insert_rowid(db);
        return inserted;
    });
}

void question_answered(const Answer& answer) {
    tell([answer](sqlite3* db) { return answer_written(db, answer); });
}

void candidate_left(std::int64_t now) {
    tell([now](sqlite3* db) {
        return Statement(db, "UPDATE attempts SET ended = ?, ending = 'left' WHERE id = ?").bind(now).bind(session.attempt).run();
    });
}

void attempt_ended(std::int64_t now, Ending ending, int right, int wrong, int score, const std::string& grade) {
    tell([=](sqlite3* db) {
        return Statement(db, "UPDATE attempts SET ended = ?, ending = ?, right = ?, wrong = ?, score = ?, grade = ? "
                             "WHERE id = ?")
            .bind(now)
            .bind(std::string(names_of(ending).name))
            .bind(right)
            .bind(wrong)
            .bind(score)
            .bind(grade)
            .bind(session.attempt)
            .run();
    });
}

int unwritten() { return static_cast<int>(session.unwritten.size()); }

std::string unwritten_report() {
    return "в запись попыток " + text::printable(session.path) + " не попало сведений: " + std::to_string(unwritten()) + " (" +
           reason(session.db.get()) + ")";
}

// Reads the record at `path`, opened only to read, with `read`, which returns the status
// its last statement ended with (SQLITE_DONE when all went well). A record with no
// schema yet is read as having no rows. False, with `error`, if it cannot be read.
bool read_record(const std::string& path, std::string& error, const std::function<int(sqlite3*)>& read) {
    bool empty = false;
    const Database db = open_to_read(path, empty, error);
    if (!db || empty) return db != nullptr;
    if (read(db.get()) == SQLITE_DONE) return true;
    error = "запись попыток " + path + ": " + reason(db.get());
    return false;
}

bool read_attempts(const std::string& path, std::vector<AttemptRow>& rows, std::string& error) {
    return read_record(path, error, [&rows](sqlite3* db) {
        Statement select(db,
                         "SELECT a.candidate, a.material, a.started, a.ended, a.ending, a.score, a.grade, "
                         "count(s.question), coalesce(sum(s.right), 0) "
                         "FROM attempts a LEFT JOIN answers s ON s.attempt = a.id "
                         "GROUP BY a.id ORDER BY a.started, a.id");
        return each_row(select, [&rows](const Statement& found) {
            AttemptRow row;
            row.candidate = found.text(0);
            row.material = found.text(1);
            row.started = found.integer(2);
            if (!found.is_null(3)) row.ended = found.integer(3);
            const std::string ending = found.text(4);
            for (Ending e : {Ending::kFinished, Ending::kTime, Ending::kLeft})
                if (ending == names_of(e).name) row.ending = e;
            if (!found.is_null(5) && row.ending != Ending::kLeft) {
                row.score = static_cast<int>(found.integer(5));
                row.grade = found.text(6);
            }
            row.answered = static_cast<int>(found.integer(7));
            row.right = static_cast<int>(found.integer(8));
            row.wrong = row.answered - row.right;
            rows.push_back(std::move(row));
        });
    });
}

bool read_answers(const std::string& path, std::vector<AnswerRow>& rows, std::string& error) {
    return read_record(path, error, [&rows](sqlite3* db) {
        Statement select(db, "SELECT a.candidate, a.started, s.question, s.letter, s.right, s.seconds "
                             "FROM answers s JOIN attempts a ON s.attempt = a.id ORDER BY a.started, a.id, s.question");
        return each_row(select, [&rows](const Statement& found) {
            rows.push_back({found.text(0), found.integer(1), answer_at(found, 2)});
        });
    });
}

bool read_sittings(const std::string& path, const std::string& material, std::vector<Sitting>& rows, int& elsewhere,
                   std::string& error) {
    elsewhere = 0;
    return read_record(path, error, [&](sqlite3* db) {
        Statement select(db, "SELECT id, candidate, started, ended, score, grade FROM attempts "
                             "WHERE material = ? AND ending IN ('finished', 'time') ORDER BY started, id");
        select.bind(material);
        const int status = each_row(select, [&](const Statement& row) {
            rows.push_back({row.text(1), row.integer(2), row.integer(3), static_cast<int>(row.integer(4)), row.text(5),
                            answers_of(db, row.integer(0))});
        });
        if (status != SQLITE_DONE) return status;
        Statement others(db, "SELECT count(*) FROM attempts WHERE material != ? AND ending IN ('finished', 'time')");
        others.bind(material);
        return each_row(others, [&](const Statement& row) { elsewhere = static_cast<int>(row.integer(0)); });
    });
}

}  // namespace record
