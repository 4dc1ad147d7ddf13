#pragma once

// The player's persistent values: global values of the installation and values per player
// profile, each a text under a text key, stored enciphered in "user:prefsdb.dat" (SQLite).
//
// One file holds several installations side by side, each chosen by its install key, with its
// own globals and profiles. Profiles are identified by their row index (0, 1, ...); deleting one
// moves the later ones down. Changes reach the file only at a commit, and a commit is one SQLite
// transaction, so the file always holds the state of the last commit.
//
// Every statement that fails is logged and ends the operation it belongs to. The first write or
// commit the file refuses (read-only, a full disk, another program's lock held past a short
// time-out) ends saving for the run: the file keeps its last commit, and the run goes on with
// its values in memory (GetUnsavedPath). Without the setting "encryptionkey" the file is not
// opened at all and the run keeps its values in memory.
//
// Main thread only.

#include <map>
#include <memory>

#include "core/base/Encryption.h"
#include "core/base/str.h"

namespace VR50 {

class TPrefsStore;

class TPrefsDB {
public:
    // User arguments of the value operations.
    static constexpr int kGlobal = -1;       // the installation's global values
    static constexpr int kCurrentUser = -2;  // the current profile, or the globals without one
    // Profile indexes are below this. Writing to a profile adds the profiles before it, so an
    // index from a damaged or edited file ("curuser" of 2,000,000,000) would otherwise fill the
    // file with empty profiles for as long as the disk lasts.
    static constexpr int kMaxUsers = 1000;

    // Opens or creates the database. With autoCommit false nothing is ever committed but a new
    // file's tables and installation. A new file is committed here unless holdNewFile is set:
    // then its commit, which waits for the disk several times (long on a disk busy with other
    // programs' writes), waits for CommitNewFile or the close, and takes every value written
    // before it along, whatever their commit argument. Until then the file on the disk is empty
    // (a process killed meanwhile leaves it so, and the next open takes it as new).
    explicit TPrefsDB(bool autoCommit, bool holdNewFile = false);
    // Commits a new file still held, and what was written since the last commit when automatic
    // commit is on; then closes.
    ~TPrefsDB();

    // Commits the new file held at the open; nothing when none is held.
    void CommitNewFile();

    TPrefsDB(const TPrefsDB&) = delete;
    TPrefsDB& operator=(const TPrefsDB&) = delete;

    // The value, or the default when the key is absent, the profile does not exist or the user
    // argument is below -2.
    str GetValue(const str& key, const str& defaultValue, int user);
    // GetValue read as a decimal integer (atoi: no digits give 0).
    int GetInt(const str& key, int defaultValue, int user);
    // Stores the value; commits when commit is set and automatic commit is on. Writing a profile
    // index beyond the profiles first adds empty profiles up to it. User arguments below -2, and
    // profile indexes of kMaxUsers or more, are rejected (logged, nothing written).
    void SetValue(const str& key, const str& value, int user, bool commit);
    void SetInt(const str& key, int value, int user, bool commit);
    // Commits what was written since the last commit, in one transaction, when automatic commit
    // is on: values written with commit cleared and meant to reach the file together.
    void Commit();

    // The current profile index, -1 for none (also when "curuser" holds no valid index: below -1,
    // or kMaxUsers or more).
    int GetCurrentUser();
    // Stores the index under "curuser" (global, no commit); -2 (and any other value below -1) and
    // an index of kMaxUsers or more are stored as -1.
    void SetCurrentUser(int index);
    int GetNumUsers() const;
    // Removes the profile when the index is below GetNumUsers (compared unsigned); later profiles
    // move down. The current profile index and the caches are not touched.
    void DeleteUser(int index);

    // True when the file was found damaged at open (it did not read back whole, or is no
    // database): it was renamed aside, never deleted, and a fresh file holds what could still be
    // read from it. The game may tell the player once that some saved values may be lost.
    bool WasDamaged() const;
    // The damaged file's new name ("prefsdb.dat.damaged", then "...damaged2", ...); empty
    // when the file was sound.
    const str& GetDamagedCopy() const;
    // The file the values should have gone to when it cannot be written (a folder in its place,
    // a read-only file or folder, a full disk, a lock another program holds, no encryption key):
    // from the failure on, this run keeps them in memory only, and the game tells the player
    // once. Empty while values are saved; it may become set at any write or commit.
    const str& GetUnsavedPath() const;

private:
    str ReadScoped(const str& key, const str& defaultValue, int user);

    TEncryption cipher_;
    std::unique_ptr<TPrefsStore> store_;
    str curUserKey_;
    int currentUser_ = -2;
    std::map<str, str> userCache_;
    std::map<str, str> globalCache_;
};

}  // namespace VR50
