// The record in an SQLite database file, the only engine so far: every record's name is
// a file path. WAL mode, durable commits, and beside the database a lock file whose
// bytes the programs lock: byte 0 while a program opens the record (shared, or alone to
// make it), and each candidate's number for as long as a program runs for them. The
// lock file also notes which files the record and its journal were when last opened.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

#include "engine.h"
#include "record_files.h"
#include "schema.h"
#include "statements.h"

namespace record::engine {
namespace {

using namespace std::chrono_literals;

// How long an examiner's command waits for a program that holds the record, which in
// WAL mode happens only while the record's journal is being recovered.
constexpr int kReadWaitMs = 5000;
// The journal is cut back to this size when it starts again from its beginning, and to
// nothing when the last program leaves.
constexpr int kJournalSizeLimit = 4 << 20;

// ---- SQLite's handles -----------------------------------------------------------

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
    // NULL where there is none.
    template <typename Value>
    Statement& bind(const std::optional<Value>& value) {
        if (value) return bind(*value);
        sqlite3_bind_null(statement_.get(), ++bound_);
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

bool execute(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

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

// What the last statement on `db` failed of, read before anything else runs on it, with
// `system_error` the errno it left: SQLite keeps none of its own for a failed write.
Failure failure_of(sqlite3* db, int system_error) {
    const int code = sqlite3_errcode(db);
    switch (code) {
    case SQLITE_FULL: return failure(Cause::kFull);
    case SQLITE_READONLY: return failure(Cause::kReadOnly);
    case SQLITE_BUSY: case SQLITE_LOCKED: return failure(Cause::kLocked);
    case SQLITE_IOERR: case SQLITE_CANTOPEN:
        // A write past a size limit is one of these (EFBIG), as is a full disk met
        // outside a write.
        switch (system_error) {
        case ENOSPC: case EDQUOT: return failure(Cause::kFull);
        case EFBIG: return failure(Cause::kTooLarge);
        case EROFS: return failure(Cause::kReadOnly);
        }
        return code == SQLITE_IOERR ? failure(Cause::kIo) : failure(Cause::kOther, "базу нельзя открыть");
    case SQLITE_NOTADB: return failure(Cause::kOther, "это не база данных");
    case SQLITE_CORRUPT: return failure(Cause::kOther, "база повреждена");
    case SQLITE_PERM: case SQLITE_AUTH: return failure(Cause::kOther, "нет доступа");
    default: return failure(Cause::kOther, std::string("ошибка SQLite: ") + sqlite3_errmsg(db));
    }
}

// Sleeps a moment for another program's lock while the Patience its argument points
// to lasts; none there, none waited for.
int wait_when_busy(void* patience, int) {
    Patience* const waiting = *static_cast<Patience**>(patience);
    return waiting != nullptr && waiting->wait_a_moment() ? 1 : 0;
}

// Programs that share a record never remove its journal files by name: a program that
// opens a record that has taken another's place may find the other's journal files
// beside it, still used by the programs that opened the other; it removes them itself
// (see remove_stale_journals).
void keep_journal_files(sqlite3* db) {
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    execute(db, "PRAGMA journal_size_limit = " + std::to_string(kJournalSizeLimit));
}

Database open_database(const std::string& name, int flags, Patience** patience, std::string& why) {
    sqlite3* raw = nullptr;
    const int status = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    Database db(raw);
    if (status != SQLITE_OK) {
        why = raw ? failure_of(raw, errno).words : "не хватает памяти";
        return nullptr;
    }
    sqlite3_extended_result_codes(db.get(), 0);
    if (patience != nullptr) {
        sqlite3_busy_handler(db.get(), wait_when_busy, patience);
    } else {
        sqlite3_busy_timeout(db.get(), kReadWaitMs);
    }
    keep_journal_files(db.get());
    return db;
}

// ---- Files ----------------------------------------------------------------------

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> id_of(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

// The database of a record and its journal files (WAL mode), each by its identity.
struct RecordFiles {
    std::optional<FileId> db, wal, shm;
    bool operator==(const RecordFiles&) const = default;
};

RecordFiles files_of(const std::string& path) { return {id_of(path), id_of(path + kWalSuffix), id_of(path + kShmSuffix)}; }

// Removes the journal files of the database that was at `path` before another took its
// place, if they are still there as `known` has them: a database opened beside them
// would take their pages for its own. The programs still using them go on with them
// until they notice, and write their attempts again.
void remove_stale_journals(const std::string& path, const RecordFiles& known) {
    const RecordFiles now = files_of(path);
    if (!known.db || now.db == known.db) return;
    if (known.wal && now.wal == known.wal) unlink((path + kWalSuffix).c_str());
    if (known.shm && now.shm == known.shm) unlink((path + kShmSuffix).c_str());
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

const char* const kNotAFile = "это не обычный файл (папка, канал или устройство), а не запись попыток";

// The file at `path`, made empty and readable by its owner only if it is missing (SQLite
// gives its journal files the same mode); empty with `why` if there is none to use.
std::optional<struct stat> file_at(const std::string& path, bool make, std::string& why) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 && errno == ENOENT && make) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) close(fd);
    }
    if (lstat(path.c_str(), &status) != 0) {
        why = errno == ENOENT ? (make ? "нельзя создать файл" : "файла нет") : "нет доступа к файлу";
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        why = kNotAFile;
        return std::nullopt;
    }
    return status;
}

// The bytes of the lock file beside a record.
class LockFile {
public:
    static constexpr std::int64_t kOpening = 0;  // candidates' numbers start at 1

