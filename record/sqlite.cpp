// The record in an SQLite database file, for every record's name that is not a
// server's URI. WAL mode, durable commits, and beside the database a lock file whose
// bytes the programs lock: byte 0 while a program opens the record (shared, or alone to
// make it), and each candidate's number for as long as a program runs for them. The
// lock file also notes which files the record and its journal were when last opened.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "engine.h"
#include "queries.h"
#include "record_files.h"
#include "schema.h"
#include "session.h"
#include "transacting.h"

namespace record::engine::sqlite {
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
    Statement& bind(const std::string& text) {
        sqlite3_bind_text(statement_.get(), ++bound_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW while rows come, SQLITE_DONE at the end, an error code otherwise.
    int step() { return statement_ ? sqlite3_step(statement_.get()) : SQLITE_ERROR; }
    bool run() { return step() == SQLITE_DONE; }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }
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

// The shared statements' view of a database: $1, $2, ... are named parameters to
// SQLite, bound by their names.
class SqliteSession final : public sql::Session {
public:
    explicit SqliteSession(sqlite3* db) : db_(db) {}
    // A session that closes the database when it ends.
    explicit SqliteSession(Database db) : owned_(std::move(db)), db_(owned_.get()) {}

    bool run_with(std::string_view sql, std::span<const sql::Value> values, sql::Rows* rows) override {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) return fail();
        const std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(raw);
        for (std::size_t i = 0; i < values.size(); ++i) bind(raw, "$" + std::to_string(i + 1), values[i]);
        int status;
        while ((status = sqlite3_step(raw)) == SQLITE_ROW)
            if (rows != nullptr) rows->push_back(row_of(raw));
        return status == SQLITE_DONE || fail();
    }
    const Failure& failed() const override { return failed_; }

private:
    static void bind(sqlite3_stmt* statement, const std::string& name, const sql::Value& value) {
        const int index = sqlite3_bind_parameter_index(statement, name.c_str());
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            sqlite3_bind_int64(statement, index, *number);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        }  // a parameter left unbound is NULL
    }
    static sql::Row row_of(sqlite3_stmt* statement) {
        sql::Row row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const auto* bytes = sqlite3_column_text(statement, column);
            if (bytes == nullptr) {
                row.columns.emplace_back();
            } else {
                row.columns.emplace_back(std::string(reinterpret_cast<const char*>(bytes),
                                                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
            }
        }
        return row;
    }
    bool fail() {
        failed_ = failure_of(db_, errno);
        return false;
    }

    Database owned_;
    sqlite3* db_;
    Failure failed_;
};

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

    // Which of the bytes `numbers` another program holds now, looked at without taking
    // any (a query opens no lock file, and one never made holds none).
    static bool held(const std::string& record_path, const std::vector<std::int64_t>& numbers,
                     std::set<std::int64_t>& held, Failure& why) {
        const int fd = ::open((record_path + kLockSuffix).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT) return true;
            why = failure(Cause::kOther, "нельзя открыть файл блокировки " + record_path + kLockSuffix);
            return false;
        }
        bool looked = true;
        for (const std::int64_t number : numbers) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = number;
            lock.l_len = 1;
            looked = looked && fcntl(fd, F_OFD_GETLK, &lock) == 0;
            if (looked && lock.l_type != F_UNLCK) held.insert(number);
        }
        close(fd);
        if (!looked) why = failure(Cause::kIo);
        return looked;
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

// Brings a record of ours to the current version and marks it as ours, inside the
// caller's transaction.
bool bring_up_to_date(sqlite3* db, int version) {
    bool done = version == 0 ? execute(db, schema::tables(schema::kSqlite)) : true;
    for (int from = version; done && from > 0 && from < schema::kVersion; ++from) done = execute(db, schema::step_up(from, schema::kSqlite));
    return done && execute(db, "PRAGMA user_version = " + std::to_string(schema::kVersion)) &&
           execute(db, "PRAGMA application_id = " + std::to_string(schema::kApplicationId));
}

// The journal mode that `sql` leaves; empty, with `status` its error, if it fails.
std::string journal_mode(sqlite3* db, const char* sql, int& status) {
    Statement mode(db, sql);
    status = mode.step();
    return status == SQLITE_ROW ? mode.text(0) : std::string{};
}

// ---- The test's record ---------------------------------------------------------

// A step of an opening: a refusal, or nothing when it went well.
using Refusal = std::optional<Opening>;

class SqliteRecorder final : public TransactingRecorder {
public:
    SqliteRecorder(std::string path, sql::Sitter sitter, std::optional<int> allowed)
        : TransactingRecorder(std::move(sitter)), path_(std::move(path)), allowed_(allowed) {}

    // Opens the record for the test. Nothing changes in a record that is refused, but
    // for the event of a refusal because another program runs for the candidate.
    Opening open(Patience& patience);

