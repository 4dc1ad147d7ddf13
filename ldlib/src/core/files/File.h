// The engine's file layer: handles over abstract open-file objects, stdio-like
// functions, and the resolver that turns engine paths into something openable.
//
// Engine paths are case-insensitive and accept "/" and "\" as separators:
//   images/logo.png            relative to the assets folder ("assets/..." too)
//   user:x  common:x  desktop:x below the folders given to SetSpecialFolders
//   ::some/file                a raw file-system path (must exist and be readable)
//   buffer:                    a fresh, empty in-memory file (exactly this text)
// plus names of registered memory blocks and of members of mounted packs.
//
// Threads: each TFile is used by one thread at a time; the shared tables
// (paths, exclusions, packs) carry their own locks, taken in that order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/base/str.h"
#include "core/files/FileWriter.h"

namespace VR50 {

// Most bytes a file read through the layer may hold: its lengths and offsets are int. A disk
// file past it does not open for reading, appending or updating, so no length ever reads
// negative or wrapped.
constexpr std::int64_t kMaxFileBytes = INT32_MAX;

// File modes.
constexpr int kFileRead = 0;
constexpr int kFileWrite = 1;  // create or truncate
constexpr int kFileAppend = 2;
constexpr int kFileUpdate = 3;  // read and update an existing file

// Seek origins.
constexpr int kSeekCurrent = 0;
constexpr int kSeekStart = 1;
constexpr int kSeekEnd = 2;

// Abstract open-file object owned by a TFile.
class TFileData {
public:
    virtual ~TFileData() = default;
    [[nodiscard]] virtual bool Open(const str& path, int mode) = 0;
    // False when buffered data could not be written out (the file on disk is then unchanged).
    virtual bool Close() = 0;
    // Steps back over the last byte read so that the next read returns it again.
    virtual void UngetLastChar() = 0;
    virtual void Seek(int offset, int origin) = 0;
    virtual int Length() const = 0;
    virtual int Tell() const = 0;
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    virtual bool IsEof() const = 0;
    // The whole contents in one block the caller may read directly, or null.
    virtual const char* GetBuffer() const { return nullptr; }
};

// A file on disk. Mode 1 writes go through the engine's writer (FileWriter.h): a
// temporary file beside the target (its links followed) replaces it on a clean
// Close, so a crash or a failed write never leaves half a file in place of a
// good one, and a link stays a link. Modes 2 and 3 write in place.
class TDiskFileData : public TFileData {
public:
    TDiskFileData() = default;
    ~TDiskFileData() override;
    TDiskFileData(const TDiskFileData&) = delete;
    TDiskFileData& operator=(const TDiskFileData&) = delete;

    [[nodiscard]] bool Open(const str& path, int mode) override;
    bool Close() override;
    void UngetLastChar() override;
    void Seek(int offset, int origin) override;
    int Length() const override;
    int Tell() const override;
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool IsEof() const override;

private:
    std::FILE* stream_ = nullptr;  // over a copy of the replacement's descriptor in mode 1
    int lastChar_ = -1;
    std::unique_ptr<TFileReplacement> replacement_;  // while a mode-1 file is written
};

// A file handle; owns its TFileData while open.
class TFile {
public:
    TFile();
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    TFile(TFile&& other) noexcept;
    TFile& operator=(TFile&& other) noexcept;

