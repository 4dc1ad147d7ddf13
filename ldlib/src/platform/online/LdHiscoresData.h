// The high-score client's private state and its internal steps (protocol, local tables, saved
// file, local server module). Only the client's own sources include this.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Encryption.h"
#include "core/base/str.h"
#include "platform/online/HiscoreServerModule.h"
#include "platform/online/LdHiscores.h"
#include "platform/online/SimpleHttp.h"

class TiXmlElement;

namespace VR50 {

// What the last request was.
constexpr int kPendingSubmission = 0;
constexpr int kPendingScores = 1;
constexpr int kPendingTables = 2;

constexpr const char* kDefaultServerError = "Unable to connect to server. Please try again later.";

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
    bool CheckReply(const str& reply);
    bool ReadTableList(const str& reply);
    bool ReadScoreTable(const str& reply);
    // Presence of "medals" and "score" under "hiscore" of a reply that passed the check.
    void ReadSubmissionReply(const str& reply, bool* hasMedals, bool* hasScore) const;

    // ---- local data (HiscoreLocal.cpp)
    void InsertLocalScore(int score, bool bestOnly, const str& gameData);
    void RemovePlayer(const str& player);
    void AddMedal(const str& name, int per, const str& gameData);
    const THiscoreMedalList* MedalsOf(const str& player) const;
    str MedalElements(const str& player, bool withMode) const;
    bool FindEligible(int kind, const THiscoreRow** row) const;
    std::string BuildSavedText() const;
    bool ParseSavedText(const std::string& text);
    void Load();
    void Save();
    // Renames a saved file that does not read back to the first free "hiscore.dat.damaged",
    // "...damaged2", ... and notes the name in damagedCopy; never deletes it.
    void SetAsideSavedFile(const char* why);
    static uint32_t Checksum(const uint8_t* data, std::size_t length);

    // ---- requests (LdHiscores.cpp)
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
    int pendingKind = kPendingSubmission;
    std::unique_ptr<TSimpleHttp> http;
    std::vector<THiscoreTableInfo> tables;
    str serviceUrl;
    str lastMessage;
    str replyText;
    str accountName;
    THiscoreTable serverScores;
    int ownServerRow = -1;
    std::map<str, THiscoreTable> localTables;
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
    std::unique_ptr<THiscoreServerModule> localServer;
};

}  // namespace VR50
