#include "core/files/PrefsDB.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Settings.h"

namespace VR50 {

namespace {

constexpr const char* kDatabasePath = "user:prefsdb.dat";
constexpr const char* kLastKey = "lastkey";
// How long a statement waits for another program's lock on the file: a commit of another copy
// of the game ends well within it; a lock held longer sends this run to memory (see ToMemory).
constexpr int kBusyTimeoutMs = 500;
// Largest row the file gives: four times the largest document a value may hold (the saved map,
// read to the outside XML budget). The file may come from anyone, and a value is read whole:
// a row past this fails its read before any of it is loaded, and the value reads as absent.
constexpr int kMaxRowBytes = 16 << 20;

// What is read back from a damaged file into the fresh one: far more than the game ever keeps
// (a few profiles of a few hundred values, a saved map of a few kilobytes among them), so a
// damaged file of the game's own is read back whole, while one of any size costs a bounded copy.
// A file larger than the bytes is none the game wrote, and is read back the same way unchecked.
constexpr int kMaxSalvageRows = 50000;
constexpr sqlite3_int64 kMaxSalvageBytes = sqlite3_int64(32) << 20;

// Every connection to the player's file, or to a copy of it, reads no row past kMaxRowBytes.
void LimitRows(sqlite3* db) {
    if (db != nullptr) sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxRowBytes);
}

// The same data model as the views "metaglobals[key:S,value:B]" and
// "install[key:S,globals[_B[key:S,value:B]],users[user[_B[key:S,value:B]]]]": profiles keep
// their order in `position`, which is their row index.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS metaglobals(key TEXT PRIMARY KEY NOT NULL, value BLOB);"
    "CREATE TABLE IF NOT EXISTS install(id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL);"
    "CREATE TABLE IF NOT EXISTS globals(install INTEGER NOT NULL, key TEXT NOT NULL, value BLOB,"
    " PRIMARY KEY(install, key));"
    "CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, install INTEGER NOT NULL,"
    " position INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS users_order ON users(install, position);"
    "CREATE TABLE IF NOT EXISTS uservalues(user INTEGER NOT NULL, key TEXT NOT NULL, value BLOB,"
    " PRIMARY KEY(user, key));";

// One prepared statement, reset and cleared after each use.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) {
        if (db != nullptr && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            WriteLogLine(
                TypedFormat(str("TPrefsDB: cannot prepare %s: %s"), sql, sqlite3_errmsg(db)));
            stmt_ = nullptr;
        }
    }
    ~TStatement() { sqlite3_finalize(stmt_); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    TStatement& Bind(int index, sqlite3_int64 value) {
        if (stmt_) sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    TStatement& Bind(int index, const str& text) {
        if (stmt_)
            sqlite3_bind_text(stmt_, index, text.c_str(), text.ByteLength(), SQLITE_TRANSIENT);
        return *this;
    }
    TStatement& BindValue(int index, const sqlite3_value* value) {
        if (stmt_) sqlite3_bind_value(stmt_, index, value);
        return *this;
    }
    void Reset() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    TStatement& BindBlob(int index, const void* bytes, int length) {
        if (stmt_) sqlite3_bind_blob(stmt_, index, bytes, length, SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is available.
    bool Step() {
        if (!stmt_) return false;
        const int rc = sqlite3_step(stmt_);
        code_ = rc & 0xFF;
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) {
            WriteLogLine(TypedFormat(str("TPrefsDB: %s: %s"), sqlite3_sql(stmt_),
                                     sqlite3_errmsg(sqlite3_db_handle(stmt_))));
        }
        return false;
    }
    // Runs a statement that returns no rows; true when it succeeded.
    bool Run() {
        if (!stmt_) return false;
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            WriteLogLine(TypedFormat(str("TPrefsDB: %s: %s"), sqlite3_sql(stmt_),
                                     sqlite3_errmsg(sqlite3_db_handle(stmt_))));
            return false;
        }
        return true;
    }
    // The statement with its bound values written in as literals: what runs it again elsewhere.
    std::string Expanded() const {
        char* text = stmt_ ? sqlite3_expanded_sql(stmt_) : nullptr;
        const std::string expanded = text ? text : "";
        sqlite3_free(text);
        return expanded;
    }
    sqlite3_int64 Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string Blob(int column) const {
        const void* bytes = sqlite3_column_blob(stmt_, column);
        const int length = sqlite3_column_bytes(stmt_, column);
        return bytes ? std::string(static_cast<const char*>(bytes), size_t(length)) : std::string();
    }

    // Primary result code of the last Step.
    int Code() const { return code_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = SQLITE_OK;
};

}  // namespace

// The database connection and the installation's rows. The first write after a commit opens a
// write transaction that lasts until the next commit, so what was written since then is visible
// here and lost on a crash or a close without commit. Reads outside it hold no lock.
//
// The first write or commit the file refuses (a read-only file or folder, a full disk, another
// program's lock held past the time-out) ends saving for the run: the transaction is rolled
// back, so the file keeps its last commit whole, and the run goes on with a copy in memory of
// what it saw, its changes since the last commit included. The file is not written again.
class TPrefsStore {
public:
    TPrefsStore(bool autoCommit, TEncryption& cipher) : autoCommit_(autoCommit), cipher_(cipher) {}
    ~TPrefsStore() {
        if (db_ == nullptr) return;
        CommitNewFile();
        if (inTransaction_ && !(autoCommit_ && Exec("COMMIT"))) (void)Exec("ROLLBACK");
        sqlite3_close_v2(db_);
    }

    void SetPath(const str& path) { path_ = path; }

    bool Open(const str& path) {
        path_ = path;
        if (path.IsNotEmpty()) {
            std::error_code ec;
            const std::filesystem::path parent = std::filesystem::path(path.c_str()).parent_path();
            if (!parent.empty()) std::filesystem::create_directories(parent, ec);
            // A file larger than what is read back from a damaged one is none the game wrote:
            // checking it whole would hold the start for seconds. It goes aside unchecked, whole,
            // and the fresh file takes what is read back from it, as from a damaged one.
            struct stat info {};
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_size > kMaxSalvageBytes) {
                WriteLogLine(TypedFormat(str("TPrefsDB: %s is larger (%d MB) than any the game "
                                             "writes (%d MB); it is not opened"),
                                         path, int(info.st_size >> 20),
                                         int(kMaxSalvageBytes >> 20)));
                if (SetAside(path.c_str()) && OpenFile(path.c_str())) {
                    Salvage();
                    return true;
                }
                OpenInMemory();
                return db_ != nullptr;
            }
            // A file of no bytes never held a commit (the database writes its header with the
            // first one): a first start ended before it, and the file is as good as new. A
            // journal beside it holds nothing to roll back; the database discards it.
            if (OpenFile(path.c_str())) {
                if (IsHealthy()) {
                    // A file the disk or its rights let us read only: told at once.
                    if (sqlite3_db_readonly(db_, "main") == 1) {
                        WriteLogLine(TypedFormat(str("TPrefsDB: %s is read-only"), path));
                        ToMemory();
                    }
                    return true;
                }
                if (lastCode_ != SQLITE_BUSY) Close();
            }
            // A damaged file would keep every later run in memory: it goes aside, whole, and a
            // fresh database takes what can still be read from it.
            if (IsDamage(lastCode_) && SetAside(path.c_str()) && OpenFile(path.c_str())) {
                Salvage();
                return true;
            }
            if (lastCode_ == SQLITE_BUSY) {
                // Held by another program: what it holds is read without its lock.
                ToMemory();
                return true;
            }
        } else {
            WriteLogLine(TypedFormat(str("TPrefsDB: cannot resolve %s"), kDatabasePath));
        }
        OpenInMemory();
        return db_ != nullptr;
    }

    // The player's file stays untouched; this run keeps its values in memory only.
    void OpenInMemory() {
        WriteLogLine("TPrefsDB: using a database in memory; values will not be saved");
        unsavedPath_ = path_.IsNotEmpty() ? path_ : str(kDatabasePath);
        OpenMemory();
        (void)Exec(kSchema);
    }

    void OpenMemory() {
        if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }

    bool IsAutoCommit() const { return autoCommit_; }
    const str& DamagedCopy() const { return damagedCopy_; }
    const str& UnsavedPath() const { return unsavedPath_; }

    void Commit() {
        if (db_ == nullptr || !inTransaction_) return;
        if (Exec("COMMIT")) {
            inTransaction_ = false;
            pending_.clear();
        } else {
            ToMemory();
        }
    }
    // A new file's first transaction stays open until CommitNewFile: it takes what is written
    // before then with it.
    void CommitIfAuto() {
        if (autoCommit_ && !fresh_) Commit();
    }

    // Commits what the open of a new file began, whether commits are automatic or not: the
    // file then holds its tables and its installation like a file made before.
    void CommitNewFile() {
        if (!fresh_) return;
        fresh_ = false;
        Commit();
    }

    // Stored bytes of a "metaglobals" row; false when there is none.
    bool GetMeta(const char* key, std::string& value) {
        const auto s = Query("SELECT value FROM metaglobals WHERE key = ?1",
                             [&](TStatement& q) { q.Bind(1, str(key)); });
        if (!s) return false;
        value = s->Blob(0);
        return true;
    }
    void SetMeta(const char* key, const void* bytes, int length) {
        std::string stored;
        if (GetMeta(key, stored) && Same(stored, bytes, length)) return;
        TStatement s(db_, "INSERT OR REPLACE INTO metaglobals(key, value) VALUES(?1, ?2)");
        (void)Apply(s.Bind(1, str(key)).BindBlob(2, bytes, length));
    }

    // Finds or adds the installation's row, then loads its profile list.
    void SelectInstall(const str& installKey) {
        if (const auto s = Query("SELECT id FROM install WHERE key = ?1",
                                 [&](TStatement& q) { q.Bind(1, installKey); })) {
            installId_ = s->Int(0);
        }
        if (installId_ < 0) {
            TStatement s(db_, "INSERT INTO install(key) VALUES(?1)");
            if (Apply(s.Bind(1, installKey))) installId_ = sqlite3_last_insert_rowid(db_);
            CommitIfAuto();
        }
        const auto s = Query("SELECT id FROM users WHERE install = ?1 ORDER BY position, id",
                             [&](TStatement& q) { q.Bind(1, installId_); });
        if (!s) return;
        do {
            users_.push_back(s->Int(0));
        } while (s->Step());
    }

    // Whether the file reads back whole: a damaged index silently hides rows from the queries
    // that use it, so the full check runs once at open (a small file, checked in milliseconds).
    bool IsHealthy() {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check(20)", -1, &check, nullptr) !=
            SQLITE_OK) {
            lastCode_ = sqlite3_errcode(db_) & 0xFF;
            WriteLogLine(
                TypedFormat(str("TPrefsDB: cannot check the database: %s"), sqlite3_errmsg(db_)));
            return false;
        }
        bool ok = true;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(check)) == SQLITE_ROW) {
            const char* line = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            if (line != nullptr && std::strcmp(line, "ok") == 0) continue;
            WriteLogLine(TypedFormat(str("TPrefsDB: database damaged: %s"), line ? line : "?"));
            ok = false;
        }
        if ((rc & 0xFF) == SQLITE_BUSY) {
            // Another program holds the file: nothing says it is damaged.
            WriteLogLine(TypedFormat(str("TPrefsDB: %s: %s"), path_, sqlite3_errmsg(db_)));
            sqlite3_finalize(check);
            lastCode_ = SQLITE_BUSY;
            return false;
        }
        if (rc != SQLITE_DONE) {
            WriteLogLine(TypedFormat(str("TPrefsDB: database damaged: %s"), sqlite3_errmsg(db_)));
            ok = false;
        }
        sqlite3_finalize(check);
        if (!ok) lastCode_ = SQLITE_CORRUPT;
        return ok;
    }

    int NumUsers() const { return static_cast<int>(users_.size()); }

    // Plain value of a key in the globals (profile -1) or a profile's values; false when absent.
    bool Read(int profile, const str& key, str& value) {
        std::string bytes;
        if (!ReadStored(profile, key, bytes)) return false;
        value = Decipher(bytes);
        return true;
    }

    // Stored bytes of a key in the globals (profile -1) or a profile's values.
    bool ReadStored(int profile, const str& key, std::string& bytes) {
        if (profile >= NumUsers()) return false;
        const auto s =
            profile < 0
                ? Query("SELECT value FROM globals WHERE install = ?1 AND key = ?2",
                        [&](TStatement& q) { q.Bind(1, installId_).Bind(2, key); })
                : Query("SELECT value FROM uservalues WHERE user = ?1 AND key = ?2",
                        [&](TStatement& q) { q.Bind(1, users_[size_t(profile)]).Bind(2, key); });
        if (!s) return false;
        bytes = s->Blob(0);
        return true;
    }

    // A read on the connection of the moment, at its first row; null when there is none. A file
    // another program holds past the time-out sends the run to memory (see ToMemory), where the
    // read is made again: every later read would wait for the lock as long.
    std::unique_ptr<TStatement> Query(const char* sql,
                                      const std::function<void(TStatement&)>& bind) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto s = std::make_unique<TStatement>(db_, sql);
            bind(*s);
            if (s->Step()) return s;
            if (s->Code() != SQLITE_BUSY || unsavedPath_.IsNotEmpty()) break;
            s.reset();
            ToMemory();
        }
        return nullptr;
    }

    void Write(int profile, const str& key, const str& value) {
        const std::string bytes = Encipher(value);
        if (Stores(profile, key, bytes)) return;
        if (profile < 0) {
            TStatement s(db_,
                         "INSERT OR REPLACE INTO globals(install, key, value) VALUES(?1, ?2, ?3)");
            (void)Apply(
                s.Bind(1, installId_).Bind(2, key).BindBlob(3, bytes.data(), int(bytes.size())));
            return;
        }
        while (NumUsers() <= profile) {
            if (!AddUser()) return;  // reported; the value has no profile to go to
        }
        TStatement s(db_, "INSERT OR REPLACE INTO uservalues(user, key, value) VALUES(?1, ?2, ?3)");
        (void)Apply(s.Bind(1, users_[size_t(profile)])
                        .Bind(2, key)
                        .BindBlob(3, bytes.data(), int(bytes.size())));
    }

    void DeleteUser(int profile) {
        const sqlite3_int64 id = users_[size_t(profile)];
        {
            TStatement values(db_, "DELETE FROM uservalues WHERE user = ?1");
            if (!Apply(values.Bind(1, id))) return;
        }
        {
            TStatement row(db_, "DELETE FROM users WHERE id = ?1");
            if (!Apply(row.Bind(1, id))) return;
        }
        users_.erase(users_.begin() + profile);
        TStatement later(db_,
                         "UPDATE users SET position = position - 1 WHERE install = ?1 AND "
                         "position > ?2");
        (void)Apply(later.Bind(1, installId_).Bind(2, profile));
    }