    // Closes first; after a failed Open the handle is empty.
    [[nodiscard]] bool Open(const str& path, int mode);
    // False when the data written could not be committed; true when nothing was open.
    bool Close();
    bool IsOpen() const { return data_ != nullptr; }
    bool IsEof() const;  // true when not open
    void Seek(int offset, int origin);
    int Length() const;  // 0 when not open, -1 when grown past kMaxFileBytes since
    int Tell() const;    // -1 when not open
    int Read(void* buffer, int count);
    int Write(const void* buffer, int count);
    void UngetLastChar();
    int WriteString(const str& text);  // the bytes, no terminator
    const char* GetBuffer() const;

private:
    std::unique_ptr<TFileData> data_;
};

// Stdio-like functions; a null handle behaves like an empty one.
// FileOpen answers a new handle (free it with FileClose) or null.
[[nodiscard]] TFile* FileOpen(const str& path, int mode);
[[nodiscard]] TFile* FileOpen(const char* path, int mode);
void FileClose(TFile* file);
void FileSeek(TFile* file, int offset, int origin);
int FileTell(TFile* file);
int FileRead(TFile* file, void* buffer, int count);
int FileWrite(TFile* file, const void* buffer, int count);
int FileEof(TFile* file);      // 1 at the end, else 0
int FileGetc(TFile* file);     // 0..255, or -1
void FileUngetc(TFile* file);  // steps back over the last byte read
int FileIsClosed(TFile* file);
// Reads one line (LF or CR LF, stored as LF) of at most size - 1 bytes and
// zero-terminates it. Answers a pointer to the terminating zero, or null when
// the file is at its end afterwards.
char* FileGets(TFile* file, char* buffer, int size);
[[nodiscard]] bool FileExists(const str& path);
[[nodiscard]] bool FileExists(const char* path);

// The whole file at path into bytes, when it holds at most maxBytes. Its length is looked at
// before a byte is read, so a file of any size costs nothing: a longer one (or one past
// kMaxFileBytes) answers kTooLarge, and bytes stays empty unless kRead. Nothing is logged: the
// reader tells what the refusal means. The readers of files a player can be handed all read
// through this.
enum class TFileRead { kRead, kNoFile, kTooLarge, kCutShort };
[[nodiscard]] TFileRead ReadFileUpTo(const str& path, std::size_t maxBytes, std::string& bytes);

// Path table: lower-case engine path -> the text that opens it.
using TPathTable = std::map<str, str>;

// The text that opens an engine path, or empty. With mustExist, excluded
// names and prefixed names that are not readable and writable resolve empty.
str ResolvePath(const str& path, bool mustExist);
// The file-system path a raw "::" path names (the text after "::"): "\" read
// as "/", "assets/..." following SetAssetsFolder, case matched against what
// exists.
str RawPathToFileSystem(const str& raw);
// Access test on a file-system path: mode 4 readable, 6 readable and writable.
bool PathAccessible(const str& fsPath, int mode);
// Lists path-table keys that begin with prefix. Start with an empty cursor and
// call again with the filled cursor until the result is false. Without
// anyDepth, keys in subfolders below the prefix are passed over.
bool LookupAssetPath(const str& prefix, str& cursor, bool anyDepth);
// Registers a block of memory as a read-only file under a name (replacing an
// earlier block of that name); a null data pointer removes the name. The
// memory stays the caller's and must outlive every open of the name.
void AddMemoryFile(const str& name, const void* data, std::uint32_t size);
// Bytes a memory file reads, made by its maker; they must live as long as the process.
struct TMadeBytes {
    const void* data = nullptr;
    std::uint32_t size = 0;
};
// Registers a name as AddMemoryFile does, but its bytes are made at the first open of the name,
// once (a name nothing opens costs nothing more than its registration).
void AddMemoryFileMadeOnOpen(const str& name, TMadeBytes (*make)());

// Start-up: set the folders first, then InitFileSystem reads the exclusion
// list "final.txt" from the working folder and scans the assets folder (and
// the user and common folders unless the setting "activex" is "1").
// Folders are given without a trailing separator; an empty folder is unset
// and its prefix then resolves nothing.
void SetSpecialFolders(const str& user, const str& common, const str& desktop);
// The assets folder, "assets" (relative to the working folder) by default.
// Raw paths "::assets/..." follow it.
void SetAssetsFolder(const str& folder);
str GetAssetsFolder();
// Called by InitFileSystem before its scan; the platform registers its
// built-in memory files (the system cursor picture) here.
void SetFileSystemStartupHook(void (*hook)());
void InitFileSystem();
// Enters the files below a folder into the path table. The scan is bounded as a whole, since a
// player's folder may hold anything a saves archive unpacked: a folder is followed once however
// many links lead to it, no deeper than kMaxScanDepth below the scanned one, and the scan lists
// at most kMaxScanEntries entries (the folder that would pass them and all after it are left
// out). Pipes, sockets and devices never enter. What a bound left out is told once a scan, with
// a log line. The shipped assets hold 1,450 entries, 4 folders deep at most.
constexpr int kMaxScanDepth = 16;
constexpr std::size_t kMaxScanEntries = 10000;
void ScanFolder(const str& folder, const str& prefix);
// Adds white-space separated names to the excluded-path set; "-*" empties it.
void UpdateExcludedPaths(const str& text);
bool IsPathAllowed(const str& path);  // path already lower-case
void ClearPathTable();
void InitFileSystemLocks();

}  // namespace VR50
