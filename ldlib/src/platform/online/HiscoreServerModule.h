// The local score server module ("ldservlet_stub"), which answers the high-score client's
// requests in place of an online service; the client's default service. The module loads only
// from the program's own folder (the dl layer) and its exports are looked up at each call.
//
// Thread: main thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "oslayer/dl/dl.h"

namespace VR50 {

class THiscoreServerModule {
public:
    static constexpr const char* kModuleName = "ldservlet_stub.dll";

    // The module set up for the game, or null when it is absent or has no server. With gameId empty
    // the module reads its own definition file; otherwise it gets the game's modes and medals from
    // the settings "ldgamemodename<n>" and "ldgamemedalname<n>".
    static std::unique_ptr<THiscoreServerModule> Load(const str& gameHandle, const str& gameId,
                                                      const str& key);
    ~THiscoreServerModule();
    THiscoreServerModule(const THiscoreServerModule&) = delete;
    THiscoreServerModule& operator=(const THiscoreServerModule&) = delete;

    void RequestCategories(const str& gameId);
    // tableId and username may be null.
    void RequestScores(const str& gameId, const str& gameMode, const char* tableId,
                       const char* username);
    void SubmitScore(const str& gameId, const str& gameMode, const str& name, const str& password,
                     const str& guid, const str& version, const str& gameData, int score,
                     const str& key, const str& medalElements);
    void SubmitMedals(const str& gameId, const str& gameMode, const str& name, const str& password,
                      const str& medalElements, const str& key);
    // 0 running, 1 finished, anything else failed.
    int GetStatus();
    // The reply; empty when the module answers none.
    str GetContents();

private:
    THiscoreServerModule(dl::HMODULE module, void* server) : module_(module), server_(server) {}
    dl::FARPROC Export(const char* name) const;
    // Logs what the module found in its data file that the log should hold (a file it refused,
    // or one it shows but cannot keep whole), once each.
    void TellNote() const;

    dl::HMODULE module_;
    void* server_;
};

}  // namespace VR50