private:
    static bool IsDamage(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

    static bool Same(const std::string& stored, const void* bytes, int length) {
        return stored.size() == std::size_t(length) &&
               (length == 0 || std::memcmp(stored.data(), bytes, std::size_t(length)) == 0);
    }

    // Whether the row of the key holds these bytes already. Writing them again changes nothing
    // in the file, but opens a write transaction whose commit waits for the disk several times
    // (every start stores its install key and current profile; a start that changed nothing
    // else paid five syncs at its exit for them).
    bool Stores(int profile, const str& key, const std::string& bytes) {
        std::string stored;
        return ReadStored(profile, key, stored) && Same(stored, bytes.data(), int(bytes.size()));
    }

    void Close() {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        inTransaction_ = false;
        fresh_ = false;
    }

    // Renames the damaged file (and a journal beside it) to the first free
    // "<name>.damaged", "<name>.damaged2", ...; never deletes anything.
    // A file behind a link is moved beside the file the link names (where SQLite keeps its
    // journal too), so the link stays and the fresh file is made where it points.
    bool SetAside(const std::string& file) {
        char target[kWriterPathBytes];
        char aside[kWriterPathBytes];
        if (!ResolveWriteTarget(file.c_str(), target, sizeof target) ||
            !MoveFileAside(file.c_str(), ".damaged", "-journal", aside, sizeof aside)) {
            WriteLogLine(TypedFormat(str("TPrefsDB: cannot set the damaged database %s aside: %s"),
                                     file.c_str(), std::strerror(errno)));
            return false;
        }
        // The journal lies beside the file SQLite opened: the link's target, or, for an SQLite
        // that does not follow links, beside the link.
        for (const std::string& journal : {std::string(target) + "-journal", file + "-journal"}) {
            struct stat info {};
            if (::lstat(journal.c_str(), &info) == 0) {
                (void)MoveFileTo(journal.c_str(), (std::string(aside) + "-journal").c_str());
                break;
            }
        }
        damagedCopy_ = str(aside);
        WriteLogLine(TypedFormat(
            str("TPrefsDB: the database was damaged; kept as %s, starting a fresh one"), aside));
        return true;
    }

    // Copies the rows the damaged copy still gives, table by table in storage order, each up to
    // the first row it cannot read, into the fresh file in one transaction. Rows are streamed
    // from one connection to the other, none held beyond its copy, and the copy stops at
    // kMaxSalvageRows rows or kMaxSalvageBytes bytes of values: a file of any size is recovered in
    // bounded time, memory and disk. What is past the bound stays in the copy set aside. A read
    // error on the damaged copy's connection ends its table there and leaves the fresh file's
    // transaction alone; a write the fresh file refuses rolls back every row copied.
    void Salvage() {
        static const struct {
            const char* table;
            int columns;
        } kTables[] = {
            {"metaglobals", 2}, {"install", 2}, {"globals", 3}, {"users", 3}, {"uservalues", 3}};

        // The fresh file's tables first: a failed copy below rolls back the rows only.
        CommitNewFile();
        sqlite3* damaged = nullptr;
        if (sqlite3_open_v2(damagedCopy_.c_str(), &damaged, SQLITE_OPEN_READONLY, nullptr) !=
                SQLITE_OK ||
            !Exec("BEGIN")) {
            sqlite3_close(damaged);
            WriteLogLine("TPrefsDB: 0 rows read back from the damaged database");
            return;
        }
        LimitRows(damaged);
        int kept = 0;
        sqlite3_int64 bytes = 0;
        bool bounded = false;  // the copy stopped at its bound, not at the end of what reads
        bool written = true;
        for (std::size_t t = 0; t < std::size(kTables) && written && !bounded; ++t) {
            const int columns = kTables[t].columns;
            const std::string from = std::string("SELECT * FROM ") + kTables[t].table;
            std::string into =
                std::string("INSERT OR IGNORE INTO ") + kTables[t].table + " VALUES(?";
            for (int i = 1; i < columns; ++i) into += ",?";
            into += ")";
            sqlite3_stmt* read = nullptr;
            TStatement write(db_, into.c_str());
            if (write.Ok() &&
                sqlite3_prepare_v2(damaged, from.c_str(), -1, &read, nullptr) == SQLITE_OK &&
                sqlite3_column_count(read) == columns) {
                while (sqlite3_step(read) == SQLITE_ROW) {
                    sqlite3_int64 rowBytes = 0;
                    for (int i = 0; i < columns; ++i) rowBytes += sqlite3_column_bytes(read, i);
                    if (kept >= kMaxSalvageRows || bytes + rowBytes > kMaxSalvageBytes) {
                        bounded = true;
                        break;
                    }
                    for (int i = 0; i < columns; ++i)
                        write.BindValue(i + 1, sqlite3_column_value(read, i));
                    written = write.Run();
                    write.Reset();
                    if (!written) break;
                    ++kept;
                    bytes += rowBytes;
                }
            }
            sqlite3_finalize(read);
        }
        sqlite3_close(damaged);
        // Profiles lost with the damage leave gaps; positions are row indexes again.
        if (written) {
            (void)Exec(
                "UPDATE users SET position = (SELECT COUNT(*) FROM users AS u WHERE u.install = "
                "users.install AND (u.position < users.position OR (u.position = users.position "
                "AND u.id < users.id)))");
        }
        if (!written || !Exec("COMMIT")) {
            (void)Exec("ROLLBACK");
            kept = 0;
        }
        WriteLogLine(
            TypedFormat(str("TPrefsDB: %d rows read back from the damaged database"), kept));
        if (bounded) {
            WriteLogLine(TypedFormat(str("TPrefsDB: the rows past %d rows or %d bytes are not "
                                         "read back; they stay in %s"),
                                     kMaxSalvageRows, int(kMaxSalvageBytes), damagedCopy_));
        }
    }

    bool OpenFile(const char* file) {
        lastCode_ = SQLITE_OK;
        if (sqlite3_open_v2(file, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            lastCode_ = db_ ? sqlite3_errcode(db_) & 0xFF : SQLITE_NOMEM;
            WriteLogLine(TypedFormat(str("TPrefsDB: cannot open %s: %s"), file,
                                     db_ ? sqlite3_errmsg(db_) : "out of memory"));
            sqlite3_close(db_);
            db_ = nullptr;
            return false;
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        LimitRows(db_);
        // The journal is kept between commits (its header cleared) instead of deleted: deleting
        // it costs a directory update and, on file systems that discard freed blocks at once, a
        // wait for the disk at every commit. Equally safe against a crash.
        // A file another program holds has cost its wait once: nothing more is tried on it.
        if (!Exec("PRAGMA journal_mode=PERSIST") && lastCode_ == SQLITE_BUSY) {
            Close();
            return false;
        }
        // A new file's tables, its installation row and its first values in one commit (see
        // CommitNewFile): each commit waits for the disk several times, and on a disk busy
        // with other programs' writes each of those waits can be long.
        if (!IsEmptyFile(fresh_)) {
            Close();
            return false;
        }
        const bool begun = Exec(fresh_ ? "BEGIN IMMEDIATE" : "BEGIN");
        if (!Exec(kSchema) || (begun && !fresh_ && !Exec("COMMIT"))) {
            if (begun) (void)Exec("ROLLBACK");
            sqlite3_close(db_);
            db_ = nullptr;
            fresh_ = false;
            return false;
        }
        inTransaction_ = fresh_ && begun;
        return true;
    }

    // False only for a file another program holds (logged). A file that cannot be read
    // otherwise says nothing here: the schema's statement reports it.
    bool IsEmptyFile(bool& empty) {
        sqlite3_stmt* count = nullptr;
        empty = false;
        int rc = sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM sqlite_master", -1, &count, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(count);
        if (rc == SQLITE_ROW) empty = sqlite3_column_int64(count, 0) == 0;
        sqlite3_finalize(count);
        if ((rc & 0xFF) != SQLITE_BUSY) return true;
        lastCode_ = SQLITE_BUSY;
        WriteLogLine(TypedFormat(str("TPrefsDB: %s: %s"), path_, sqlite3_errstr(rc)));
        return false;
    }

    bool BeginWrite() {
        if (inTransaction_) return true;
        // IMMEDIATE takes the write lock now rather than failing to upgrade a read later.
        if (!Exec("BEGIN IMMEDIATE")) return false;
        inTransaction_ = true;
        return true;
    }

    // Runs one change, prepared on the connection of the moment: on the file inside its write
    // transaction, remembered until the commit; once the file refuses, in memory.
    bool Apply(TStatement& change) {
        if (db_ == nullptr) return false;
        if (unsavedPath_.IsNotEmpty()) return change.Run();
        if (BeginWrite() && change.Run()) {
            pending_.push_back(change.Expanded());
            return true;
        }
        const std::string again = change.Expanded();
        ToMemory();
        return !again.empty() && Exec(again.c_str());
    }

    // Ends saving for the run (see the class): the file's transaction is rolled back, its last
    // commit copied into memory and the changes made since replayed there, in order (new rows
    // get the same ids). A file locked by another program is read without its lock.
    void ToMemory() {
        sqlite3* file = db_;
        db_ = nullptr;
        if (file != nullptr) {
            WriteLogLine(TypedFormat(str("TPrefsDB: %s refuses writes (%s); the values of this "
                                         "run are kept in memory only"),
                                     path_, sqlite3_errmsg(file)));
            // Another wait for a lock that just ran out its time would only hold the game up.
            sqlite3_busy_timeout(file, 0);
            if (!sqlite3_get_autocommit(file)) {
                (void)sqlite3_exec(file, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        inTransaction_ = false;
        fresh_ = false;
        WriteLogLine("TPrefsDB: using a database in memory; values will not be saved");
        unsavedPath_ = path_.IsNotEmpty() ? path_ : str(kDatabasePath);
        OpenMemory();
        if (db_ == nullptr) {
            sqlite3_close_v2(file);
            return;
        }
        bool copied = file != nullptr && CopyInto(file);
        sqlite3_close_v2(file);
        if (!copied && path_.IsNotEmpty()) {
            sqlite3* unlocked = nullptr;
            if (sqlite3_open_v2(path_.c_str(), &unlocked, SQLITE_OPEN_READONLY, "unix-none") ==
                SQLITE_OK) {
                LimitRows(unlocked);
                copied = CopyInto(unlocked);
            }
            sqlite3_close(unlocked);
        }
        if (!copied) {
            // Nothing readable: the run goes on from empty tables.
            sqlite3_close(db_);
            db_ = nullptr;
            OpenMemory();
        }
        (void)Exec(kSchema);
        for (const std::string& change : pending_) (void)Exec(change.c_str());
        pending_.clear();
    }

    // Copies the source's committed state over the memory database; false when it cannot be
    // read whole.
    bool CopyInto(sqlite3* source) {
        sqlite3_backup* copy = sqlite3_backup_init(db_, "main", source, "main");
        if (copy == nullptr) return false;
        const int rc = sqlite3_backup_step(copy, -1);
        sqlite3_backup_finish(copy);
        if (rc != SQLITE_DONE) return false;
        sqlite3_stmt* check = nullptr;
        bool ok =
            sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW &&
            std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
        sqlite3_finalize(check);
        return ok;
    }

    bool Exec(const char* sql) {
        if (db_ == nullptr) return false;
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            lastCode_ = sqlite3_errcode(db_) & 0xFF;
            WriteLogLine(TypedFormat(str("TPrefsDB: %s: %s"), sql, message ? message : "?"));
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    bool AddUser() {
        TStatement s(db_, "INSERT INTO users(install, position) VALUES(?1, ?2)");
        if (!Apply(s.Bind(1, installId_).Bind(2, NumUsers()))) return false;
        users_.push_back(sqlite3_last_insert_rowid(db_));
        return true;
    }

    std::string Encipher(const str& value) {
        const int length = value.ByteLength();
        std::string out(size_t(length) + 8, '\0');
        if (cipher_.Encrypt(value.c_str(), length, &out[0], int(out.size()), false) != 0) {
            return std::string();
        }
        out.resize(size_t(cipher_.GetLastLength()));
        return out;
    }

    str Decipher(const std::string& bytes) {
        if (bytes.empty()) return str();
        const int needed = cipher_.Decrypt(bytes.data(), int(bytes.size()), nullptr, 0, false);
        if (needed <= 0) return str();
        std::string plain(size_t(needed), '\0');
        if (cipher_.Decrypt(bytes.data(), int(bytes.size()), &plain[0], needed, false) != 0) {
            return str();
        }
        plain.resize(size_t(cipher_.GetLastLength()));
        // The text ends at the first zero byte.
        return str(plain.c_str());
    }

    bool autoCommit_;
    TEncryption& cipher_;
    sqlite3* db_ = nullptr;
    bool inTransaction_ = false;
    bool fresh_ = false;  // a new file whose first transaction is still open
    sqlite3_int64 installId_ = -1;
    std::vector<sqlite3_int64> users_;  // profile rows in row order
    std::vector<std::string> pending_;  // the file's changes since its last commit, as SQL
    str path_;                          // the file; empty when it could not be resolved
    int lastCode_ = SQLITE_OK;          // primary result code of the last failed open or Exec
    str damagedCopy_;                   // where a damaged file was set aside this run
    str unsavedPath_;                   // the file that could not be opened; empty when saving
};

namespace {

str MakeInstallKey(TEncryption& cipher, TPrefsStore& store) {
    if (FileExists("install.txt")) {
        std::string contents;
        TFile file;
        if (file.Open(str("install.txt"), 0)) {
            contents.assign(size_t(file.Length()), '\0');
            const int got = contents.empty() ? 0 : file.Read(&contents[0], int(contents.size()));
            contents.resize(size_t(got > 0 ? got : 0));
        }
        if (!contents.empty()) {
            str text(contents.data(), int(contents.size()));
            text.ToLower();
            return cipher.EncryptText(text);
        }
        std::string last;
        if (store.GetMeta(kLastKey, last)) return str(last.c_str());
        return str("unknown");
    }
    str text = GetSetting("installkey", "");
    text.ToLower();
    if (text.IsEmpty()) text = "unknown";
    return cipher.EncryptText(text);
}

}  // namespace

TPrefsDB::TPrefsDB(bool autoCommit, bool holdNewFile)
    : cipher_(GetSetting("encryptionkey", "")),
      store_(std::make_unique<TPrefsStore>(autoCommit, cipher_)),
      curUserKey_("curuser") {
    if (GetSetting("encryptionkey", "").IsEmpty()) {
        WriteLogLine("ERROR: No encryption key set before TPrefsDB construction!");
        // Without its key the file reads as nobody's: the installation's row, made from the
        // key, would not be found, and a new one would take the run's values enciphered with a
        // key no later run has. The file stays as it is; this run keeps its values in memory.
        store_->SetPath(ResolvePath(kDatabasePath, false));
        store_->OpenInMemory();
    } else {
        (void)store_->Open(ResolvePath(kDatabasePath, false));
    }
    const str installKey = MakeInstallKey(cipher_, *store_);
    store_->SetMeta(kLastKey, installKey.c_str(), installKey.ByteLength() + 1);
    store_->SelectInstall(installKey);
    if (!holdNewFile) store_->CommitNewFile();
}

TPrefsDB::~TPrefsDB() = default;

void TPrefsDB::CommitNewFile() {
    store_->CommitNewFile();
}

bool TPrefsDB::WasDamaged() const {
    return store_->DamagedCopy().IsNotEmpty();
}

const str& TPrefsDB::GetDamagedCopy() const {
    return store_->DamagedCopy();
}

const str& TPrefsDB::GetUnsavedPath() const {
    return store_->UnsavedPath();
}

str TPrefsDB::GetValue(const str& key, const str& defaultValue, int user) {
    if (user < kCurrentUser) return defaultValue;
    return ReadScoped(key, defaultValue, user);
}

str TPrefsDB::ReadScoped(const str& key, const str& defaultValue, int user) {
    const bool cacheable = !(key == curUserKey_);
    int profile = user;
    if (user == kCurrentUser) profile = GetCurrentUser();
    if (profile == kGlobal) {
        if (cacheable) {
            auto it = globalCache_.find(key);
            if (it != globalCache_.end() && it->second.IsNotEmpty()) return it->second;
        }
        str value;
        if (!store_->Read(kGlobal, key, value)) return defaultValue;
        if (cacheable) globalCache_[key] = value;
        return value;
    }
    const bool current = user == kCurrentUser || profile == GetCurrentUser();
    if (current && cacheable) {
        auto it = userCache_.find(key);
        if (it != userCache_.end() && it->second.IsNotEmpty()) return it->second;
    }
    str value;
    if (!store_->Read(profile, key, value)) return defaultValue;
    if (current && cacheable) userCache_[key] = value;
    return value;
}

int TPrefsDB::GetInt(const str& key, int defaultValue, int user) {
    return std::atoi(GetValue(key, TypedFormat(str("%d"), defaultValue), user).c_str());
}

void TPrefsDB::SetValue(const str& key, const str& value, int user, bool commit) {
    if (user < kCurrentUser) {
        WriteLogLine(TypedFormat(str("TPrefsDB::SetValue: invalid user %d for key %s"), user, key));
        return;
    }
    int profile = user;
    if (user == kCurrentUser) profile = GetCurrentUser();
    if (profile >= kMaxUsers) {
        WriteLogLine(TypedFormat(str("TPrefsDB::SetValue: invalid user %d for key %s"), user, key));
        return;
    }
    if (profile == kGlobal) {
        // "curuser" may have changed: read it again next time.
        currentUser_ = -2;
        globalCache_[key] = value;
        store_->Write(kGlobal, key, value);
    } else {
        const bool current = user == kCurrentUser || profile == GetCurrentUser();
        store_->Write(profile, key, value);
        if (current) userCache_[key] = value;
    }
    if (commit) store_->CommitIfAuto();
}

void TPrefsDB::SetInt(const str& key, int value, int user, bool commit) {
    SetValue(key, TypedFormat(str("%d"), value), user, commit);
}

void TPrefsDB::Commit() {
    store_->CommitIfAuto();
}

int TPrefsDB::GetCurrentUser() {
    if (currentUser_ == -2) {
        int index = GetInt(curUserKey_, -1, kGlobal);
        // Only -1 and profile indexes are meaningful; anything else stored means none.
        if (index < -1 || index >= kMaxUsers) index = -1;
        currentUser_ = index;
        userCache_.clear();
    }
    return currentUser_;
}

void TPrefsDB::SetCurrentUser(int index) {
    if (index < -1 || index >= kMaxUsers) index = -1;
    SetInt(curUserKey_, index, kGlobal, false);
    currentUser_ = index;
    userCache_.clear();
}

int TPrefsDB::GetNumUsers() const {
    return store_->NumUsers();
}

void TPrefsDB::DeleteUser(int index) {
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(store_->NumUsers())) return;
    store_->DeleteUser(index);
    store_->CommitIfAuto();
}

}  // namespace VR50
