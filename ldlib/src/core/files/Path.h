// Text conversions and folder utilities under the file layer: UTF-8 <-> UTF-16,
// full paths, folder listings, case-insensitive matching of real paths, and the
// game's data folders.
//
// On Linux the file system takes UTF-8 bytes, so file calls use the engine text
// as it is; the UTF-16 forms serve the interfaces that want UTF-16 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/str.h"

namespace VR50 {

// Owns a zero-terminated UTF-16 buffer (null when empty). Move-only.
class TWideString {
public:
    TWideString() = default;
    explicit TWideString(char16_t* owned) : buffer_(owned) {}
    ~TWideString();
    TWideString(const TWideString&) = delete;
    TWideString& operator=(const TWideString&) = delete;
    TWideString(TWideString&& other) noexcept;
    TWideString& operator=(TWideString&& other) noexcept;

    const char16_t* Get() const { return buffer_; }
    operator const char16_t*() const { return buffer_; }

private:
    char16_t* buffer_ = nullptr;
};

// Always yields a terminated buffer (2 * Length() + 1 units, more when
// malformed bytes need them). Invalid UTF-8
// becomes U+FFFD; code points above U+FFFF become surrogate pairs.
TWideString Utf8ToWide(const str& text);
// Converts up to the terminator; unpaired surrogates become U+FFFD.
str WideToUtf8(const char16_t* text);

// The absolute, lexically normalised form of a path (".", ".." and repeated
// separators folded); the empty text when the current folder cannot be read.
str GetFullPath(const char16_t* path);
str GetFullPath(const char* path);
str GetFullPath(const str& path);

// ASCII letters lowered and "\" turned into "/": the form of engine path keys.
str LowerEnginePath(const str& path);

// Resolves a file-system path component by component against the real file
// system, ignoring case where no exact match exists, and answers the path with
// the case of what exists. Components that match nothing are kept as given, so
// a new file's path comes back unchanged below its existing folders.
str MatchPathCase(const str& path);

// One folder listing. Entries come in byte order of their names; "." and ".."
// never appear, nor do entries that are neither folders nor regular files once
// their links are followed (pipes, sockets, devices: opening one may wait for
// ever). A link that leads nowhere is listed as a file.
class TDirectoryScan {
public:
    // A folder holding more than `most` entries is not listed at all: Next answers
    // false at once and IsPastBound says so. Reading stops at the first entry past
    // the bound, so a folder of millions costs no more than the bound.
    explicit TDirectoryScan(const str& folder, std::size_t most = SIZE_MAX);
    ~TDirectoryScan();
    TDirectoryScan(const TDirectoryScan&) = delete;
    TDirectoryScan& operator=(const TDirectoryScan&) = delete;

    // Starts listing another folder; an empty folder ends the listing.
    void Reset(const str& folder, std::size_t most = SIZE_MAX);
    // The next entry. With isFolder null only files are listed.
    [[nodiscard]] bool Next(str& name, bool* isFolder);
    // The entries the folder holds (files and folders), kept after the listing ends.
    std::size_t Count() const { return count_; }
    bool IsPastBound() const { return pastBound_; }

private:
    struct TEntry {
        str name;
        bool isFolder;
    };
    std::vector<TEntry> entries_;
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    bool open_ = false;
    bool pastBound_ = false;
};

// Opens a file-system path for reading when it names a regular file (through its
// links), and never waits: a pipe, a socket or a device is refused before it is
// opened (errno EINVAL), a folder too (EISDIR). Answers a descriptor with blocking
// reads (close-on-exec), or -1.
int OpenRegularFile(const char* fsPath);

// The desktop folder with a trailing "/" in buffer: 0 on success, -1 on
// failure, the needed length when the buffer is too small. Uses
// $XDG_DESKTOP_DIR, else $HOME/Desktop.
int GetDesktopFolder(char* buffer, int size);
// The game's data folder, created when missing, with a trailing "/":
// base + maker + gameName + "/", where maker is the setting "publisher" + "/"
// (nothing when that is empty, "Ludara/" when the setting is absent). The base
// is $XDG_DATA_HOME (else $HOME/.local/share) for the user; for common it is
// $VR50_COMMON_DATA_HOME, else the user base + "/common". Results as for
// GetDesktopFolder.
int GetAppDataFolder(bool common, const char* gameName, char* buffer, int size);

}  // namespace VR50
