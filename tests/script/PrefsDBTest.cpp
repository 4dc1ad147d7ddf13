#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "core/base/Encryption.h"
#include "core/files/File.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"

namespace VR50 {
namespace {

constexpr const char* kKey = "Qm9vdHNNaWxr";

class PrefsDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("prefs");
        ClearPathTable();
        SetSpecialFolders(dir_.c_str(), "", "");
        SetSetting("encryptionkey", kKey);
        SetSetting("installkey", "Alpha");
        AddMemoryFile("install.txt", nullptr, 0);
    }
    void TearDown() override { AddMemoryFile("install.txt", nullptr, 0); }

    std::string DbFile() const { return dir_ + "/prefsdb.dat"; }

    // Changes a stored global value of the installation "alpha" behind the database object's
    // back, as another program would.
    void WriteGlobalBehindTheBack(const char* key, const char* value) {
        TEncryption cipher(kKey);
        std::string out(std::string(value).size() + 8, '\0');
        ASSERT_EQ(
            cipher.Encrypt(value, int(std::string(value).size()), &out[0], int(out.size()), false),
            0);
        out.resize(size_t(cipher.GetLastLength()));
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(DbFile().c_str(), &raw), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw,
                                     "INSERT OR REPLACE INTO globals(install, key, value) "
                                     "SELECT id, ?2, ?3 FROM install WHERE key = ?1",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(stmt, 1, cipher.EncryptText("alpha").c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, key, -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(stmt, 3, out.data(), int(out.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(raw);
        sqlite3_finalize(stmt);
        sqlite3_close(raw);
    }

    // The stored "lastkey" bytes.
    std::string LastKey() const {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(DbFile().c_str(), &raw), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(raw, "SELECT value FROM metaglobals WHERE key = 'lastkey'", -1, &stmt,
                           nullptr);
        std::string value;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            value.assign(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                         size_t(sqlite3_column_bytes(stmt, 0)));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(raw);
        return value;
    }

    std::string dir_;
};

TEST_F(PrefsDBTest, ValuesSurviveReopenEnciphered) {
    {
        TPrefsDB db(true);
        db.SetValue("name", "secret-value-123", TPrefsDB::kGlobal, true);
        db.SetInt("level", 7, 0, false);  // committed by the destructor
        db.SetCurrentUser(0);
    }
    EXPECT_EQ(test::ReadFileText(DbFile()).find("secret-value-123"), std::string::npos)
        << "values are stored enciphered";
    TPrefsDB db(true);
    EXPECT_STREQ(db.GetValue("name", "", TPrefsDB::kGlobal).c_str(), "secret-value-123");
    EXPECT_EQ(db.GetCurrentUser(), 0);
    EXPECT_EQ(db.GetInt("level", 0, TPrefsDB::kCurrentUser), 7);
    EXPECT_EQ(db.GetNumUsers(), 1);
}

TEST_F(PrefsDBTest, NothingIsWrittenWithoutAutomaticCommit) {
    {
        TPrefsDB db(false);
        db.SetValue("name", "lost", TPrefsDB::kGlobal, true);
        EXPECT_STREQ(db.GetValue("name", "", TPrefsDB::kGlobal).c_str(), "lost")
            << "uncommitted values read back";
    }
    TPrefsDB db(true);
    EXPECT_STREQ(db.GetValue("name", "none", TPrefsDB::kGlobal).c_str(), "none");
}

// A new file is made in one commit, tables, installation row and its key together: every commit
// waits for the disk several times, which a first start would otherwise pay once per step. The
// database header's change counter (bytes 24-27, big-endian) counts the commits. A later open
// that changes nothing commits nothing.
TEST_F(PrefsDBTest, ANewFileIsMadeInOneCommit) {
    const auto commits = [this] {
        const std::string bytes = test::ReadFileText(DbFile());
        if (bytes.size() < 28) return -1;
        int count = 0;
        for (int i = 24; i < 28; ++i) count = count * 256 + static_cast<unsigned char>(bytes[i]);
        return count;
    };
    for (const bool autoCommit : {true, false}) {
        SCOPED_TRACE(autoCommit);
        std::filesystem::remove(DbFile());
        std::filesystem::remove(DbFile() + "-journal");
        {
            TPrefsDB db(autoCommit);
            EXPECT_EQ(commits(), 1);
            EXPECT_FALSE(LastKey().empty()) << "the key is in the file, not only in its journal";
        }
        TPrefsDB again(autoCommit);
        EXPECT_EQ(again.GetNumUsers(), 0);
        EXPECT_EQ(commits(), 1);
    }
}

// A new file held at the open (a first start that shows its window before it waits for the
// disk) is empty on the disk until CommitNewFile or the close, which commit it once with what was
// written meanwhile; automatic commits work as before from then on.
TEST_F(PrefsDBTest, ANewFileHeldAtTheOpenIsCommittedOnceLater) {
    const auto commits = [this] {
        const std::string bytes = test::ReadFileText(DbFile());
        if (bytes.size() < 28) return bytes.empty() ? 0 : -1;
        int count = 0;
        for (int i = 24; i < 28; ++i) count = count * 256 + static_cast<unsigned char>(bytes[i]);
        return count;
    };
    const struct {
        bool autoCommit;
        bool byCall;  // committed by CommitNewFile, else by the close
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "autoCommit " << c.autoCommit << " byCall " << c.byCall);
        std::filesystem::remove(DbFile());
        std::filesystem::remove(DbFile() + "-journal");
        {
            TPrefsDB db(c.autoCommit, true);
            db.SetValue("name", "held", TPrefsDB::kGlobal, true);
            db.SetCurrentUser(0);
            EXPECT_EQ(commits(), 0) << "nothing on the disk while held";
            EXPECT_STREQ(db.GetValue("name", "", TPrefsDB::kGlobal).c_str(), "held");
            if (c.byCall) {
                db.CommitNewFile();
                EXPECT_EQ(commits(), 1);
                EXPECT_FALSE(LastKey().empty());
                db.CommitNewFile();
                EXPECT_EQ(commits(), 1) << "held once only";
                db.SetValue("later", "after", TPrefsDB::kGlobal, true);
                EXPECT_EQ(commits(), c.autoCommit ? 2 : 1);
            }
        }
        TPrefsDB again(false);
        EXPECT_STREQ(again.GetValue("name", "", TPrefsDB::kGlobal).c_str(), "held");
        EXPECT_EQ(again.GetCurrentUser(), 0);
        EXPECT_STREQ(again.GetValue("later", "", TPrefsDB::kGlobal).c_str(),
                     c.byCall && c.autoCommit ? "after" : "");
    }
    // A file that exists is not held: nothing is waiting for a first commit.
    const int before = commits();
    {
        TPrefsDB db(true, true);
        db.SetValue("name", "at once", TPrefsDB::kGlobal, true);
        EXPECT_EQ(commits(), before + 1);
    }
}

// A session that stores only what the file holds already (every start stores its install key
// and its current profile) commits nothing, at its close either: a commit waits for the disk
// several times. A value that differs is committed as before.
TEST_F(PrefsDBTest, StoringWhatTheFileHoldsCommitsNothing) {
    const auto commits = [this] {
        const std::string bytes = test::ReadFileText(DbFile());
        if (bytes.size() < 28) return -1;
        int count = 0;
        for (int i = 24; i < 28; ++i) count = count * 256 + static_cast<unsigned char>(bytes[i]);
        return count;
    };
    {
        TPrefsDB db(true);
        db.SetValue("name", "kept", TPrefsDB::kGlobal, true);
        db.SetInt("level", 7, 0, false);
        db.SetCurrentUser(0);
    }
    const struct {
        const char* what;
        void (*store)(TPrefsDB&);
        int newCommits;
    } cases[] = {
        {"nothing but the open", [](TPrefsDB&) {}, 0},
        {"the same current profile", [](TPrefsDB& db) { db.SetCurrentUser(db.GetCurrentUser()); },
         0},
        {"the same global, committed",
         [](TPrefsDB& db) { db.SetValue("name", "kept", TPrefsDB::kGlobal, true); }, 0},
        {"the same profile value", [](TPrefsDB& db) { db.SetInt("level", 7, 0, false); }, 0},
        {"another global value",
         [](TPrefsDB& db) { db.SetValue("name", "changed", TPrefsDB::kGlobal, false); }, 1},
        {"another profile value", [](TPrefsDB& db) { db.SetInt("level", 8, 0, false); }, 1},
        {"a new key", [](TPrefsDB& db) { db.SetValue("new", "", TPrefsDB::kGlobal, false); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = commits();
        ASSERT_GT(before, 0);
        {
            TPrefsDB db(true);
            c.store(db);
        }
        EXPECT_EQ(commits(), before + c.newCommits);
    }
    TPrefsDB db(true);
    EXPECT_STREQ(db.GetValue("name", "", TPrefsDB::kGlobal).c_str(), "changed");
    EXPECT_EQ(db.GetInt("level", 0, 0), 8);
    EXPECT_EQ(db.GetCurrentUser(), 0);
    EXPECT_FALSE(LastKey().empty());
}

TEST_F(PrefsDBTest, CurUserNeverComesFromCacheOtherGlobalsDo) {
    TPrefsDB db(true);
    db.SetValue("color", "red", TPrefsDB::kGlobal, false);
    db.SetValue("empty", "", TPrefsDB::kGlobal, false);
    db.SetValue("curuser", "1", TPrefsDB::kGlobal, true);
    EXPECT_STREQ(db.GetValue("curuser", "", TPrefsDB::kGlobal).c_str(), "1");
    EXPECT_STREQ(db.GetValue("color", "", TPrefsDB::kGlobal).c_str(), "red");

    WriteGlobalBehindTheBack("curuser", "2");
    WriteGlobalBehindTheBack("color", "blue");
    WriteGlobalBehindTheBack("empty", "filled");

    EXPECT_STREQ(db.GetValue("curuser", "", TPrefsDB::kGlobal).c_str(), "2");
    EXPECT_STREQ(db.GetValue("color", "", TPrefsDB::kGlobal).c_str(), "red") << "served cached";
    EXPECT_STREQ(db.GetValue("empty", "", TPrefsDB::kGlobal).c_str(), "filled")
        << "an empty cached value is read again";
}

TEST_F(PrefsDBTest, CurrentUserArgumentFollowsCurUser) {
    TPrefsDB db(true);
    EXPECT_EQ(db.GetCurrentUser(), -1);
    db.SetValue("k", "global", TPrefsDB::kCurrentUser, false);
    EXPECT_STREQ(db.GetValue("k", "", TPrefsDB::kGlobal).c_str(), "global")
        << "without a current profile -2 means the globals";
    EXPECT_EQ(db.GetNumUsers(), 0);

    db.SetValue("k", "p1", 1, false);
    db.SetValue("curuser", "1", TPrefsDB::kGlobal, false);
    EXPECT_EQ(db.GetCurrentUser(), 1) << "a global write makes curuser read again";
    EXPECT_STREQ(db.GetValue("k", "", TPrefsDB::kCurrentUser).c_str(), "p1");
    db.SetValue("k", "p1b", TPrefsDB::kCurrentUser, false);
    EXPECT_STREQ(db.GetValue("k", "", 1).c_str(), "p1b");
    EXPECT_STREQ(db.GetValue("k", "", TPrefsDB::kGlobal).c_str(), "global");

    db.SetCurrentUser(TPrefsDB::kCurrentUser);
    EXPECT_EQ(db.GetCurrentUser(), -1);
    EXPECT_STREQ(db.GetValue("curuser", "", TPrefsDB::kGlobal).c_str(), "-1");
}

// Switching the current profile switches what the current profile's keys read, though the
// profile before had them cached: each switch reads the new profile's own value.
TEST_F(PrefsDBTest, SwitchingTheProfileReadsTheNewProfilesValues) {
    TPrefsDB db(true);
    db.SetValue("name", "ann", 0, false);
    db.SetValue("name", "bob", 1, false);
    db.SetValue("name", "nobody", TPrefsDB::kGlobal, false);
    struct Step {
        int user;
        const char* name;
    };
    const Step steps[] = {{0, "ann"}, {1, "bob"}, {0, "ann"}, {-1, "nobody"}, {1, "bob"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.user);
        db.SetCurrentUser(step.user);
        EXPECT_STREQ(db.GetValue("name", "", TPrefsDB::kCurrentUser).c_str(), step.name);
        // Read twice: the second read is the one a cache answers.
        EXPECT_STREQ(db.GetValue("name", "", TPrefsDB::kCurrentUser).c_str(), step.name);
    }
}

TEST_F(PrefsDBTest, ProfileBeyondTheProfiles) {
    TPrefsDB db(true);
    db.SetValue("a", "zero", 0, true);
    ASSERT_EQ(db.GetNumUsers(), 1);
    EXPECT_STREQ(db.GetValue("a", "dflt", 3).c_str(), "dflt");
    EXPECT_EQ(db.GetNumUsers(), 1) << "reading adds nothing";
    db.SetValue("a", "three", 3, false);
    EXPECT_EQ(db.GetNumUsers(), 4);
    EXPECT_STREQ(db.GetValue("a", "dflt", 1).c_str(), "dflt");
    EXPECT_STREQ(db.GetValue("a", "dflt", 3).c_str(), "three");
}

TEST_F(PrefsDBTest, DeleteUserMovesLaterProfilesDown) {
    {
        TPrefsDB db(true);
        db.SetValue("name", "ann", 0, false);
        db.SetValue("name", "bob", 1, false);
        db.SetValue("name", "cat", 2, false);
        db.SetCurrentUser(2);
        db.DeleteUser(5);
        db.DeleteUser(-1);
        EXPECT_EQ(db.GetNumUsers(), 3) << "out of range deletes nothing";
        db.DeleteUser(0);
        EXPECT_EQ(db.GetNumUsers(), 2);
        EXPECT_STREQ(db.GetValue("name", "", 0).c_str(), "bob");
        EXPECT_STREQ(db.GetValue("name", "", 1).c_str(), "cat");
        EXPECT_EQ(db.GetInt("curuser", -9, TPrefsDB::kGlobal), 2) << "curuser keeps the old index";
    }
    TPrefsDB db(false);
    EXPECT_EQ(db.GetNumUsers(), 2) << "the deletion was committed";
    EXPECT_STREQ(db.GetValue("name", "", 0).c_str(), "bob");
    EXPECT_STREQ(db.GetValue("name", "gone", 2).c_str(), "gone");
}

TEST_F(PrefsDBTest, IntegersAsDecimalText) {
    TPrefsDB db(true);
    db.SetValue("word", "abc", TPrefsDB::kGlobal, false);
    db.SetInt("neg", -5, TPrefsDB::kGlobal, false);
    EXPECT_EQ(db.GetInt("word", 9, TPrefsDB::kGlobal), 0);
    EXPECT_STREQ(db.GetValue("neg", "", TPrefsDB::kGlobal).c_str(), "-5");
    EXPECT_EQ(db.GetInt("neg", 0, TPrefsDB::kGlobal), -5);
    EXPECT_EQ(db.GetInt("missing", 42, TPrefsDB::kGlobal), 42);
}

TEST_F(PrefsDBTest, UserBelowMinusTwoIsRejected) {
    test::TLogCapture log;
    TPrefsDB db(true);
    db.SetValue("k", "v", -3, true);
    EXPECT_TRUE(log.Contains("TPrefsDB::SetValue: invalid user -3")) << log.Text();
    EXPECT_STREQ(db.GetValue("k", "dflt", -3).c_str(), "dflt");
    EXPECT_STREQ(db.GetValue("k", "dflt", TPrefsDB::kGlobal).c_str(), "dflt");
    EXPECT_EQ(db.GetNumUsers(), 0);
}

// A profile index past the bound, whether stored in the file as "curuser" (a damaged or edited
// file) or handed to a write, adds no profile: the stored one reads as no current profile, the
// written one is refused with a log line. The last index below the bound is still a profile.
TEST_F(PrefsDBTest, ProfileIndexesPastTheBoundAreRefused) {
    struct Case {
        const char* what;
        const char* stored;  // "curuser" as the file holds it; null: none stored
        int written;         // the profile a value is written to
        int profiles;        // after the write
    };
    const int bound = TPrefsDB::kMaxUsers;
    const Case cases[] = {
        {"curuser at the bound", "1000", TPrefsDB::kCurrentUser, 0},
        {"curuser of two thousand million", "2000000000", TPrefsDB::kCurrentUser, 0},
        {"a write at the bound", nullptr, bound, 0},
        {"a write far past it", nullptr, 2000000000, 0},
        {"the last index below it", nullptr, bound - 1, bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(DbFile());
        test::TLogCapture log;
        TPrefsDB db(true);
        if (c.stored != nullptr) {
            db.SetValue("curuser", c.stored, TPrefsDB::kGlobal, true);
            ASSERT_EQ(db.GetCurrentUser(), -1) << "no profile is current";
        }
        db.SetValue("k", "v", c.written, true);
        EXPECT_EQ(db.GetNumUsers(), c.profiles);
        const bool refused = c.written >= bound;
        EXPECT_EQ(log.Contains("TPrefsDB::SetValue: invalid user"), refused) << log.Text();
        if (c.stored != nullptr) {
            EXPECT_STREQ(db.GetValue("k", "", TPrefsDB::kGlobal).c_str(), "v")
                << "without a current profile the globals";
        }
    }
    TPrefsDB db(true);
    db.SetCurrentUser(bound);
    EXPECT_EQ(db.GetCurrentUser(), -1);
    EXPECT_STREQ(db.GetValue("curuser", "", TPrefsDB::kGlobal).c_str(), "-1");
}

TEST_F(PrefsDBTest, InstallationsShareOneFileSeparately) {
    TEncryption cipher(kKey);
    {
        TPrefsDB alpha(true);
        alpha.SetValue("who", "alpha", TPrefsDB::kGlobal, true);
        alpha.SetValue("who", "alpha user", 0, true);
    }
    EXPECT_EQ(LastKey(), std::string(cipher.EncryptText("alpha").c_str()) + '\0')
        << "the setting is lowered";
    SetSetting("installkey", "beta");
    {
        TPrefsDB beta(true);
        EXPECT_STREQ(beta.GetValue("who", "none", TPrefsDB::kGlobal).c_str(), "none");
        EXPECT_EQ(beta.GetNumUsers(), 0);
        beta.SetValue("who", "beta", TPrefsDB::kGlobal, true);
    }
    EXPECT_EQ(LastKey(), std::string(cipher.EncryptText("beta").c_str()) + '\0');

    static const char kInstall[] = "Gamma Key";
    AddMemoryFile("install.txt", kInstall, sizeof(kInstall) - 1);
    {
        TPrefsDB gamma(true);
        gamma.SetValue("who", "gamma", TPrefsDB::kGlobal, true);
    }
    EXPECT_EQ(LastKey(), std::string(cipher.EncryptText("gamma key").c_str()) + '\0');
    static const char kEmpty[] = "";
    AddMemoryFile("install.txt", kEmpty, 0);
    {
        TPrefsDB last(true);
        EXPECT_STREQ(last.GetValue("who", "", TPrefsDB::kGlobal).c_str(), "gamma")
            << "an empty install.txt reopens the last installation";
    }
    AddMemoryFile("install.txt", nullptr, 0);
    SetSetting("installkey", "alpha");
    {
        TPrefsDB alpha(true);
        EXPECT_STREQ(alpha.GetValue("who", "", TPrefsDB::kGlobal).c_str(), "alpha");
        EXPECT_STREQ(alpha.GetValue("who", "", 0).c_str(), "alpha user");
    }
    SetSetting("installkey", "");
    { TPrefsDB unknown(true); }
    EXPECT_EQ(LastKey(), std::string(cipher.EncryptText("unknown").c_str()) + '\0');
}

// Without its key (a settings file cut short) the file is left as it is: the run's values live in
// memory, no second installation is made, and with the key back the file holds what it held.
TEST_F(PrefsDBTest, MissingEncryptionKeyLeavesTheFileAsItIs) {
    for (const bool fileBefore : {false, true}) {
        SCOPED_TRACE(fileBefore);
        std::filesystem::remove(DbFile());
        std::filesystem::remove(DbFile() + "-journal");
        SetSetting("encryptionkey", kKey);
        if (fileBefore) {
            TPrefsDB db(true);
            db.SetValue("name", "Ann", 0, true);
            db.SetValue("k", "kept", TPrefsDB::kGlobal, true);
        }
        const std::string bytes = test::ReadFileText(DbFile());
        SetSetting("encryptionkey", "");
        test::TLogCapture log;
        {
            TPrefsDB db(true);
            EXPECT_STREQ(db.GetUnsavedPath().c_str(), DbFile().c_str());
            db.SetValue("name", "Bob", db.GetNumUsers(), true);
            db.SetValue("k", "keyless", TPrefsDB::kGlobal, true);
            EXPECT_STREQ(db.GetValue("k", "", TPrefsDB::kGlobal).c_str(), "keyless");
        }
        EXPECT_TRUE(log.Contains("ERROR: No encryption key set before TPrefsDB construction!"));
        EXPECT_EQ(std::filesystem::exists(DbFile()), fileBefore);
        EXPECT_TRUE(test::ReadFileText(DbFile()) == bytes) << "not a byte changed";
        if (!fileBefore) continue;
        SetSetting("encryptionkey", kKey);
        TPrefsDB db(true);
        EXPECT_TRUE(db.GetUnsavedPath().IsEmpty());
        EXPECT_EQ(db.GetNumUsers(), 1);
        EXPECT_STREQ(db.GetValue("name", "", 0).c_str(), "Ann");
        EXPECT_STREQ(db.GetValue("k", "", TPrefsDB::kGlobal).c_str(), "kept");
    }
}

// A damaged file behind a symbolic link is set aside beside the file the link names, and the
// fresh file is made there: the link stays.
TEST_F(PrefsDBTest, ADamagedFileBehindALinkIsSetAsideWhereTheLinkPoints) {
    const std::string real = DbFile() + ".real";
    const std::string garbage(4096, 'x');
    test::WriteFileText(real, garbage);
    ASSERT_EQ(::symlink(real.c_str(), DbFile().c_str()), 0);
    {
        TPrefsDB db(true);
        EXPECT_TRUE(db.WasDamaged());
        EXPECT_STREQ(db.GetDamagedCopy().c_str(), (real + ".damaged").c_str());
        db.SetValue("k", "v", TPrefsDB::kGlobal, true);
    }
    EXPECT_EQ(test::ReadFileText(real + ".damaged"), garbage);
    struct stat info {};
    ASSERT_EQ(::lstat(DbFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link became a plain file";
    TPrefsDB again(true);
    EXPECT_FALSE(again.WasDamaged());
    EXPECT_STREQ(again.GetValue("k", "", TPrefsDB::kGlobal).c_str(), "v") << "saved through it";
    EXPECT_GT(test::ReadFileText(real).size(), 0u);
}

TEST_F(PrefsDBTest, UnusableFileIsSetAsideAndAFreshOneSaves) {
    const std::string garbage(4096, 'x');
    test::WriteFileText(DbFile(), garbage);
    test::TLogCapture log;
    {
        TPrefsDB db(true);
        EXPECT_TRUE(db.WasDamaged());
        EXPECT_STREQ(db.GetDamagedCopy().c_str(), (DbFile() + ".damaged").c_str());
        db.SetValue("k", "v", TPrefsDB::kGlobal, true);
        EXPECT_STREQ(db.GetValue("k", "", TPrefsDB::kGlobal).c_str(), "v");
    }
    EXPECT_TRUE(log.Contains("kept as " + DbFile() + ".damaged")) << log.Text();
    EXPECT_EQ(test::ReadFileText(DbFile() + ".damaged"), garbage) << "never overwritten";
    {
        TPrefsDB again(true);
        EXPECT_FALSE(again.WasDamaged());
        EXPECT_STREQ(again.GetValue("k", "", TPrefsDB::kGlobal).c_str(), "v") << "saved";
    }
    // A second damaged file does not replace the first one set aside.
    test::WriteFileText(DbFile(), std::string(4096, 'y'));
    {
        TPrefsDB third(true);
        EXPECT_STREQ(third.GetDamagedCopy().c_str(), (DbFile() + ".damaged2").c_str());
    }
    EXPECT_EQ(test::ReadFileText(DbFile() + ".damaged"), garbage);

    SetSpecialFolders("", "", "");
    ClearPathTable();
    TPrefsDB nowhere(true);
    nowhere.SetValue("k", "v", 0, true);
    EXPECT_STREQ(nowhere.GetValue("k", "", 0).c_str(), "v");
}

// A first start ended before its first commit leaves a file of no bytes, with or without the
// journal of its transaction: nothing was saved, so nothing is damaged. The file is taken as new,
// and what that start wrote is not there.
TEST_F(PrefsDBTest, AFirstStartEndedBeforeItsCommitIsNew) {
    for (const bool killedStart : {false, true}) {
        SCOPED_TRACE(killedStart ? "left by a first start killed before its commit"
                                 : "a file of no bytes alone");
        std::filesystem::remove(DbFile());
        std::filesystem::remove(DbFile() + "-journal");
        if (killedStart) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                TPrefsDB db(true, true);
                db.SetValue("name", "Ann", 0, true);
                _exit(0);  // as a kill: no destructor commits
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(std::filesystem::exists(DbFile() + "-journal"));
        } else {
            test::WriteFileText(DbFile(), "");
        }
        ASSERT_EQ(std::filesystem::file_size(DbFile()), 0u);
        {
            TPrefsDB db(true);
            EXPECT_FALSE(db.WasDamaged());
            EXPECT_TRUE(db.GetUnsavedPath().IsEmpty());
            EXPECT_EQ(db.GetNumUsers(), 0);
            db.SetValue("name", "Bob", 0, true);
        }
        EXPECT_FALSE(std::filesystem::exists(DbFile() + ".damaged"));
        TPrefsDB again(true);
        EXPECT_STREQ(again.GetValue("name", "", 0).c_str(), "Bob") << "the new file saves";
    }
}

// A folder where the file goes cannot be opened at all: the values live in memory this run, and
// the database says where they would have gone.
TEST_F(PrefsDBTest, UnopenableFileIsReported) {
    std::filesystem::remove(DbFile());
    std::filesystem::create_directories(DbFile());
    TPrefsDB db(true);
    EXPECT_FALSE(db.WasDamaged());
    EXPECT_STREQ(db.GetUnsavedPath().c_str(), DbFile().c_str());
    db.SetValue("k", "v", TPrefsDB::kGlobal, true);
    EXPECT_STREQ(db.GetValue("k", "", TPrefsDB::kGlobal).c_str(), "v");
    std::filesystem::remove_all(DbFile());
}

// How the disk or another program turns against the file after a profile was saved.
enum class Refusal { kReadOnly, kFull, kHeldBeforeTheOpen, kHeldAfterTheOpen };

// Runs in a process of its own (a file system mounted for it stays its own) and answers what the
// run saw, line by line, or "skip: ..." when the file system cannot be made.
std::string RunRefused(const std::string& dir, const std::string& file, Refusal how) {
    std::ostringstream report;
    const bool mounted = how == Refusal::kReadOnly || how == Refusal::kFull;
    if (mounted) {
        // A small file system of its own: rights do not stop root, a read-only or full one does.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
            return std::string("skip: no file system of its own can be mounted here: ") +
                   std::strerror(errno);
        }
    }
    {
        TPrefsDB db(true);
        db.SetValue("name", "Ann", 0, true);
        db.SetCurrentUser(0);
    }
    const std::string saved = test::ReadFileText(file);
    sqlite3* holder = nullptr;
    const auto hold = [&] {
        sqlite3_open(file.c_str(), &holder);
        if (sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
            report << "cannot hold the file\n";
    };
    if (how == Refusal::kReadOnly &&
        mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return std::string("skip: cannot remount read-only: ") + std::strerror(errno);
    }
    if (how == Refusal::kFull) {
        std::ofstream filler(dir + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size()))) filler.flush();
    }
    if (how == Refusal::kHeldBeforeTheOpen) hold();
    test::TLogCapture log;
    {
        // A new player as the game makes one, with a long note that needs new pages.
        TPrefsDB db(true);
        if (how == Refusal::kHeldAfterTheOpen) hold();
        db.SetValue("name", "Bob", 1, false);
        db.SetValue("notes", std::string(64 * 1024, 'n').c_str(), 1, true);
        db.SetInt("level", 3, 1, true);
        db.SetCurrentUser(1);
        report << "run: " << db.GetNumUsers() << " players, " << db.GetValue("name", "?", 0).c_str()
               << " and " << db.GetValue("name", "?", 1).c_str() << ", notes "
               << db.GetValue("notes", "", 1).ByteLength() << ", level "
               << db.GetInt("level", 0, TPrefsDB::kCurrentUser) << ", unsaved "
               << (db.GetUnsavedPath().c_str() == file ? "named" : db.GetUnsavedPath().c_str())
               << "\n";
    }
    // Once: not a line, nor a wait, per write.
    const std::string text = log.Text();
    int told = 0;
    for (std::size_t at = text.find("values will not be saved"); at != std::string::npos;
         at = text.find("values will not be saved", at + 1)) {
        ++told;
    }
    report << "told " << told << " time(s)\n";
    if (how != Refusal::kFull) {
        report << "file " << (test::ReadFileText(file) == saved ? "untouched" : "changed") << "\n";
    }
    sqlite3_close(holder);  // the lock goes
    std::error_code ec;
    std::filesystem::remove(dir + "/filler", ec);
    if (how == Refusal::kReadOnly) mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, nullptr);
    TPrefsDB db(true);
    report << "next run: " << db.GetNumUsers() << " player(s), "
           << db.GetValue("name", "?", 0).c_str() << ", current " << db.GetCurrentUser()
           << ", unsaved " << (db.GetUnsavedPath().IsEmpty() ? "no" : "yes") << "\n";
    return report.str();
}

// A write or a commit the file refuses ends saving for the run, told once: the run goes on with
// every value it had, the file keeps its last commit (no half-made player row), and waits for a
// held lock do not pile up write after write.
TEST_F(PrefsDBTest, WritesTheFileRefusesAreToldOnceAndKeptInMemory) {
    const struct {
        const char* what;
        Refusal how;
    } cases[] = {{"read-only file system", Refusal::kReadOnly},
                 {"full file system", Refusal::kFull},
                 {"held by another connection before the open", Refusal::kHeldBeforeTheOpen},
                 {"held by another connection after the open", Refusal::kHeldAfterTheOpen}};
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(DbFile());
        std::filesystem::remove(DbFile() + "-journal");
        int answer[2];
        ASSERT_EQ(pipe(answer), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(answer[0]);
            // A log of its own: lines written after the parent's would be overwritten by it.
            OpenLogFile(test::MakeTempDir("refusedlog").c_str());
            const std::string report = RunRefused(dir_, DbFile(), c.how);
            const ssize_t written = write(answer[1], report.data(), report.size());
            _exit(written == ssize_t(report.size()) ? 0 : 1);
        }
        close(answer[1]);
        std::string report;
        char buffer[512];
        for (ssize_t got; (got = read(answer[0], buffer, sizeof(buffer))) > 0;)
            report.append(buffer, size_t(got));
        close(answer[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
        if (report.rfind("skip:", 0) == 0) {
            skipped += std::string(c.what) + ": " + report + "\n";
            continue;
        }
        const std::string untouched = c.how == Refusal::kFull ? "" : "file untouched\n";
        EXPECT_EQ(report,
                  "run: 2 players, Ann and Bob, notes 65536, level 3, unsaved named\n"
                  "told 1 time(s)\n" +
                      untouched + "next run: 1 player(s), Ann, current 0, unsaved no\n");
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Runs SQL straight on the file, as a damaged disk or another program would leave it.
void RawExec(const std::string& file, const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(raw);
}

TEST_F(PrefsDBTest, FailedProfileRowEndsTheWriteInsteadOfLooping) {
    { TPrefsDB create(true); }
    // Every new profile row fails the way a damaged page makes it fail.
    RawExec(DbFile(),
            "CREATE TRIGGER refuse BEFORE INSERT ON users BEGIN "
            "SELECT RAISE(ABORT, 'database disk image is malformed'); END;");
    test::TLogCapture log;
    auto write = std::async(std::launch::async, [] {
        TPrefsDB db(true);
        db.SetValue("name", "Ann", 2, true);
        return db.GetNumUsers();
    });
    if (write.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "writing a profile value never ended";
        std::_Exit(1);
    }
    EXPECT_EQ(write.get(), 0);
    EXPECT_TRUE(log.Contains("database disk image is malformed")) << log.Text();
}

TEST_F(PrefsDBTest, DamagedIndexIsReportedAndProfilesReadBack) {
    {
        TPrefsDB db(true);
        for (int i = 0; i < 3; ++i) db.SetInt("age", 20 + i, i, true);
        db.SetValue("music", "on", TPrefsDB::kGlobal, true);
    }
    // The profile order index now points at an empty tree: lookups through it find nothing.
    RawExec(DbFile(),
            "CREATE TABLE hollow(install INTEGER, position INTEGER);"
            "CREATE INDEX hollow_order ON hollow(install, position);"
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM sqlite_master WHERE name = "
            "'hollow_order') WHERE name = 'users_order';");
    test::TLogCapture log;
    TPrefsDB db(true);
    EXPECT_TRUE(db.WasDamaged());
    EXPECT_TRUE(log.Contains("TPrefsDB: database damaged")) << log.Text();
    ASSERT_EQ(db.GetNumUsers(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(db.GetInt("age", -1, i), 20 + i);
    }
    EXPECT_STREQ(db.GetValue("music", "", TPrefsDB::kGlobal).c_str(), "on");
}

TEST_F(PrefsDBTest, FileDamagedAtItsTailKeepsWhatCanBeRead) {
    {
        TPrefsDB db(true);
        db.SetValue("music", "on", TPrefsDB::kGlobal, true);
        db.SetValue("name", "Ann", 0, true);
        for (int i = 0; i < 300; ++i) {
            db.SetValue(("level" + std::to_string(i)).c_str(),
                        std::string(200, 'a' + i % 26).c_str(), 1, false);
        }
        db.SetInt("done", 1, TPrefsDB::kGlobal, true);
    }
    std::string bytes = test::ReadFileText(DbFile());
    ASSERT_GT(bytes.size(), 16u * 4096);
    for (std::size_t i = bytes.size() - 4096; i < bytes.size(); ++i) bytes[i] = char(0xA5);
    test::WriteFileText(DbFile(), bytes);

    test::TLogCapture log;
    {
        TPrefsDB db(true);
        EXPECT_TRUE(db.WasDamaged());
        EXPECT_EQ(test::ReadFileText(db.GetDamagedCopy().c_str()), bytes);
        EXPECT_STREQ(db.GetValue("music", "", TPrefsDB::kGlobal).c_str(), "on");
        EXPECT_STREQ(db.GetValue("name", "", 0).c_str(), "Ann");
        db.SetValue("after", "saved", TPrefsDB::kGlobal, true);
    }
    EXPECT_TRUE(log.Contains("rows read back from the damaged database")) << log.Text();
    TPrefsDB again(true);
    EXPECT_FALSE(again.WasDamaged());
    EXPECT_STREQ(again.GetValue("after", "", TPrefsDB::kGlobal).c_str(), "saved");
    EXPECT_STREQ(again.GetValue("music", "", TPrefsDB::kGlobal).c_str(), "on");
}

TEST_F(PrefsDBTest, KilledWriterLeavesTheLastCommit) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(progress[0]);
        TPrefsDB db(true);
        for (int round = 1;; ++round) {
            // Many writes per commit, so the kill is likely to land inside a transaction.
            for (int i = 0; i < 50; ++i) {
                db.SetInt(("k" + std::to_string(i)).c_str(), round, i % 3 - 1, false);
            }
            db.SetInt("round", round, TPrefsDB::kGlobal, true);
            if (write(progress[1], &round, sizeof(round)) != sizeof(round)) _exit(1);
        }
    }
    close(progress[1]);
    // However this test ends, the writer does not outlive it.
    struct TKillOnExit {
        pid_t pid;
        ~TKillOnExit() {
            if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        }
    } guard{child};
    int committed = 0;
    while (committed < 20) {
        ASSERT_EQ(read(progress[0], &committed, sizeof(committed)), ssize_t(sizeof(committed)));
    }
    usleep(1500);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    guard.pid = 0;
    // Commits the child reported before it died.
    int more = 0;
    while (read(progress[0], &more, sizeof(more)) == ssize_t(sizeof(more))) committed = more;
    close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    TPrefsDB db(false);
    const int round = db.GetInt("round", 0, TPrefsDB::kGlobal);
    EXPECT_GE(round, committed);
    EXPECT_LE(round, committed + 1) << "at most the commit in flight landed";
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(db.GetInt(("k" + std::to_string(i)).c_str(), -1, i % 3 - 1), round)
            << "every value of one commit, none of a later one";
    }
}

}  // namespace
}  // namespace VR50
