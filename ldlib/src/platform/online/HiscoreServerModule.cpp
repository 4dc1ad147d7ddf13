/*
 * Runs high-score requests through a library loaded at run time instead of linking to it. Load
 * opens the library, creates a server object inside it and configures that object; the wrapper
 * then owns both until it is destroyed. Requests look up their export by name and pass the server
 * pointer as first argument, and a missing export makes a request do nothing. Results are not
 * returned by the requests themselves: status and contents are fetched through separate calls.
 * Notes left by the library are written to the log after loading and whenever contents are
 * fetched.
 */
#include "platform/online/HiscoreServerModule.h"

#include "core/base/Log.h"
#include "core/files/Settings.h"

namespace VR50 {
namespace {

using CreateFn = void* (*)();
using LoadDefFn = void (*)(void*);
using SetInfoFn = void (*)(void*, const char*, const char*, const char**, int, const char**, int);
using CategoriesFn = void (*)(void*, const char*);
using ScoresFn = void (*)(void*, const char*, const char*, const char*, const char*);
using SubmitScoreFn = void (*)(void*, const char*, const char*, const char*, const char*,
                               const char*, const char*, const char*, int, const char*,
                               const char*);
using SubmitMedalsFn = void (*)(void*, const char*, const char*, const char*, const char*,
                                const char*, const char*);
using StatusFn = int (*)(void*);
using ContentsFn = const char* (*)(void*);
using FreeFn = void (*)(void*);
using NoteFn = const char* (*)(void*);

// The cast is unchecked: the function type named by the caller must match the export exactly,
// since the compiler cannot compare them. A null address stays null, so callers test the result
// before calling.
template <class Fn>
Fn As(dl::FARPROC proc) {
    return reinterpret_cast<Fn>(proc);
}

// "<prefix>1", "<prefix>2", ... up to the first empty value.
std::vector<str> ReadNumberedSettings(const char* prefix) {
    std::vector<str> values;
    for (int i = 1;; ++i) {
        str value = GetSetting(str::Format("%s%d", prefix, i), "");
        // A gap ends the list: with values 1, 2 and 4 set, only the first two are returned.
        if (value.IsEmpty()) break;
        values.push_back(value);
    }
    return values;
}

}  // namespace

// Returns null if the library cannot be loaded, lacks the create function or creates no server.
// Otherwise the caller owns the result.
std::unique_ptr<THiscoreServerModule> THiscoreServerModule::Load(const str& gameHandle,
                                                                 const str& gameId,
                                                                 const str& key) {
    dl::HMODULE module = dl::LoadLibrary(kModuleName);
    if (module == nullptr) return nullptr;
    auto create = As<CreateFn>(dl::GetProcAddress(module, "HiscoreServer_CreateLocalServer"));
    void* server = create != nullptr ? create() : nullptr;
    // No wrapper exists yet to release the library, so it is freed by hand here. Once the wrapper
    // is built, its destructor does this.
    if (server == nullptr) {
        (void)dl::FreeLibrary(module);
        return nullptr;
    }
    std::unique_ptr<THiscoreServerModule> result(new THiscoreServerModule(module, server));
    // The handle is only tested, not passed on: an empty one makes the library load its definition
    // file, any other makes it take the ids, modes and medal names from here. If the chosen export
    // is missing, the server is still returned, without that setup.
    if (gameHandle.IsEmpty()) {
        if (auto loadDef = As<LoadDefFn>(result->Export("HiscoreServer_LoadServerDefFile"))) {
            loadDef(server);
        }
    } else if (auto setInfo = As<SetInfoFn>(result->Export("HiscoreServer_SetServerInfo"))) {
        const std::vector<str> modes = ReadNumberedSettings(kSettingLdGameModeName);
        const std::vector<str> medalNames = ReadNumberedSettings(kSettingLdGameMedalName);
        // These arrays hold pointers into the strings of modes and medalNames. Both lists must
        // therefore stay alive and unchanged until setInfo returns.
        std::vector<const char*> modeTexts;
        std::vector<const char*> medalTexts;
        for (const str& m : modes) modeTexts.push_back(m.c_str());
        for (const str& m : medalNames) medalTexts.push_back(m.c_str());
        // An empty list is passed as a null pointer with count 0.
        setInfo(server, gameId.c_str(), key.c_str(), modeTexts.empty() ? nullptr : modeTexts.data(),
                int(modeTexts.size()), medalTexts.empty() ? nullptr : medalTexts.data(),
                int(medalTexts.size()));
    }
    result->TellNote();
    return result;
}

void THiscoreServerModule::TellNote() const {
    auto f = As<NoteFn>(Export("HiscoreServer_TakeLogNote"));
    const char* note = f != nullptr ? f(server_) : nullptr;
    // The note goes in as an argument and not as the format, so a percent sign in it is harmless.
    if (note != nullptr && *note != '\0') LogWarning("HiScores: %s", note);
}

// The server must be freed first, because the code that frees it lives in the library released on
// the next line.
THiscoreServerModule::~THiscoreServerModule() {
    if (auto freeServer = As<FreeFn>(Export("HiscoreServer_FreeLocalServer"))) freeServer(server_);
    (void)dl::FreeLibrary(module_);
}

dl::FARPROC THiscoreServerModule::Export(const char* name) const {
    return dl::GetProcAddress(module_, name);
}

void THiscoreServerModule::RequestCategories(const str& gameId) {
    if (auto f = As<CategoriesFn>(Export("HiscoreServer_RequestCategoryInformation"))) {
        f(server_, gameId.c_str());
    }
}

// tableId and username are handed over as raw pointers, so a null reaches the library as null,
// whereas the str arguments arrive as text.
void THiscoreServerModule::RequestScores(const str& gameId, const str& gameMode,
                                         const char* tableId, const char* username) {
    if (auto f = As<ScoresFn>(Export("HiscoreServer_RequestScores"))) {
        f(server_, gameId.c_str(), gameMode.c_str(), tableId, username);
    }
}

void THiscoreServerModule::SubmitScore(const str& gameId, const str& gameMode, const str& name,
                                       const str& password, const str& guid, const str& version,
                                       const str& gameData, int score, const str& key,
                                       const str& medalElements) {
    if (auto f = As<SubmitScoreFn>(Export("HiscoreServer_SubmitScore"))) {
        f(server_, gameId.c_str(), gameMode.c_str(), name.c_str(), password.c_str(), guid.c_str(),
          version.c_str(), gameData.c_str(), score, key.c_str(), medalElements.c_str());
    }
}

// Here the medal elements come before the key, while SubmitScore passes the key first. All are
// plain text pointers, so a swap would compile unnoticed.
void THiscoreServerModule::SubmitMedals(const str& gameId, const str& gameMode, const str& name,
                                        const str& password, const str& medalElements,
                                        const str& key) {
    if (auto f = As<SubmitMedalsFn>(Export("HiscoreServer_SubmitMedals"))) {
        f(server_, gameId.c_str(), gameMode.c_str(), name.c_str(), password.c_str(),
          medalElements.c_str(), key.c_str());
    }
}

int THiscoreServerModule::GetStatus() {
    auto f = As<StatusFn>(Export("HiscoreServer_GetStatus"));
    // Without the export the answer is a fixed 2 and the library is not asked.
    return f != nullptr ? f(server_) : 2;
}

str THiscoreServerModule::GetContents() {
    // Notes are logged first, so they appear even when there are no contents to return. Null
    // contents become an empty string.
    TellNote();
    auto f = As<ContentsFn>(Export("HiscoreServer_GetContents"));
    const char* text = f != nullptr ? f(server_) : nullptr;
    return text != nullptr ? str(text) : str();
}

}  // namespace VR50
