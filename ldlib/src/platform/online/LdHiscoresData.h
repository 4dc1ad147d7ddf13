// The high-score client's private state and its internal steps (protocol, local tables, saved
// file, local server module). Only the client's own sources include this.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Encryption.h"
#include "core/base/str.h"
#include "platform/online/HiscoreLimits.h"
#include "platform/online/HiscoreServerModule.h"
#include "platform/online/LdHiscores.h"
#include "platform/online/SimpleHttp.h"

class TiXmlElement;

namespace VR50 {

// What a score-service reply says, read once on the thread that received it.
struct THiscoreReply {
    bool readable = false;  // under the size limit, parsed, with a "hiscore" root
    bool hasMessage = false;
    str message;
    bool hasProtocolError = false;
    str protocolError;
    bool hasTables = false;
    std::vector<THiscoreTableInfo> tables;
    bool hasScores = false;
    std::vector<THiscoreRow> rows;
    int ownRow = -1;  // the first row flagged as the player's account
    bool hasMedals = false;
    bool hasScore = false;
    // Texts the client reacts to, wherever they stand in the reply.
    bool missingType = false;   // "Missing required parameter: type"
    bool invalidLogin = false;  // "hiscore.error.invalidUsernameOrPassword"
};

// Reads a reply; safe on any thread (it touches no client state).
THiscoreReply ReadHiscoreReply(std::string_view text);

// A reply being read off the main thread: the HTTP worker or a reader thread fills it, then sets
// done.
struct THiscoreReplyJob {
    THiscoreReply reply;
    std::atomic<bool> done{false};
    bool started = false;  // main thread: the reader thread of a local server reply was started
};

// What the last request was.
constexpr int kPendingSubmission = 0;
constexpr int kPendingScores = 1;
constexpr int kPendingTables = 2;

constexpr const char* kDefaultServerError = "Unable to connect to server. Please try again later.";

// What the saved file "user:hiscore.dat" keeps, so that whatever its reader takes in (and a run
// adds) is written back as a file that reader takes again. Texts are cut to a length in bytes as
// written, escapes counted; tables as the local score server keeps them (VR50::HiscoreModeHasRoom).
constexpr std::size_t kSavedNameBytes = 64;  // player and account names
constexpr std::size_t kSavedModeBytes = 64;
constexpr std::size_t kSavedGuidBytes = 64;  // the client's own are 32 hexadecimal digits
constexpr std::size_t kSavedVersionBytes = 32;
constexpr std::size_t kSavedDataBytes = 128;  // a score's or a medal's gameData
constexpr std::size_t kSavedMedalBytes = 64;  // a medal's name and per text
constexpr std::size_t kSavedAccounts = 32;    // the game keeps at most a handful of profiles
constexpr std::size_t kSavedMedalPlayers = 32;
constexpr std::size_t kSavedMedalsPerPlayer = 64;  // the game has 10, one of them per mode

class TLdHiscoresData {
public:
    TLdHiscoresData(const str& keyText, bool keepLocal);

    // ---- protocol (HiscoreProtocol.cpp)
    // The score document, XML declaration included.
    std::string BuildScoreDocument(const THiscoreRow& row, const str& name, const str& password,
                                   const str& medalElements) const;
    std::string BuildMedalsDocument(const str& name, const str& password,
                                    const str& medalElements) const;
    // Base64 of the enciphered document text (without terminator).
    str EncipherDocument(const std::string& document);
    // True when the reply has a root "hiscore" with neither "message" nor "protocolError".
    bool CheckReply(const THiscoreReply& reply);
    bool ReadTableList(const THiscoreReply& reply);
    bool ReadScoreTable(const THiscoreReply& reply);

    // ---- local data (HiscoreLocal.cpp)
    void InsertLocalScore(int score, bool bestOnly, const str& gameData);
    void RemovePlayer(const str& player);
    void AddMedal(const str& name, int per, const str& gameData);
    const THiscoreMedalList* MedalsOf(const str& player) const;
    str MedalElements(const str& player, bool withMode) const;
    bool FindEligible(int kind, const THiscoreRow** row) const;
    // The text cut at the start of a character so that it is written in at most limit bytes,
    // the saved file's escapes counted. Every text the saved file keeps is held in this form.
    static str FitSaved(const str& text, std::size_t limit);
    // Whether a table for the mode is kept: it has one, or there is room for it.
    bool ModeHasRoom(const str& mode) const;
    std::string BuildSavedText() const;
    // Whether the saved file's reader takes the text back: its bytes and its XML, by the reader's
    // own parse. The writer asks it of every text before writing it.
    static bool SavedTextReadable(const std::string& text);
    bool ParseSavedText(const std::string& text);
    void Load();
    void Save();
    // Renames a saved file that does not read back to the first free "hiscore.dat.damaged",
    // "...damaged2", ... and notes the name in damagedCopy; never deletes it.
    void SetAsideSavedFile(const char* why);
    static uint32_t Checksum(const uint8_t* data, std::size_t length);

    // ---- requests (LdHiscores.cpp)
    // Sends the prepared request; its reply is read off the main thread into a new replyJob.
    void StartRequest();
    void PrepareRequest(const char* action);
    str ChooseMessage(const str& primary, const str& secondary) const;
    void ReadSettingsFile();
    // Picks where requests go (the setting "hiscoreservice", "hiscoreserver.txt", or the local
    // score server module, which it loads).
    void ChooseService(const str& gameHandle);
    void RememberAccount(bool remember, const str& name);
    // Notes the player's current medals as carried by the submission being sent.
    void NotePendingMedals();

    str gameId;
    str key;
    str language = "en";
    str version;
    str playerName;
    str gameMode;
    // The game's own game modes (the settings "ldgamemodename<n>", as many as tables are kept):
    // they always have a table.
    std::set<str> ownModes;
    int pendingKind = kPendingSubmission;
    std::unique_ptr<TSimpleHttp> http;
    std::vector<THiscoreTableInfo> tables;
    str serviceUrl;
    str lastMessage;
    std::shared_ptr<THiscoreReplyJob> replyJob;  // the running request's reply
    str accountName;
    THiscoreTable serverScores;
    int ownServerRow = -1;
    std::map<str, THiscoreTable> localTables;
    // The saved file's tables of modes past the cap, as they were read (the saved file's bytes
    // bound them): not shown, written back after the others.
    std::string tablesLeft;
    std::map<str, THiscoreMedalList> medals;
    std::map<str, THiscoreAccount> accounts;
    // What the last submission covered: the table's game mode and the medal list's player.
    bool pendingHasTable = false;
    str pendingTableMode;
    bool pendingHasMedals = false;
    str pendingMedalsPlayer;
    THiscoreMedalList pendingMedalList;  // the medals the submission carried
    bool languageFixed = false;
    str defaultError;
    std::unique_ptr<TEncryption> cipher;
    bool keepLocalData = true;
    str damagedCopy;  // where a damaged saved file was set aside this run
    str unsavedPath;  // the saved file when its last save failed; empty while saves succeed
    std::unique_ptr<THiscoreServerModule> localServer;
};

}  // namespace VR50