    void carry_on(std::int64_t attempt) override { attempt_ = attempt; }
    std::optional<Failure> commit(std::span<const Fact> facts, Patience& patience) override;
    bool still_named() const override { return id_of(path_) == id_; }
    Opening open_afresh(Patience& patience) override;
    std::optional<int> granted_minutes(Patience& patience) override;

private:
    Opening refuse(Opening::Refused how, const std::string& why) const {
        Opening opening;
        opening.refused = how;
        opening.error = refusal(shown(path_), why);
        return opening;
    }
    Opening refuse(const Failure& failed, const Patience& patience) const;
    std::optional<Identity> identify_read_only(std::string& why);
    Refusal looked_at(bool& making);
    bool took_opening(short type, Patience& patience);
    Refusal opened_for_writing(Patience& patience, bool making);
    Refusal taken(Patience& patience, std::optional<Found>& open);
    Refusal candidate_locked(std::optional<Found>& open, const Patience& patience);
    // The transaction holds the record's write lock from its start (BEGIN IMMEDIATE),
    // which keeps other programs' amendments out too.
    std::optional<Failure> in_transaction(Patience& patience,
                                          const std::function<bool(sql::Session&)>& write) override;

    std::string path_;
    std::optional<int> allowed_;  // the attempts the test allows, before allowances
    Database db_;
    std::unique_ptr<SqliteSession> session_;
    Patience* patience_ = nullptr;  // what the busy handler waits by
    LockFile lock_;
    bool alone_ = false;  // holding the opening byte alone, not shared
    FileId id_;
    std::int64_t attempt_ = 0;  // the attempt's row, once written
};

Opening SqliteRecorder::refuse(const Failure& failed, const Patience& patience) const {
    if (failed.cause != Cause::kLocked) return refuse(Opening::Refused::kUnusable, failed.words);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience.limit()).count();
    return refuse(Opening::Refused::kLocked,
                  "база занята другими программами дольше " + std::to_string(seconds) + " секунд");
}

// Looked at through a connection that cannot write, so that a file that is not ours is
// left as it was.
std::optional<Identity> SqliteRecorder::identify_read_only(std::string& why) {
    const Database db = open_database(path_, SQLITE_OPEN_READONLY, &patience_, why);
    if (!db) return std::nullopt;
    Unread unread;
    const std::optional<Identity> identity = identify(db.get(), unread);
    if (!identity) why = unread.failure.words;
    return identity;
}

// The file at the path, made if it is missing, and looked at: refused if it is not a
// record of ours that this program can use; `making` if nothing is made in it yet.
Refusal SqliteRecorder::looked_at(bool& making) {
    std::string why;
    if (!make_folders(folder_of(path_)))
        return refuse(Opening::Refused::kUnusable, "нельзя создать папку " + folder_of(path_));
    const std::optional<struct stat> file = file_at(path_, true, why);
    if (!file) return refuse(Opening::Refused::kUnusable, why);
    id_ = {file->st_dev, file->st_ino};
    const std::optional<Identity> identity = file->st_size == 0 ? Identity{Kind::kOurs, 0} : identify_read_only(why);
    if (!identity) return refuse(Opening::Refused::kUnusable, why);
    if (!refused_for(*identity).empty()) return refuse(Opening::Refused::kUnusable, refused_for(*identity));
    making = identity->version == 0;
    return std::nullopt;
}

// Takes the lock file's opening byte, waiting for it while `patience` lasts.
bool SqliteRecorder::took_opening(short type, Patience& patience) {
    while (!lock_.try_lock(LockFile::kOpening, type))
        if (!patience.wait_a_moment()) return false;
    return true;
}

