// Test-only local score server module: answers each request at once with a fixed reply of the
// service's form and notes the arguments of the last call for the test to read.
#include <string>

namespace {

// Keeps one record for each server handle, which callers hold as an opaque pointer. Set-up calls
// overwrite the setup text; request calls overwrite both the argument note and the reply before
// they return, so the status and contents calls find a finished answer with no waiting. The two
// reading functions at the end take no handle and go through a global pointer to the server
// created last.
struct Server {
    std::string setup;
    std::string lastCall;
    std::string reply;
};

Server* gNewest = nullptr;  // the server the test asks about

// Building a std::string from a null pointer is undefined, so null is written out as "(null)",
// which also lets a test tell it from an empty argument.
std::string Text(const char* s) {
    return s != nullptr ? s : "(null)";
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* HiscoreServer_CreateLocalServer() {
    // The caller owns the server. A second create moves the pointer on but leaves the earlier
    // server alive for its own caller to free.
    gNewest = new Server;
    return gNewest;
}

__attribute__((visibility("default"))) void HiscoreServer_LoadServerDefFile(void* server) {
    static_cast<Server*>(server)->setup = "deffile";
}

__attribute__((visibility("default"))) void HiscoreServer_SetServerInfo(
    void* server, const char* gameId, const char* key, const char** modes, int modeCount,
    const char** medals, int medalCount) {
    std::string s = "info " + Text(gameId) + " " + Text(key);
    // A count of 0 leaves its array untouched, so that array may be null. Game "g", key "k" and
    // one mode "a" give "info g k mode:a".
    for (int i = 0; i < modeCount; ++i) s += " mode:" + Text(modes[i]);
    for (int i = 0; i < medalCount; ++i) s += " medal:" + Text(medals[i]);
    static_cast<Server*>(server)->setup = s;
}

__attribute__((visibility("default"))) void HiscoreServer_RequestCategoryInformation(
    void* server, const char* gameId) {
    auto* s = static_cast<Server*>(server);
    s->lastCall = "tables " + Text(gameId);
    s->reply =
        "<hiscore><tables><table table=\"local\" name=\"This computer\"/></tables></hiscore>";
}

__attribute__((visibility("default"))) void HiscoreServer_RequestScores(void* server,
                                                                        const char* gameId,
                                                                        const char* gameMode,
                                                                        const char* tableId,
                                                                        const char* username) {
    auto* s = static_cast<Server*>(server);
    s->lastCall =
        "get " + Text(gameId) + " " + Text(gameMode) + " " + Text(tableId) + " " + Text(username);
    s->reply =
        "<hiscore><scores><score name=\"Local\" score=\"42\" rank=\"1\"/></scores></hiscore>";
}

__attribute__((visibility("default"))) void HiscoreServer_SubmitScore(
    void* server, const char* gameId, const char* gameMode, const char* name, const char* password,
    const char* guid, const char* version, const char* gameData, int score, const char* key,
    const char* medalElements) {
    auto* s = static_cast<Server*>(server);
    // The guid is noted by its length, not its text; a null one counts as 6, the length of
    // "(null)".
    s->lastCall = "submit " + Text(gameId) + " " + Text(gameMode) + " " + Text(name) + " " +
                  Text(password) + " " + std::to_string(Text(guid).size()) + " " + Text(version) +
                  " " + Text(gameData) + " " + std::to_string(score) + " " + Text(key) + " " +
                  Text(medalElements);
    s->reply = "<hiscore><score/></hiscore>";
}

__attribute__((visibility("default"))) void HiscoreServer_SubmitMedals(
    void* server, const char* gameId, const char* gameMode, const char* name, const char* password,
    const char* medalElements, const char* key) {
    auto* s = static_cast<Server*>(server);
    s->lastCall = "medals " + Text(gameId) + " " + Text(gameMode) + " " + Text(name) + " " +
                  Text(password) + " " + Text(medalElements) + " " + Text(key);
    s->reply = "<hiscore><medals/></hiscore>";
}

// Gives 2 until the first request; from then on 1, as each request leaves a reply that is not
// empty.
__attribute__((visibility("default"))) int HiscoreServer_GetStatus(void* server) {
    return static_cast<Server*>(server)->reply.empty() ? 2 : 1;
}

// The text belongs to the server: the next request or the free ends the pointer's life.
__attribute__((visibility("default"))) const char* HiscoreServer_GetContents(void* server) {
    return static_cast<Server*>(server)->reply.c_str();
}

__attribute__((visibility("default"))) void HiscoreServer_FreeLocalServer(void* server) {
    // Cleared before the delete so that the reading functions below return "" and do not touch
    // freed memory.
    if (server == gNewest) gNewest = nullptr;
    delete static_cast<Server*>(server);
}

// For the test: what the module was told at set-up and by the last request.
__attribute__((visibility("default"))) const char* ServletStub_Setup() {
    return gNewest != nullptr ? gNewest->setup.c_str() : "";
}
__attribute__((visibility("default"))) const char* ServletStub_LastCall() {
    return gNewest != nullptr ? gNewest->lastCall.c_str() : "";
}
}
