// Plays one Flash movie over the game window through the flash layer. This platform has no
// Flash Player, so Start answers false and the callers' own failure paths run (a comic is
// skipped, a script's movie wait ends at once); every other operation is harmless.
//
// Thread: main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"

namespace VR50 {

class TScriptMovieHost;
class TStringTable;

class TFlashHost {
public:
    explicit TFlashHost(const str& movie);
    ~TFlashHost();
    TFlashHost(const TFlashHost&) = delete;
    TFlashHost& operator=(const TFlashHost&) = delete;

    // False when the movie cannot be shown; whatever was set up is taken down again.
    [[nodiscard]] bool Start(bool loop, bool passVars, bool interactive);
    bool IsPlaying();
    str GetVariable(const str& name, const str& defaultValue);
    void SetVariable(const str& name, const str& value);
    // Safe to call more than once. Each call paints the screen window's colour over the place
    // the movie had, in one presented frame, when a frame can be begun.
    void Stop();
    bool IsAvailable() const { return true; }

    // The control is registered and its file readable.
    static bool IsFlashInstalled();
    // The FlashVars text a movie gets when the string table's Flash texts are passed: each Flash
    // label with its URL-encoded text, "FLASH_" labels without that prefix ("FLASH_mvolume"
    // with 0.50 gives "mvolume=0.50"), joined by "&"; empty without a table or labels. The text
    // holds at most kMaxFlashVarsBytes: the labels that would pass it are left out, with one
    // log line (a handed strings file may hold any number of Flash labels).
    static str BuildFlashVars(TStringTable* table);
    // The game ships no Flash label; a label expands to at most 64 KiB, and one such label,
    // URL-encoded, fits.
    static constexpr std::uint32_t kMaxFlashVarsBytes = std::uint32_t(256) << 10;

private:
    [[nodiscard]] bool LoadMovie(bool loop, bool passVars);

    str movie_;
    str flashVars_;  // what LoadMovie hands the control
    bool cursorWasShown_ = true;
    bool interactive_ = false;
    bool controlCreated_ = false;
};

// The window script's movie host over a TFlashHost: _StartMovie's translate flag passes the
// string table's Flash texts, its input flag makes the movie interactive.
std::unique_ptr<TScriptMovieHost> MakeFlashMovieHost(const str& movie);

}  // namespace VR50