// The record opened to be written, in WAL mode. Programs open a record side by side;
// one that makes it, or finds the lock file's note of its files out of date (another
// record's journal files beside it, or no note yet), does so alone, and writes the note.
Refusal SqliteRecorder::opened_for_writing(Patience& patience, bool making) {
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
    session_ = std::make_unique<SqliteSession>(db);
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

// The one write of an opening: the record made or brought up to date if need be, the
// candidate's number, the candidate's lock, and the attempt left open. It holds nothing
// the candidate did, so it is not flushed to the disk on its own (WAL mode keeps the
// record whole all the same); the first answer's commit flushes it with the answer.
Refusal SqliteRecorder::taken(Patience& patience, std::optional<Found>& open) {
    sqlite3* db = db_.get();
    execute(db, "PRAGMA synchronous = NORMAL");
    if (!execute(db, "BEGIN IMMEDIATE")) return refuse(failure_of(db, errno), patience);
    const auto rolled_back = [db](Opening refused) {
        execute(db, "ROLLBACK");
        return refused;
    };
    Unread unread;
    const std::optional<Identity> identity = identify(db, unread);
    if (!identity) return rolled_back(refuse(unread.failure, patience));
    if (!refused_for(*identity).empty()) return rolled_back(refuse(Opening::Refused::kUnusable, refused_for(*identity)));
    if (identity->version < schema::kVersion && !bring_up_to_date(db, identity->version))
        return rolled_back(refuse(failure_of(db, errno), patience));
    if (Refusal refused = candidate_locked(open, patience)) {
        // A second program of the candidate's is refused, and the refusal kept as an event.
        const bool kept = refused->refused == Opening::Refused::kHeld &&
                          sql::refusal_noted(*session_, sitter_, std::time(nullptr)) && execute(db, "COMMIT");
        if (kept) return refused;
        return rolled_back(std::move(*refused));
    }
    if (!execute(db, "COMMIT")) return rolled_back(refuse(failure_of(db, errno), patience));
    execute(db, "PRAGMA synchronous = FULL");
    return std::nullopt;
}

// The candidate's lock, and their open attempt; nothing for an import's opening.
Refusal SqliteRecorder::candidate_locked(std::optional<Found>& open, const Patience& patience) {
    const std::string& candidate = sitter_.candidate;
    if (candidate.empty()) return std::nullopt;
    std::int64_t number = 0;
    if (!sql::candidate_number(*session_, candidate, number)) return refuse(session_->failed(), patience);
    if (!lock_.try_lock(number, F_WRLCK)) {
        Opening held;
        held.refused = Opening::Refused::kHeld;
        held.error = held_elsewhere(candidate, path_);
        return held;
    }
    if (!sql::open_attempt(*session_, candidate, sitter_.material, open)) return refuse(session_->failed(), patience);
    return sql::held_to_the_policy(open, *session_, path_, sitter_, allowed_);
}

Opening SqliteRecorder::open(Patience& patience) {
    patience_ = &patience;
    Opening opening;
    bool making = false;
    if (Refusal refused = looked_at(making)) return std::move(*refused);
    if (Refusal refused = opened_for_writing(patience, making)) return std::move(*refused);
    if (Refusal refused = taken(patience, opening.open)) return std::move(*refused);
    if (alone_) lock_.remember(files_of(path_));
    lock_.unlock(LockFile::kOpening);
    patience_ = nullptr;
    return opening;
}

// The record at `path` opened for the test, if it can be.
Opening opening_of(const std::string& path, const sql::Sitter& sitter, std::optional<int> allowed, Patience& patience) {
    auto recorder = std::make_unique<SqliteRecorder>(path, sitter, allowed);
    Opening opening = recorder->open(patience);
    if (opening.refused == Opening::Refused::kNot) opening.recorder = std::move(recorder);
    return opening;
}

Opening SqliteRecorder::open_afresh(Patience& patience) {
    db_.reset();
    lock_.release();
    // The attempt under way goes on in the record found at the path: it began where the
    // policy let it, so the policy is not asked again.
    return opening_of(path_, sitter_, std::nullopt, patience);
}

// Runs `write` in one durable transaction; nothing of it is written if it fails.
std::optional<Failure> SqliteRecorder::in_transaction(Patience& patience,
                                                      const std::function<bool(sql::Session&)>& write) {
    sqlite3* db = db_.get();
    patience_ = &patience;
    const bool written = session_->run("BEGIN IMMEDIATE") && write(*session_) && session_->run("COMMIT");
    std::optional<Failure> failed;
    if (!written) {
        // The cause was read first: a rollback has errors of its own, and SQLite has
        // already rolled back after some (a full disk, say).
        failed = session_->failed();
        if (!sqlite3_get_autocommit(db)) execute(db, "ROLLBACK");
    }
    patience_ = nullptr;
    return failed;
}

std::optional<Failure> SqliteRecorder::commit(std::span<const Fact> facts, Patience& patience) {
    const std::int64_t attempt_before = attempt_;
    std::optional<Failure> failed = in_transaction(patience, [&](sql::Session& session) {
        return std::all_of(facts.begin(), facts.end(), [&](const Fact& fact) {
            return sql::apply(session, fact, sitter_, attempt_);
        });
    });
    if (failed) attempt_ = attempt_before;
    return failed;
}

// In WAL mode a read waits for no writer; with no Patience the busy handler gives up at
// once where it would have to wait (a journal being recovered).
std::optional<int> SqliteRecorder::granted_minutes(Patience&) {
    int minutes = 0;
    if (attempt_ == 0 || !sql::granted_minutes(*session_, attempt_, minutes)) return std::nullopt;
    return minutes;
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

Opening open_recorder(const std::string& path, const std::string& candidate, const std::string& material,
                      std::optional<int> allowed, const Seat& seat, Patience& patience) {
    return opening_of(path, {candidate, material, seat}, allowed, patience);
}

std::unique_ptr<Reader> open_reader(const std::string& path, std::string& error) {
    std::string why;
    Database db;
    const std::optional<Identity> identity = open_to_read(path, db, why);
    if (identity && identity->version == 0) {
        db.reset();
    } else if (identity && identity->version < schema::kVersion) {
        db = upgraded_copy(db.get(), identity->version, why);
    }
    if (!why.empty()) {
        error = refusal(path, why);
        return nullptr;
    }
    return std::make_unique<Reader>(path, db ? std::make_unique<SqliteSession>(std::move(db)) : nullptr,
                                    [path](const std::vector<std::int64_t>& numbers, std::set<std::int64_t>& held,
                                           Failure& looking_failed) {
                                        return LockFile::held(path, numbers, held, looking_failed);
                                    });
}

}  // namespace record::engine::sqlite
