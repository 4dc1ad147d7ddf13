// The client of the online high-score service, and the player's local score tables, medals and
// remembered accounts, kept in one enciphered file ("user:hiscore.dat").
//
// Every exchange is asynchronous: a request starts and returns at once; the caller polls
// PollRequest (once per frame) until it answers something other than 1. Requests go over HTTP
// (TSimpleHttp) or, in developer builds that ship it, to the local score server module.
//
// Passwords are sent with a submission and never kept: a remembered account keeps only its
// account name, so the password is neither saved nor handed back to the game's scripts.
//
// Thread: main thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "platform/online/HiscoreLimits.h"

namespace VR50 {

struct THiscoreRow {
    int rank = 0;
    int score = 0;
    str name;
    str gameData;
    str version;
    bool anonymous = false;
    bool submitted = false;
    str guid;
};

// Rows stand in descending score order.
struct THiscoreTable {
    str name;
    std::vector<THiscoreRow> rows;
};

struct THiscoreTableInfo {
    str id;
    str name;
};

// password stays empty: it is never remembered.
struct THiscoreAccount {
    str player;
    str name;
    str password;
};

struct THiscoreMedal {
    str name;
    str per;  // "game" or "type"
    str mode;
    str gameData;
    bool sent = false;
};

using THiscoreMedalList = std::vector<THiscoreMedal>;

// PollRequest results.
constexpr int kHiscoreDone = 0;
constexpr int kHiscoreRunning = 1;
constexpr int kHiscoreFailed = 2;

// SetRequestValue kinds.
constexpr int kHiscoreLanguage = 0;
constexpr int kHiscorePlayer = 1;
constexpr int kHiscoreGameMode = 2;

constexpr int kHiscoreMaxLocalRows = kHiscoreTableRows;

class TLdHiscoresData;

class TLdHiscores {
public:
    // keepLocalData false: the saved file is read but never written.
    explicit TLdHiscores(bool keepLocalData);
    ~TLdHiscores();
    TLdHiscores(const TLdHiscores&) = delete;
    TLdHiscores& operator=(const TLdHiscores&) = delete;

    void SetRequestValue(int kind, const str& value);

    void RequestCategories();
    void RequestScores(int tableIndex);
    int GetNumTables() const;
    [[nodiscard]] bool GetTableName(int index, str* name) const;

    // 1 running, 0 finished and handled, 2 failed (message then holds what to show).
    int PollRequest(str* message, bool* qualified);

    // what: 1 the score, 2 the medals, 3 both. False when nothing was sent.
    [[nodiscard]] bool Submit(const str& name, const str& password, bool rememberAccount, int what);
    [[nodiscard]] bool SubmitScores(const char* name, const char* password, bool rememberAccount,
                                    bool withMedals);
    [[nodiscard]] bool SubmitMedals(const char* medalElements, const char* name,
                                    const char* password, bool rememberAccount);

    int GetNumScores(bool local) const;
    // Null outs are skipped.
    [[nodiscard]] bool GetScore(bool local, int index, int* rank, str* name, bool* anonymous,
                                int* score, str* gameData) const;
    // kind 0 best unsubmitted local score, 1 the player's row of the last server table, 2 best
    // local score.
    [[nodiscard]] bool GetEligibleScore(int kind, int* score, int* rank, str* gameData) const;
    // The account name remembered for the current player; the password out is always emptied.
    [[nodiscard]] bool GetSavedAccount(str* name, str* password) const;

    void AddLocalScore(int score, bool bestOnly, const str& gameData);
    void AddMedal(const str& name, int per, const str& gameData);
    int GetNumMedals() const;
    int GetNumUnsentMedals() const;
    [[nodiscard]] bool GetMedal(int index, str* name, int* per, str* mode, str* gameData) const;
    void RemovePlayer(const str& player);

    // Where requests go; for the high-score screens' diagnostics and tests.
    str GetServiceUrl() const;
    // The medal element text of the current player's medals (built with the XML writer).
    str GetMedalElements(bool withMode) const;
    // Whether the local score server module answers requests instead of HTTP.
    bool HasLocalServer() const;

    // The saved file's new name when it did not read back at start ("hiscore.dat.damaged", then
    // "...damaged2", ...): it was set aside, never deleted, and the scores start empty. Empty when
    // the file was sound or absent.
    const str& GetDamagedCopy() const;
    // The saved file when the last save of the scores failed (it could not be written, or would
    // not have read back): the file keeps what it held, and this run's newer scores are not in
    // it. Empty while saves succeed.
    const str& GetUnsavedPath() const;

private:
    std::unique_ptr<TLdHiscoresData> data_;
};

}  // namespace VR50
