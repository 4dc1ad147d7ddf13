/*
 * Carries a score or category request from its start to its handled reply, and passes queries on
 * to the shared TLdHiscoresData object. The constructor fills that state in a fixed order and
 * picks the service: an address for HTTP, or the local module. A request builds its parameters
 * with PrepareRequest, calls the module if one is loaded, lets StartRequest make a fresh reply job
 * and records in pendingKind how the answer must be read. PollRequest then watches the status,
 * waits for the parsed reply and applies it to tables, accounts and medals. What a submission
 * carried is noted when it starts, because the current player, mode and medals can change before
 * the answer comes.
 */
#include "platform/online/LdHiscores.h"

#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/FileWriter.h"
#include "core/files/Settings.h"
#include "core/files/XmlParse.h"
#include "oslayer/dl/dl.h"
#include "platform/online/HiscoreServerModule.h"
#include "platform/online/LdHiscoresData.h"

namespace VR50 {
namespace {

constexpr const char* kServerFile = "hiscoreserver.txt";
// Where high scores go: "local" (the default) for the local score server module beside the
// program, or the address of a score service.
constexpr const char* kServiceSetting = "hiscoreservice";
// Serves both as the setting's value and as the text stored in serviceUrl when the local module is
// chosen.
constexpr const char* kLocalService = "local";

// Cuts white space from both ends, inner spaces staying; text of nothing but white space gives an
// empty str. For "  local\r\n" first is 2 and last is 6, so five characters from index 2 are kept:
// "local".
str Trimmed(std::string text) {
    const char* space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return str();
    const std::size_t last = text.find_last_not_of(space);
    return str(std::string_view(text).substr(first, last - first + 1));
}

bool StartsWith(const str& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the very start, so the rest of a long
    // text is not scanned.
    return text.View().rfind(prefix, 0) == 0;
}

}  // namespace

TLdHiscoresData::TLdHiscoresData(const str& keyText, bool keepLocal)
    : http(std::make_unique<TSimpleHttp>()),
      cipher(std::make_unique<TEncryption>(keyText)),
      keepLocalData(keepLocal) {
    key = keyText;
}

// The first text that is not empty wins, so callers set the priority by argument order; with both
// empty the built-in message is returned.
str TLdHiscoresData::ChooseMessage(const str& primary, const str& secondary) const {
    if (primary.IsNotEmpty()) return primary;
    if (secondary.IsNotEmpty()) return secondary;
    return kDefaultServerError;
}

// Both values are reset first, so each early return (no file, empty file, short read, bad XML, no
// "settings" element) leaves the language as it was and no default error.
void TLdHiscoresData::ReadSettingsFile() {
    languageFixed = false;
    defaultError = str();
    TFile file;
    if (!file.Open("settings.xml", kFileRead)) return;
    const int length = file.Length();
    if (length <= 0) return;
    std::string bytes(std::size_t(length), '\0');
    if (file.Read(bytes.data(), length) != length) return;
    TiXmlDocument doc;
    // The nodes belong to doc, so settings and the elements found below it may be used only while
    // doc lives.
    const TiXmlNode* settings =
        ParseXml(doc, bytes, "settings.xml") ? doc.FirstChild("settings") : nullptr;
    if (settings == nullptr) return;
    if (const TiXmlElement* lang = settings->FirstChildElement("hiscorelanguage")) {
        // GetText gives null for an element without text. Such an element still fixes the
        // language, as an empty string, and SetRequestValue then ignores the game's choice.
        language = lang->GetText() != nullptr ? lang->GetText() : "";
        languageFixed = true;
    }
    if (const TiXmlElement* error = settings->FirstChildElement("hiscoredefaulterror")) {
        defaultError = error->GetText() != nullptr ? error->GetText() : "";
    }
}

// An address requests may go to: https anywhere, plain http only to this computer (a password
// must not cross a network in clear).
static bool IsServiceAddress(const str& url) {
    if (url.View().find_first_of(" \t") != std::string_view::npos) return false;
    if (StartsWith(url, "https://")) return url.ByteLength() > 8;
    for (const char* loopback : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        // The start is capped at the text's length because substr throws when it lies past the
        // end, as it would for an address shorter than the prefix.
        const std::string_view rest =
            url.View().substr(std::min(url.View().size(), std::strlen(loopback)));
        if (StartsWith(url, loopback) && (rest.empty() || rest[0] == ':' || rest[0] == '/')) {
            return true;
        }
    }
    return false;
}

// The service: the setting "hiscoreservice" when it names one; otherwise the first line of
// "hiscoreserver.txt" in the install folder when that is an https address (the working folder
// is not consulted: a file dropped there must not redirect the player's name and password);
// otherwise the local score server module, loaded from the program's folder.
void TLdHiscoresData::ChooseService(const str& gameHandle) {
    serviceUrl = str();
    // Trimming makes a setting of blanks count as unset, which lets the file be consulted below.
    const str setting = Trimmed(std::string(GetSetting(kServiceSetting, "").View()));
    if (setting.IsNotEmpty() && setting != kLocalService) {
        if (IsServiceAddress(setting)) {
            serviceUrl = setting;
            return;
        }
        // A refused address goes straight to the local server; the file is read only when the
        // setting is empty.
        LogWarning(
            "%s \"%s\" is neither \"local\", an https address nor an http address on this "
            "computer; using the local score server",
            kServiceSetting, setting.c_str());
    } else if (setting.IsEmpty()) {
        const std::string path = dl::GetModuleFolder() + "/" + kServerFile;
        if (std::FILE* f = OpenStreamToRead(path.c_str())) {
            char line[512] = {};
            const bool got = std::fgets(line, sizeof(line), f) != nullptr;
            std::fclose(f);
            // fgets keeps the line end, which Trimmed removes along with any blanks around the
            // address.
            const str url = got ? Trimmed(line) : str();
            // The scheme is tested separately because IsServiceAddress also accepts plain http to
            // this computer, which the setting may name but the file may not.
            if (StartsWith(url, "https://") && IsServiceAddress(url)) {
                serviceUrl = url;
                return;
            }
            // A file with no line to read is passed over silently, while a blank first line is
            // reported like any other unusable one.
            if (got) {
                LogWarning("%s does not name an https address; using the local score server",
                           kServerFile);
            }
        }
    }
    // Without the module (the dl layer logs its absence once) requests fail and scores stay in
    // this computer's tables.
    serviceUrl = kLocalService;
    // Load needs gameId and key, so both must be set before this method runs. The handle is passed
    // as configured, which may be empty even when gameId has fallen back to the game's name.
    localServer = THiscoreServerModule::Load(gameHandle, gameId, key);
}

// Opens the request and adds the parameters common to every action. The caller adds its own
// afterwards and then calls StartRequest. This is done even when the local module will answer.
void TLdHiscoresData::PrepareRequest(const char* action) {
    http->Open(serviceUrl, true, str());
    http->AddParam("lang", language);
    http->AddParam("ver", "1.0");
    // "tables" and "get" name the action before the game; submissions after it.
    if (std::strcmp(action, "tables") == 0 || std::strcmp(action, "get") == 0) {
        http->AddParam("action", action);
        http->AddParam("game", gameId);
    } else {
        http->AddParam("game", gameId);
        http->AddParam("action", action);
    }
}

// Each request gets a job of its own. A late answer to an earlier request writes into the older
// job, which its callback keeps alive, and so cannot be taken for the new one's.
void TLdHiscoresData::StartRequest() {
    replyJob = std::make_shared<THiscoreReplyJob>();
    // The caller has already handed the request to the module, so nothing is sent over HTTP;
    // PollRequest fetches the reply once the module has finished.
    if (localServer) return;
    std::shared_ptr<THiscoreReplyJob> job = replyJob;
    http->Send(1, [job](std::string_view text) {
        job->reply = ReadHiscoreReply(text);
        // The release store comes after the reply is written and pairs with the acquire load in
        // PollRequest: whoever sees done set also sees the whole reply.
        job->done.store(true, std::memory_order_release);
    });
}

// The local server answers on the main thread; its reply is read on a thread of its own.
static void ReadLocalReply(const std::shared_ptr<THiscoreReplyJob>& job, std::string text) {
    // Set before the reading begins, so that later polls do not start a second reader for the same
    // job.
    job->started = true;
    auto read = [job](const std::string& reply) {
        job->reply = ReadHiscoreReply(reply);
        job->done.store(true, std::memory_order_release);
    };
    try {
        // The detached thread holds its own copy of the text and a share of the job, so it can
        // finish even after the client has moved on to another request or is gone.
        std::thread(read, text).detach();
    } catch (const std::system_error&) {
        // No thread could be started, so the reply is read here; done is then already set when
        // PollRequest tests it. The text is still whole because the thread was given a copy.
        read(text);
    }
}

// Accounts are keyed by the current player, not by the account name. Without remember, that
// player's entry is dropped. Only the map in memory changes here.
void TLdHiscoresData::RememberAccount(bool remember, const str& name) {
    if (!remember) {
        accounts.erase(playerName);
        return;
    }
    // The limit stops new players only; a player who already has an entry can still replace it
    // when the map is full.
    if (accounts.count(playerName) == 0 && accounts.size() >= kSavedAccounts) {
        LogWarning("HiScores: no more accounts are remembered; %s's is not", playerName.c_str());
        return;
    }
    // Only the account name: the password is asked again at each submission.
    accounts[playerName] = THiscoreAccount{playerName, FitSaved(name, kSavedNameBytes), str()};
}

// Copies the current player's medals and the player's name, so that PollRequest can mark exactly
// these as sent even if another player or further medals have come in meanwhile.
void TLdHiscoresData::NotePendingMedals() {
    const THiscoreMedalList* list = MedalsOf(playerName);
    pendingHasMedals = list != nullptr;
    pendingMedalsPlayer = playerName;
    pendingMedalList = list != nullptr ? *list : THiscoreMedalList();
}

// ---- Client ----------------------------------------------------------------------------------

TLdHiscores::TLdHiscores(bool keepLocalData) {
    // A missing key is only logged, and construction goes on with an empty one.
    const str key = GetSetting(kSettingEncryptionKey, "");
    if (key.IsEmpty())
        WriteLogLine("ERROR: No encryption key set before TLdHiscores construction!");
    data_ = std::make_unique<TLdHiscoresData>(key, keepLocalData);
    TLdHiscoresData& d = *data_;
    const str handle = GetSetting(kSettingLdGameHandle, "");
    d.gameId = handle.IsNotEmpty() ? handle : GetSetting(kSettingGameName, "");
    d.version = TLdHiscoresData::FitSaved(GetSetting(kSettingVersion, ""), kSavedVersionBytes);
    d.language = "en";
    // Modes are numbered from 1 without gaps, since the first empty setting ends the loop: with
    // modes 1 and 3 set, only mode 1 is taken. Names are fitted as in SetRequestValue, so the two
    // compare equal.
    for (int i = 1; i <= kHiscoreServerModes; ++i) {
        const str mode = GetSetting(str::Format("%s%d", kSettingLdGameModeName, i), "");
        if (mode.IsEmpty()) break;
        d.ownModes.insert(TLdHiscoresData::FitSaved(mode, kSavedModeBytes));
    }
    d.Load();
    // Must follow the "en" default above, which the settings file may replace, while ChooseService
    // needs the game id and key set earlier.
    d.ReadSettingsFile();
    d.ChooseService(handle);
}

// Defined here, where TLdHiscoresData is complete; the header only declares that class, and
// unique_ptr cannot delete an incomplete type.
TLdHiscores::~TLdHiscores() = default;

// Changes what later requests send. Unknown kinds are ignored, and so is a language once the
// settings file has fixed one.
void TLdHiscores::SetRequestValue(int kind, const str& value) {
    TLdHiscoresData& d = *data_;
    switch (kind) {
        case kHiscoreLanguage:
            if (!d.languageFixed) d.language = value;
            break;
        // The player and the mode are held as the saved file keeps them, so that its rows match.
        case kHiscorePlayer:
            d.playerName = TLdHiscoresData::FitSaved(value, kSavedNameBytes);
            // The account belonged to the previous player, so score requests carry no username
            // until a submission sets one again.
            d.accountName = str();
            break;
        case kHiscoreGameMode:
            d.gameMode = TLdHiscoresData::FitSaved(value, kSavedModeBytes);
            break;
        default:
            break;
    }
}

void TLdHiscores::RequestCategories() {
    TLdHiscoresData& d = *data_;
    d.PrepareRequest("tables");
    if (d.localServer) d.localServer->RequestCategories(d.gameId);
    d.StartRequest();
    // Tells PollRequest which reader the reply needs; each request method sets it for its own
    // kind.
    d.pendingKind = kPendingTables;
}

// tableIndex counts in the list from the last category reply. An index outside it does not stop
// the request: the table parameter is left out, and the module gets null for it.
void TLdHiscores::RequestScores(int tableIndex) {
    TLdHiscoresData& d = *data_;
    d.PrepareRequest("get");
    d.http->AddParam("type", d.gameMode);
    const bool validTable = tableIndex >= 0 && tableIndex < int(d.tables.size());
    if (validTable) d.http->AddParam("table", d.tables[std::size_t(tableIndex)].id);
    d.http->AddParam("numScores", kHiscoreMaxLocalRows);
    if (d.accountName.IsNotEmpty()) d.http->AddParam("username", d.accountName);
    if (d.localServer) {
        d.localServer->RequestScores(
            d.gameId, d.gameMode,
            validTable ? d.tables[std::size_t(tableIndex)].id.c_str() : nullptr,
            d.accountName.IsNotEmpty() ? d.accountName.c_str() : nullptr);
    }
    d.StartRequest();
    d.pendingKind = kPendingScores;
}

int TLdHiscores::GetNumTables() const {
    return int(data_->tables.size());
}

// On failure the out string is left untouched.
bool TLdHiscores::GetTableName(int index, str* name) const {
    if (name == nullptr || index < 0 || index >= int(data_->tables.size())) return false;
    *name = data_->tables[std::size_t(index)].name;
    return true;
}

// Call until the result is no longer kHiscoreRunning, then stop: the reply job is kept, so a
// further call may handle the same reply again. qualified is written only for a submission that
// succeeded.
int TLdHiscores::PollRequest(str* message, bool* qualified) {
    TLdHiscoresData& d = *data_;
    if (!d.http) return kHiscoreFailed;
    const int state = d.localServer ? d.localServer->GetStatus() : d.http->GetStatus();
    if (state == kHttpRunning) return kHiscoreRunning;
    if (state != kHttpFinished) {
        // The exchange itself failed and there is no server text to show, so the configured
        // default error comes first.
        if (message != nullptr) *message = d.ChooseMessage(d.defaultError, str());
        return kHiscoreFailed;
    }
    // No request has been started yet.
    if (!d.replyJob) return kHiscoreFailed;
    // The first poll after the module finishes takes its contents and starts the reading; unless
    // that is done at once, this and later polls report running until the job is done.
    if (d.localServer && !d.replyJob->started) {
        ReadLocalReply(d.replyJob, std::string(d.localServer->GetContents().View()));
    }
    if (!d.replyJob->done.load(std::memory_order_acquire)) return kHiscoreRunning;
    const THiscoreReply& reply = d.replyJob->reply;
    int result = kHiscoreDone;
    switch (d.pendingKind) {
        case kPendingTables:
            if (!d.ReadTableList(reply)) {
                // Here a reply did arrive, so its own message goes before the configured default.
                if (message != nullptr) *message = d.ChooseMessage(d.lastMessage, d.defaultError);
                result = kHiscoreFailed;
            }
            break;
        case kPendingScores:
            if (!d.ReadScoreTable(reply)) {
                // These two causes replace the message with a more exact one; an invalid mode is
                // tested first and wins when the category list is empty too.
                if (reply.missingType) {
                    d.lastMessage = "Score request failed because game mode is not valid";
                } else if (d.tables.empty()) {
                    d.lastMessage =
                        "Score request failed because no category information has been received "
                        "yet";
                }
                if (message != nullptr) *message = d.ChooseMessage(d.lastMessage, d.defaultError);
                result = kHiscoreFailed;
            }
            break;
        default: {
            if (!d.CheckReply(reply)) {
                if (message != nullptr) *message = d.ChooseMessage(d.lastMessage, d.defaultError);
                result = kHiscoreFailed;
                // The server rejected the login, so the remembered name is dropped and
                // GetSavedAccount no longer offers it.
                if (reply.invalidLogin) d.accounts.erase(d.playerName);
                break;
            }
            const bool hasScore = reply.hasScore;
            // A reply about medals never counts as a qualified score and leaves the score rows'
            // submitted marks alone.
            if (reply.hasMedals) {
                if (qualified != nullptr) *qualified = false;
            } else {
                if (d.pendingHasTable) {
                    // Looks up the mode noted at submission, because gameMode may have been
                    // changed while the request ran.
                    auto table = d.localTables.find(d.pendingTableMode);
                    if (table != d.localTables.end()) {
                        for (THiscoreRow& row : table->second.rows) {
                            if (row.name == d.playerName) row.submitted = true;
                        }
                    }
                }
                d.Save();
                if (qualified != nullptr) *qualified = hasScore;
            }
            // Only medals that went with this submission count as sent; one earned while the
            // request ran stays unsent.
            if (d.pendingHasMedals) {
                auto list = d.medals.find(d.pendingMedalsPlayer);
                // The player may have been removed since the submission, in which case there is
                // nothing to mark.
                if (list != d.medals.end()) {
                    for (THiscoreMedal& medal : list->second) {
                        for (const THiscoreMedal& carried : d.pendingMedalList) {
                            // A medal is identified by name, per and mode together, so the same
                            // name earned in another mode keeps its own sent mark.
                            if (medal.name == carried.name && medal.per == carried.per &&
                                medal.mode == carried.mode) {
                                medal.sent = true;
                            }
                        }
                    }
                }
                d.pendingHasMedals = false;
                d.pendingMedalList.clear();
                d.Save();
            }
            break;
        }
    }
    return result;
}

// Reads what as two bits: 1 for the score, 2 for the medals. With 3 the score path runs and takes
// the medals along; with 2 only the medals go. An account name that is not ASCII is refused before
// anything is sent.
bool TLdHiscores::Submit(const str& name, const str& password, bool rememberAccount, int what) {
    TLdHiscoresData& d = *data_;
    if (!name.IsAscii()) {
        WriteLogLine(str("ERROR -------- ERROR -------- Invalid User name ") + name);
        return false;
    }
    if ((what & 1) != 0) {
        return SubmitScores(name.c_str(), password.c_str(), rememberAccount, (what & 2) != 0);
    }
    const THiscoreMedalList* list = d.MedalsOf(d.playerName);
    if ((what & 2) != 0 && list != nullptr && !list->empty()) {
        const str elements = d.MedalElements(d.playerName, true);
        if (!SubmitMedals(elements.c_str(), name.c_str(), password.c_str(), rememberAccount)) {
            return false;
        }
        // Must come after SubmitMedals, which clears pendingHasMedals; noting the medals earlier
        // would lose the note and they would stay unsent.
        d.NotePendingMedals();
        return true;
    }
    return false;
}

// Sends the current player's row for the current mode, with the medals if asked. Null name or
// password counts as empty. Returns false, with no request started, when there is neither a row
// nor medals to send.
bool TLdHiscores::SubmitScores(const char* name, const char* password, bool rememberAccount,
                               bool withMedals) {
    TLdHiscoresData& d = *data_;
    d.pendingHasMedals = false;
    auto table = d.localTables.find(d.gameMode);
    d.pendingHasTable = table != d.localTables.end();
    d.pendingTableMode = d.gameMode;
    const THiscoreRow* row = nullptr;
    if (d.pendingHasTable) {
        for (const THiscoreRow& r : table->second.rows) {
            if (r.name == d.playerName) {
                // Rows stand in descending score order, so the first match is the player's best
                // score in this mode.
                row = &r;
                break;
            }
        }
    }
    const THiscoreMedalList* list = d.MedalsOf(d.playerName);
    const bool hasMedals = list != nullptr && !list->empty();
    if (row == nullptr) {
        if (!withMedals || !hasMedals) return false;
        // With no score to send, the medals go alone. Passing 2 leaves the score bit clear, so
        // Submit cannot come back here.
        return Submit(name != nullptr ? name : "", password != nullptr ? password : "",
                      rememberAccount, 2);
    }
    const str entered = name != nullptr ? name : "";
    const str secret = password != nullptr ? password : "";
    str elements;
    // Medals travel with a score only when a password was entered; without one the score goes
    // alone and the medals stay unsent.
    if (withMedals && secret.IsNotEmpty() && hasMedals) {
        elements = d.MedalElements(d.playerName, false);
        d.NotePendingMedals();
    }
    const std::string document = d.BuildScoreDocument(*row, entered, secret, elements);
    // A submission without a password leaves no account name, so the next score request carries no
    // username.
    d.accountName = secret.IsNotEmpty() ? entered : str();
    d.PrepareRequest("submit");
    // Over HTTP the document goes enciphered as one parameter, while the module below gets the
    // separate values and the key.
    d.http->AddParam("score", d.EncipherDocument(document));
    if (d.localServer) {
        d.localServer->SubmitScore(d.gameId, d.gameMode, entered, secret, row->guid, row->version,
                                   row->gameData, row->score, d.key, elements);
    }
    d.StartRequest();
    d.pendingKind = kPendingSubmission;
    d.RememberAccount(rememberAccount, entered);
    return true;
}

// Sends ready-made medal elements. A null argument is refused here, unlike in SubmitScores, though
// an empty password is accepted.
bool TLdHiscores::SubmitMedals(const char* medalElements, const char* name, const char* password,
                               bool rememberAccount) {
    TLdHiscoresData& d = *data_;
    // Forgets the medals of an earlier submission, so this reply cannot mark them. Submit notes
    // its own list after this call; a direct caller gets no medals marked as sent.
    d.pendingHasMedals = false;
    if (name == nullptr || password == nullptr || medalElements == nullptr) return false;
    const str entered = name;
    if (!entered.IsAscii()) {
        WriteLogLine(str("ERROR -------- ERROR -------- Invalid User name ") + entered);
        return false;
    }
    const std::string document = d.BuildMedalsDocument(entered, password, medalElements);
    d.accountName = entered;
    d.PrepareRequest("medals");
    d.http->AddParam("medals", d.EncipherDocument(document));
    if (d.localServer) {
        d.localServer->SubmitMedals(d.gameId, d.gameMode, entered, password, medalElements, d.key);
    }
    d.StartRequest();
    d.pendingKind = kPendingSubmission;
    d.RememberAccount(rememberAccount, entered);
    return true;
}

// The local count is for the current mode's table, 0 when that mode has none; otherwise it is that
// of the server table held now.
int TLdHiscores::GetNumScores(bool local) const {
    if (!local) return int(data_->serverScores.rows.size());
    auto table = data_->localTables.find(data_->gameMode);
    return table == data_->localTables.end() ? 0 : int(table->second.rows.size());
}

// index counts from 0 in the same table that GetNumScores measures for the same local flag. On
// failure no out value is written.
bool TLdHiscores::GetScore(bool local, int index, int* rank, str* name, bool* anonymous, int* score,
                           str* gameData) const {
    const std::vector<THiscoreRow>* rows = &data_->serverScores.rows;
    if (local) {
        auto table = data_->localTables.find(data_->gameMode);
        if (table == data_->localTables.end()) return false;
        rows = &table->second.rows;
    }
    if (index < 0 || index >= int(rows->size())) return false;
    const THiscoreRow& row = (*rows)[std::size_t(index)];
    if (rank != nullptr) *rank = row.rank;
    if (name != nullptr) *name = row.name;
    if (anonymous != nullptr) *anonymous = row.anonymous;
    if (score != nullptr) *score = row.score;
    if (gameData != nullptr) *gameData = row.gameData;
    return true;
}

bool TLdHiscores::GetEligibleScore(int kind, int* score, int* rank, str* gameData) const {
    const THiscoreRow* row = nullptr;
    // row is read only after FindEligible has succeeded; until then it is null.
    if (!data_->FindEligible(kind, &row)) return false;
    if (score != nullptr) *score = row->score;
    if (rank != nullptr) *rank = row->rank;
    if (gameData != nullptr) *gameData = row->gameData;
    return true;
}

bool TLdHiscores::GetSavedAccount(str* name, str* password) const {
    // Emptied before the lookup, so a caller's old password text does not survive even when no
    // account is found.
    if (password != nullptr) *password = str();
    auto it = data_->accounts.find(data_->playerName);
    if (it == data_->accounts.end()) return false;
    if (name != nullptr) *name = it->second.name;
    return true;
}

void TLdHiscores::AddLocalScore(int score, bool bestOnly, const str& gameData) {
    data_->InsertLocalScore(score, bestOnly, gameData);
}

void TLdHiscores::AddMedal(const str& name, int per, const str& gameData) {
    data_->AddMedal(name, per, gameData);
}

int TLdHiscores::GetNumMedals() const {
    const THiscoreMedalList* list = data_->MedalsOf(data_->playerName);
    return list == nullptr ? 0 : int(list->size());
}

int TLdHiscores::GetNumUnsentMedals() const {
    const THiscoreMedalList* list = data_->MedalsOf(data_->playerName);
    if (list == nullptr) return 0;
    int count = 0;
    for (const THiscoreMedal& m : *list) count += m.sent ? 0 : 1;
    return count;
}

bool TLdHiscores::GetMedal(int index, str* name, int* per, str* mode, str* gameData) const {
    const THiscoreMedalList* list = data_->MedalsOf(data_->playerName);
    if (list == nullptr || index < 0 || index >= int(list->size())) return false;
    const THiscoreMedal& m = (*list)[std::size_t(index)];
    if (name != nullptr) *name = m.name;
    // Gives 0 for "game" and 1 for any other text.
    if (per != nullptr) *per = m.per == "game" ? 0 : 1;
    if (mode != nullptr) *mode = m.mode;
    if (gameData != nullptr) *gameData = m.gameData;
    return true;
}

void TLdHiscores::RemovePlayer(const str& player) {
    data_->RemovePlayer(player);
}

const str& TLdHiscores::GetDamagedCopy() const {
    return data_->damagedCopy;
}

const str& TLdHiscores::GetUnsavedPath() const {
    return data_->unsavedPath;
}

str TLdHiscores::GetServiceUrl() const {
    return data_->serviceUrl;
}

str TLdHiscores::GetMedalElements(bool withMode) const {
    return data_->MedalElements(data_->playerName, withMode);
}

// False also when the local service was chosen but its module did not load, although GetServiceUrl
// then still answers "local".
bool TLdHiscores::HasLocalServer() const {
    return data_->localServer != nullptr;
}

}  // namespace VR50