    bool open(const std::string& record_path) {
        fd_ = ::open((record_path + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        return fd_ >= 0;
    }
    ~LockFile() { release(); }

    // A lock that the system drops when its program ends however it ends, so that the
    // attempt of a program that died can be taken over at once. False if it is held.
    bool try_lock(std::int64_t byte, short type) { return set(byte, type); }
    void unlock(std::int64_t byte) { set(byte, F_UNLCK); }
    // Every byte unlocked at once.
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // The record's files as the last program that opened the record found them, kept
    // in the lock file itself by whoever holds kOpening.
    RecordFiles known() const {
        char text[256] = {};
        const ssize_t length = pread(fd_, text, sizeof text - 1, 0);
        std::istringstream words(std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0));
        RecordFiles files;
        for (std::optional<FileId>* file : {&files.db, &files.wal, &files.shm}) {
            unsigned long long device = 0, inode = 0;
            char colon = 0;
            if (words >> device >> colon >> inode && colon == ':')
                *file = FileId{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
            words.clear();
            words.ignore(std::numeric_limits<std::streamsize>::max(), ' ');
        }
        return files;
    }
    void remember(const RecordFiles& files) {
        std::string text;
        for (const std::optional<FileId>& file : {files.db, files.wal, files.shm})
            text += file ? std::to_string(file->device) + ":" + std::to_string(file->inode) + " " : "- ";
        if (pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
            (void)!ftruncate(fd_, static_cast<off_t>(text.size()));
    }

private:
    bool set(std::int64_t byte, short type) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        return fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }

    int fd_ = -1;
};

// ---- What a record holds -------------------------------------------------------

enum class Kind { kOurs, kForeign, kNewer };
struct Identity {
    Kind kind = Kind::kForeign;
    int version = 0;  // of ours: 0 while nothing is made yet
};

std::int64_t pragma_value(sqlite3* db, const char* pragma, bool& read) {
    Statement value(db, pragma);
    read = read && value.step() == SQLITE_ROW;
    return read ? value.integer(0) : 0;
}

bool holds_any_table(sqlite3* db, bool& read) {
    Statement tables(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    read = read && tables.step() == SQLITE_ROW;
    return read && tables.integer(0) > 0;
}

std::vector<std::string> columns_of(sqlite3* db, std::string_view table) {
    std::vector<std::string> columns;
    Statement select(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
    select.bind(std::string(table));
    each_row(select, [&columns](const Statement& row) { columns.push_back(row.text(0)); });
    return columns;
}

bool holds_version_one(sqlite3* db) {
    for (const schema::Table& table : schema::version_one()) {
        const std::vector<std::string> found = columns_of(db, table.name);
        if (!std::equal(found.begin(), found.end(), table.columns.begin(), table.columns.end())) return false;
    }
    return true;
}

// Why a database could not be read: SQLite's code, and the cause.
struct Unread {
    int code = SQLITE_OK;
    Failure failure;
};

// Whose the database is, by its mark; one without a mark is ours only if it is empty or
// holds version 1's tables. Empty, with `unread` saying why, if it cannot be read.
std::optional<Identity> identify(sqlite3* db, Unread& unread) {
    // One read of it all, inside the caller's transaction or one of its own, as another
    // program may be making the record meanwhile.
    const bool own_transaction = sqlite3_get_autocommit(db) != 0;
    bool read = !own_transaction || execute(db, "BEGIN");
    const std::int64_t mark = pragma_value(db, "PRAGMA application_id", read);
    const int version = static_cast<int>(pragma_value(db, "PRAGMA user_version", read));
    const bool empty = !holds_any_table(db, read);
    const bool ours_before_the_mark = read && mark == 0 && version == 1 && holds_version_one(db);
    if (!read) unread = {sqlite3_errcode(db), failure_of(db, errno)};
    if (own_transaction) execute(db, read ? "COMMIT" : "ROLLBACK");
    if (!read) return std::nullopt;
    if (mark == schema::kApplicationId) return Identity{version > schema::kVersion ? Kind::kNewer : Kind::kOurs, version};
    if (mark == 0 && empty && version == 0) return Identity{Kind::kOurs, 0};
    if (ours_before_the_mark) return Identity{Kind::kOurs, 1};
    return Identity{};
}

// Why a record of that identity is refused; empty for one of ours that can be used.
std::string refused_for(const Identity& identity) {
    switch (identity.kind) {
    case Kind::kOurs: return {};
    case Kind::kForeign: return "это база данных другой программы, а не запись попыток; она оставлена как есть";
    case Kind::kNewer:
        return "запись сделана более новой программой (версия схемы " + std::to_string(identity.version) +
               "); она оставлена как есть";
    }
    return {};
}

// Brings a record of ours to the current version and marks it as ours, inside the
// caller's transaction.
bool bring_up_to_date(sqlite3* db, int version) {
    bool done = version == 0 ? execute(db, schema::tables(schema::kSqlite)) : true;
    for (int from = version; done && from > 0 && from < schema::kVersion; ++from)
        done = execute(db, schema::step_up(from, schema::kSqlite));
    return done && execute(db, "PRAGMA user_version = " + std::to_string(schema::kVersion)) &&
           execute(db, "PRAGMA application_id = " + std::to_string(schema::kApplicationId));
}

// The journal mode that `sql` leaves; empty, with `status` its error, if it fails.
std::string journal_mode(sqlite3* db, const char* sql, int& status) {
    Statement mode(db, sql);
    status = mode.step();
    return status == SQLITE_ROW ? mode.text(0) : std::string{};
}

std::vector<Answer> answers_of(sqlite3* db, std::int64_t attempt) {
    std::vector<Answer> answers;
    Statement select(db, "SELECT question, letter, correct, seconds FROM answers WHERE attempt = ? ORDER BY question");
    select.bind(attempt);
    each_row(select, [&answers](const Statement& row) { answers.push_back(answer_at(row, 0)); });
    return answers;
}

// ---- A record opened to be written ----------------------------------------------

// A step of an opening: a refusal, or nothing when it went well.
using Refusal = std::optional<Opening>;

// A record opened to be written, by the test or by an examiner's command: made if it is
// missing, refused unchanged if it is not a record of ours, in WAL mode, and brought up
// to date in its first write transaction. The lock file's opening byte is held from
// opened() to let_others_open().
class WritableRecord {
protected:
    // `make_missing`: a record that is not there is made; else it is refused.
    explicit WritableRecord(std::string path, bool make_missing = true)
        : path_(std::move(path)), make_missing_(make_missing) {}

    Opening refuse(Opening::Refused how, const std::string& why) const {
        Opening opening;
        opening.refused = how;
        opening.error = refusal(path_, why);
        return opening;
    }
    Opening refuse(const Failure& failed, const Patience& patience) const;
    // The file looked at, made if it is missing, and opened to be written.
    Refusal opened(Patience& patience);
    // A write transaction begun, in which the record is ours and of the current version.
    Refusal began_up_to_date(Patience& patience);
    // A refusal met inside that transaction, which is rolled back.
    Opening rolled_back(Opening refused);
    // The opening done: the lock file's note written if this program opened the record
    // alone, and the opening byte let go.
    void let_others_open();

    const std::string path_;
    Database db_;
    Patience* patience_ = nullptr;  // what the busy handler waits by
    LockFile lock_;
    FileId id_;

private:
    std::optional<Identity> identify_read_only(std::string& why);
    Refusal looked_at(bool& making);
    bool took_opening(short type, Patience& patience);
    Refusal opened_for_writing(Patience& patience, bool making);

    const bool make_missing_;
    bool alone_ = false;  // holding the opening byte alone, not shared
};

Opening WritableRecord::refuse(const Failure& failed, const Patience& patience) const {
    if (failed.cause != Cause::kLocked) return refuse(Opening::Refused::kUnusable, failed.words);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience.limit()).count();
    return refuse(Opening::Refused::kLocked,
                  "база занята другими программами дольше " + std::to_string(seconds) + " секунд");
}

// Looked at through a connection that cannot write, so that a file that is not ours is
// left as it was.
std::optional<Identity> WritableRecord::identify_read_only(std::string& why) {
    const Database db = open_database(path_, SQLITE_OPEN_READONLY, &patience_, why);
    if (!db) return std::nullopt;
    Unread unread;
    const std::optional<Identity> identity = identify(db.get(), unread);
    if (!identity) why = unread.failure.words;
    return identity;
}

// The file at the path, made if it is missing, and looked at: refused if it is not a
// record of ours that this program can use; `making` if nothing is made in it yet.
Refusal WritableRecord::looked_at(bool& making) {
    std::string why;
    if (make_missing_ && !make_folders(folder_of(path_)))
        return refuse(Opening::Refused::kUnusable, "нельзя создать папку " + folder_of(path_));
    const std::optional<struct stat> file = file_at(path_, make_missing_, why);
    if (!file) return refuse(Opening::Refused::kUnusable, why);
    id_ = {file->st_dev, file->st_ino};
    const std::optional<Identity> identity = file->st_size == 0 ? Identity{Kind::kOurs, 0} : identify_read_only(why);
    if (!identity) return refuse(Opening::Refused::kUnusable, why);
    if (!refused_for(*identity).empty()) return refuse(Opening::Refused::kUnusable, refused_for(*identity));
    making = identity->version == 0;
    return std::nullopt;
}

// Takes the lock file's opening byte, waiting for it while `patience` lasts.
bool WritableRecord::took_opening(short type, Patience& patience) {
    while (!lock_.try_lock(LockFile::kOpening, type))
        if (!patience.wait_a_moment()) return false;
    return true;
}

// The record opened to be written, in WAL mode. Programs open a record side by side;
// one that makes it, or finds the lock file's note of its files out of date (another
// record's journal files beside it, or no note yet), does so alone, and writes the note.
Refusal WritableRecord::opened_for_writing(Patience& patience, bool making) {
    if (!lock_.open(path_)) return refuse(Opening::Refused::kUnusable, "нельзя создать файл блокировки " + path_ + kLockSuffix);
    if (!took_opening(F_RDLCK, patience)) return refuse(failure(Cause::kLocked), patience);
    alone_ = making || !(lock_.known() == files_of(path_));
    if (alone_) {
        // Let go first: two programs that both held it to share could never have it alone.
        lock_.unlock(LockFile::kOpening);
        if (!took_opening(F_WRLCK, patience)) return refuse(failure(Cause::kLocked), patience);
        remove_stale_journals(path_, lock_.known());
    }
    std::string why;
    db_ = open_database(path_, SQLITE_OPEN_READWRITE, &patience_, why);
    if (!db_) return refuse(Opening::Refused::kUnusable, why);
    sqlite3* db = db_.get();
    int status = SQLITE_OK;
    // A change of mode meets another program's lock without waiting for it, and may
    // decline without an error while another program reads.
    while (journal_mode(db, "PRAGMA journal_mode", status) != "wal" &&
           journal_mode(db, "PRAGMA journal_mode = WAL", status) != "wal") {
        if (status != SQLITE_ROW && status != SQLITE_BUSY && status != SQLITE_LOCKED)
            return refuse(failure_of(db, errno), patience);
        if (!patience.wait_a_moment()) return refuse(failure(Cause::kLocked), patience);
    }
    return std::nullopt;
}

Refusal WritableRecord::opened(Patience& patience) {
    bool making = false;
    if (Refusal refused = looked_at(making)) return refused;
    return opened_for_writing(patience, making);
}

Refusal WritableRecord::began_up_to_date(Patience& patience) {
    sqlite3* db = db_.get();
    if (!execute(db, "BEGIN IMMEDIATE")) return refuse(failure_of(db, errno), patience);
    Unread unread;
    const std::optional<Identity> identity = identify(db, unread);
    if (!identity) return rolled_back(refuse(unread.failure, patience));
    if (!refused_for(*identity).empty()) return rolled_back(refuse(Opening::Refused::kUnusable, refused_for(*identity)));
    if (identity->version < schema::kVersion && !bring_up_to_date(db, identity->version))
        return rolled_back(refuse(failure_of(db, errno), patience));
    return std::nullopt;
}

Opening WritableRecord::rolled_back(Opening refused) {
    execute(db_.get(), "ROLLBACK");
    return refused;
}

void WritableRecord::let_others_open() {
    if (alone_) lock_.remember(files_of(path_));
    lock_.unlock(LockFile::kOpening);
}

// ---- The test's record ---------------------------------------------------------

class SqliteRecorder final : public Recorder, private WritableRecord {
public:
    SqliteRecorder(std::string path, std::string candidate, std::string material, std::optional<int> allowed)
        : WritableRecord(std::move(path)), candidate_(std::move(candidate)), material_(std::move(material)),
          allowed_(allowed) {}

    // Opens the record for the test. Nothing changes in a record that is refused.
    Opening open(Patience& patience);

    void carry_on(std::int64_t attempt) override { attempt_ = attempt; }
    std::optional<Failure> commit(std::span<const Fact> facts, Patience& patience) override;
    bool still_named() const override { return id_of(path_) == id_; }
    Opening open_afresh(Patience& patience) override;

private:
    Refusal taken(Patience& patience, std::optional<Found>& open);
    bool candidate_number(std::int64_t& number);
    std::optional<Found> open_attempt();
    Refusal held_to_the_policy(Patience& patience);
    bool apply(const Fact& fact);

    const std::string candidate_, material_;
    const std::optional<int> allowed_;  // the attempts the test allows, before allowances
    std::int64_t attempt_ = 0;          // the attempt's row, once written
};

// The candidate's row, made on first sight: its number is the byte the candidate's
// programs lock in the lock file.
bool SqliteRecorder::candidate_number(std::int64_t& number) {
    Statement insert(db_.get(), "INSERT INTO candidates (name) VALUES (?) ON CONFLICT (name) DO NOTHING");
    if (!insert.bind(candidate_).run()) return false;
    Statement find(db_.get(), "SELECT id FROM candidates WHERE name = ?");
    find.bind(candidate_);
    if (find.step() != SQLITE_ROW) return false;
    number = find.integer(0);
    return true;
}

std::optional<Found> SqliteRecorder::open_attempt() {
    Statement find(db_.get(), "SELECT id, started FROM attempts WHERE candidate = ? AND material = ? AND ended IS NULL "
                              "ORDER BY started DESC, id DESC LIMIT 1");
    find.bind(candidate_).bind(material_);
    if (find.step() != SQLITE_ROW) return std::nullopt;
    const std::int64_t row = find.integer(0);
    return Found{row, {find.integer(1), answers_of(db_.get(), row)}};
}

// Whether the candidate may begin an attempt: counted under the candidate's lock, so
// that no program of theirs begins one meanwhile.
Refusal SqliteRecorder::held_to_the_policy(Patience& patience) {
    if (!allowed_) return std::nullopt;
    Statement count(db_.get(), statement::kAttemptsPolicy);
    count.bind(candidate_).bind(name_of(Grant::kAttempts));
    if (count.step() != SQLITE_ROW) return refuse(failure_of(db_.get(), errno), patience);
    std::optional<std::string> used_up = attempts_refused(path_, candidate_, *allowed_, count.integer(0), count.integer(1));
    if (!used_up) return std::nullopt;
    Opening refused;
    refused.refused = Opening::Refused::kUsedUp;
    refused.error = std::move(*used_up);
    return refused;
}

// The one write of an opening: the record made or brought up to date if need be, the
// candidate's number, the candidate's lock, and the attempt left open. It holds nothing
// the candidate did, so it is not flushed to the disk on its own (WAL mode keeps the
// record whole all the same); the first answer's commit flushes it with the answer.
Refusal SqliteRecorder::taken(Patience& patience, std::optional<Found>& open) {
    sqlite3* db = db_.get();
    execute(db, "PRAGMA synchronous = NORMAL");
    if (Refusal refused = began_up_to_date(patience)) return refused;
    std::int64_t number = 0;
    if (!candidate_number(number)) return rolled_back(refuse(failure_of(db, errno), patience));
    if (!lock_.try_lock(number, F_WRLCK)) {
        Opening held;
        held.refused = Opening::Refused::kHeld;
        held.error = "кандидат " + candidate_ + " уже проходит тест в другой программе (запись " + path_ + ")";
        return rolled_back(std::move(held));
    }
    open = open_attempt();
    if (!open)
        if (Refusal refused = held_to_the_policy(patience)) return rolled_back(std::move(*refused));
    if (!execute(db, "COMMIT")) return rolled_back(refuse(failure_of(db, errno), patience));
    execute(db, "PRAGMA synchronous = FULL");
    return std::nullopt;
}

Opening SqliteRecorder::open(Patience& patience) {
    patience_ = &patience;
    Opening opening;
    if (Refusal refused = opened(patience)) return std::move(*refused);
    if (Refusal refused = taken(patience, opening.open)) return std::move(*refused);
    let_others_open();
    patience_ = nullptr;
    return opening;
}

// The record at `path` opened for the test, if it can be.
Opening opening_of(const std::string& path, const std::string& candidate, const std::string& material,
                   std::optional<int> allowed, Patience& patience) {
    auto recorder = std::make_unique<SqliteRecorder>(path, candidate, material, allowed);
    Opening opening = recorder->open(patience);
    if (opening.refused == Opening::Refused::kNot) opening.recorder = std::move(recorder);
    return opening;
}

// The attempt under way goes on in the record found at the path: it began where the
// policy let it, so the policy is not asked again.
Opening SqliteRecorder::open_afresh(Patience& patience) {
    db_.reset();
    lock_.release();
    return opening_of(path_, candidate_, material_, std::nullopt, patience);
}

bool SqliteRecorder::apply(const Fact& fact) {
    sqlite3* db = db_.get();
    if (const auto* began = std::get_if<Began>(&fact)) {
        const bool inserted = Statement(db, "INSERT INTO attempts (candidate, material, started) VALUES (?, ?, ?)")
                                  .bind(candidate_)
                                  .bind(material_)
                                  .bind(began->started)
                                  .run();
        if (inserted) attempt_ = sqlite3_last_insert_rowid(db);
        return inserted;
    }
    if (const auto* answer = std::get_if<Answer>(&fact)) {
        return Statement(db, "INSERT INTO answers (attempt, question, letter, correct, seconds) VALUES (?, ?, ?, ?, ?) "
                             "ON CONFLICT (attempt, question) DO UPDATE SET letter = excluded.letter, "
                             "correct = excluded.correct, seconds = excluded.seconds")
            .bind(attempt_)
            .bind(answer->question)
            .bind(std::string(1, answer->letter))
            .bind(answer->right ? 1 : 0)
            .bind(answer->seconds)
            .run();
    }
    if (const auto* left = std::get_if<Left>(&fact)) {
        return Statement(db, "UPDATE attempts SET ended = ?, ending = ? WHERE id = ?")
            .bind(left->at)
            .bind(std::string(names_of(Ending::kLeft).name))
            .bind(attempt_)
            .run();
    }
    const Ended& ended = std::get<Ended>(fact);
    return Statement(db, "UPDATE attempts SET ended = ?, ending = ?, correct = ?, wrong = ?, score = ?, grade = ? "
                         "WHERE id = ?")
        .bind(ended.at)
        .bind(std::string(names_of(ended.ending).name))
        .bind(ended.right)
        .bind(ended.wrong)
        .bind(ended.score)
        .bind(ended.grade)
        .bind(attempt_)
        .run();
}

std::optional<Failure> SqliteRecorder::commit(std::span<const Fact> facts, Patience& patience) {
    sqlite3* db = db_.get();
    patience_ = &patience;
    const std::int64_t attempt_before = attempt_;
    bool written = execute(db, "BEGIN IMMEDIATE");
    for (const Fact& fact : facts) written = written && apply(fact);
    written = written && execute(db, "COMMIT");
    std::optional<Failure> failed;
    if (!written) {
        // The cause is read first: a rollback has errors of its own, and SQLite has
        // already rolled back after some (a full disk, say).
        failed = failure_of(db, errno);
        if (!sqlite3_get_autocommit(db)) execute(db, "ROLLBACK");
        attempt_ = attempt_before;
    }
    patience_ = nullptr;
    return failed;
}

// ---- The examiner's writes ------------------------------------------------------

// A record opened for one change of the examiner's (a grant, an amendment), made in a
// durable transaction of its own.
class ExaminersWrite final : private WritableRecord {
public:
    // `make_missing` as a WritableRecord's.
    explicit ExaminersWrite(std::string path, bool make_missing = true)
        : WritableRecord(std::move(path), make_missing) {}
    // What a change does inside the transaction: false for a statement that failed;
    // `declined` set to write nothing without a failure.
    using Change = std::function<bool(sqlite3* db, bool& declined)>;
    // Runs `change` in a write transaction, on the record brought up to date in it, and
    // commits what it wrote. Empty once that is done, or `change` declined; the
    // refusal's line if the record could not be used, with nothing written.
    std::string write(Patience& patience, const Change& change);
};

std::string ExaminersWrite::write(Patience& patience, const Change& change) {
    patience_ = &patience;
    Refusal refused = opened(patience);
    if (!refused) refused = began_up_to_date(patience);
    bool declined = false;
    if (!refused && !(change(db_.get(), declined) && execute(db_.get(), declined ? "ROLLBACK" : "COMMIT")))
        refused = rolled_back(refuse(failure_of(db_.get(), errno), patience));
    if (refused) return refused->error;
    let_others_open();
    return {};
}

bool inserted(sqlite3* db, const Allowance& allowance) {
    return Statement(db, statement::kGrant)
        .bind(allowance.candidate)
        .bind(name_of(allowance.grant))
        .bind(allowance.amount)
        .bind(name_of(allowance.scope))
        .bind(allowance.by)
        .bind(allowance.at)
        .bind(allowance.reason)
        .run();
}

std::optional<std::int64_t> present(std::int64_t id) { return id != 0 ? std::optional<std::int64_t>(id) : std::nullopt; }

bool inserted(sqlite3* db, const Amendment& amendment) {
    const std::optional<std::string> letter =
        amendment.letter != 0 ? std::optional<std::string>(std::string(1, amendment.letter)) : std::nullopt;
    return Statement(db, statement::kAmend)
        .bind(amendment.material)
        .bind(amendment.question)
        .bind(std::string(name_of(amendment.change)))
        .bind(letter)
        .bind(present(amendment.undoes))
        .bind(amendment.by)
        .bind(amendment.at)
        .bind(amendment.reason)
        .run();
}

// The value of `names` that the record names `name`; the first where none is.
template <typename Named, std::size_t count>
Named named(const std::array<Named, count>& names, const std::string& name) {
    const auto found = std::find_if(names.begin(), names.end(), [&](Named each) { return name == name_of(each); });
    return found == names.end() ? names.front() : *found;
}

// The amendments of question `question` of `material` (0: of every question); the
// status the reading ended with.
int amendments_of(sqlite3* db, const std::string& material, int question, std::vector<Amendment>& rows) {
    Statement select(db, statement::kAmendments);
    select.bind(material).bind(question);
    return each_row(select, [&rows](const Statement& found) {
        const std::string letter = found.text(4);
        rows.push_back({found.integer(0), found.text(1), static_cast<int>(found.integer(2)), named(kChanges, found.text(3)),
                        letter.empty() ? '\0' : letter[0], found.integer(5), found.text(6), found.integer(7),
                        found.text(8)});
    });
}

// ---- The examiner's record -------------------------------------------------------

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

// A copy of `db` in memory, brought up to the current version there: an older record
// is read in today's shape without being changed.
Database upgraded_copy(sqlite3* db, int version, std::string& why) {
    Database copy = open_database(":memory:", SQLITE_OPEN_READWRITE, nullptr, why);
    if (!copy) return nullptr;
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", db, "main");
    const bool copied = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    sqlite3_backup_finish(backup);
    if (!copied || !bring_up_to_date(copy.get(), version)) {
        why = failure_of(copied ? copy.get() : db, errno).words;
        return nullptr;
    }
    return copy;
}

class SqliteReader final : public Reader {
public:
    SqliteReader(std::string path, Database db) : path_(std::move(path)), db_(std::move(db)) {}

    bool attempts(std::vector<AttemptRow>& rows, std::string& error) override;
    bool answers(std::vector<AnswerRow>& rows, std::string& error) override;
    bool sittings(const std::string& material, std::vector<Sitting>& rows, int& elsewhere, std::string& error) override;
    bool allowances(std::vector<Allowance>& rows, std::string& error) override;
    bool amendments(const std::string& material, std::vector<Amendment>& rows, std::string& error) override;

private:
    // Reads with `read`, which returns the status its last statement ended with
    // (SQLITE_DONE when all went well). A record with nothing made yet has no rows.
    bool read(std::string& error, const std::function<int(sqlite3*)>& read) {
        if (!db_ || read(db_.get()) == SQLITE_DONE) return true;
        error = refusal(path_, failure_of(db_.get(), errno).words);
        return false;
    }

    std::string path_;
    Database db_;  // none for an empty record
};

bool SqliteReader::attempts(std::vector<AttemptRow>& rows, std::string& error) {
    return read(error, [&rows](sqlite3* db) {
        Statement select(db,
                         "SELECT a.candidate, a.material, a.started, a.ended, a.ending, a.score, a.grade, "
                         "count(s.question), coalesce(sum(s.correct), 0), a.id "
                         "FROM attempts a LEFT JOIN answers s ON s.attempt = a.id "
                         "GROUP BY a.id ORDER BY a.started, a.id");
        return each_row(select, [&rows, db](const Statement& found) {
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
            row.answers = answers_of(db, found.integer(9));
            rows.push_back(std::move(row));
        });
    });
}

bool SqliteReader::answers(std::vector<AnswerRow>& rows, std::string& error) {
    return read(error, [&rows](sqlite3* db) {
        Statement select(db, "SELECT a.candidate, a.material, a.started, s.question, s.letter, s.correct, s.seconds "
                             "FROM answers s JOIN attempts a ON s.attempt = a.id ORDER BY a.started, a.id, s.question");
        return each_row(select, [&rows](const Statement& found) {
            rows.push_back({found.text(0), found.text(1), found.integer(2), answer_at(found, 3)});
        });
    });
}

bool SqliteReader::sittings(const std::string& material, std::vector<Sitting>& rows, int& elsewhere, std::string& error) {
    elsewhere = 0;
    return read(error, [&](sqlite3* db) {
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

bool SqliteReader::allowances(std::vector<Allowance>& rows, std::string& error) {
    return read(error, [&rows](sqlite3* db) {
        Statement select(db, statement::kAllowances);
        return each_row(select, [&rows](const Statement& found) {
            rows.push_back({found.text(0), named(kGrants, found.text(1)), static_cast<int>(found.integer(2)),
                            named(kScopes, found.text(3)), found.text(4), found.integer(5), found.text(6)});
        });
    });
}

bool SqliteReader::amendments(const std::string& material, std::vector<Amendment>& rows, std::string& error) {
    return read(error, [&](sqlite3* db) { return amendments_of(db, material, 0, rows); });
}

// Opens an existing record only to read it, and tells whose it is; empty with `why` if
// it cannot be read or is refused as the test refuses it.
std::optional<Identity> open_to_read(const std::string& name, Database& db, std::string& why) {
    if (!file_at(name, false, why)) return std::nullopt;
    db = open_database(name, SQLITE_OPEN_READONLY, nullptr, why);
    if (!db) return std::nullopt;
    Unread unread;
    std::optional<Identity> identity = identify(db.get(), unread);
    if (!identity && unread.code == SQLITE_READONLY) {
        // A copy where nothing may be written (a read-only stick, another's folder): read
        // as it stands, without the journal files a live record shares with its programs.
        db = open_database(immutable_uri(name), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr, why);
        if (!db) return std::nullopt;
        identity = identify(db.get(), unread);
    }
    why = identity ? refused_for(*identity) : unread.failure.words;
    return why.empty() ? identity : std::nullopt;
}

}  // namespace

Opening open_recorder(const std::string& name, const std::string& candidate, const std::string& material,
                      std::optional<int> allowed, Patience& patience) {
    return opening_of(name, candidate, material, allowed, patience);
}

std::string granted(const std::string& name, const Allowance& allowance, Patience& patience) {
    return ExaminersWrite(name).write(patience, [&allowance](sqlite3* db, bool&) { return inserted(db, allowance); });
}

// Checked and written under the record's write lock, so that of two examiners amending
// the same question at once, the second finds the first's amendment.
Amending amended(const std::string& name, const Amendment& amendment, std::int64_t over, Patience& patience,
                 Amendment& latest, std::string& error) {
    bool overtaken = false;
    error = ExaminersWrite(name, false).write(patience, [&](sqlite3* db, bool& declined) {
        std::vector<Amendment> before;
        if (amendments_of(db, amendment.material, amendment.question, before) != SQLITE_DONE) return false;
        overtaken = declined = (before.empty() ? 0 : before.back().id) != over;
        if (overtaken && !before.empty()) latest = before.back();
        return declined || inserted(db, amendment);
    });
    return !error.empty() ? Amending::kFailed : overtaken ? Amending::kOvertaken : Amending::kWritten;
}

std::unique_ptr<Reader> open_reader(const std::string& name, std::string& error) {
    std::string why;
    Database db;
    const std::optional<Identity> identity = open_to_read(name, db, why);
    if (identity && identity->version == 0) {
        db.reset();
    } else if (identity && identity->version < schema::kVersion) {
        db = upgraded_copy(db.get(), identity->version, why);
    }
    if (!why.empty()) {
        error = refusal(name, why);
        return nullptr;
    }
    return std::make_unique<SqliteReader>(name, std::move(db));
}

}  // namespace record::engine
