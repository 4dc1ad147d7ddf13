// The one way the engine and the game open, write, rename and remove a file on the disk (the
// build refuses every other: tools/check-raw-calls.py). A file is read through OpenFileToRead
// or OpenStreamToRead.
//
// The one way the engine and the game write a file. A whole file is written to a temporary file
// beside the file its path names once symbolic links are followed, flushed to the disk (fsync)
// and checked, then renamed over it: a crash, a kill or a full disk leaves the old file or the
// new one whole, and a link stays a link. A file that is there but cannot be read, or is no
// regular file (a folder in its place), is never replaced: what it holds would be lost unread.
// A record written in place (the log, appended lines) opens through the same link resolution.
//
// Everything here is async-signal-safe (fixed buffers; lstat, readlink, open, write, fsync,
// close, rename, unlink only), so the crash report written from a signal handler takes the
// same steps. No engine header is included: the stand-in layers, the log and the score-server
// module use it too. Failures answer errno; the caller tells them, once.
#pragma once

#include <cstddef>
#include <cstdio>

namespace VR50 {

constexpr std::size_t kWriterPathBytes = 4096;

// The file a path names once symbolic links are followed (at most 40 of them; a dangling
// link names its missing target). False, with errno set, when the path is too long or the
// links loop.
bool ResolveWriteTarget(const char* path, char* out, std::size_t outBytes);

// One replacement of a whole file. Not copyable; abandoned (the temporary removed) unless
// committed.
class TFileReplacement {
public:
    TFileReplacement() = default;
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Makes the temporary file beside the target. A new file gets newFileMode; a replaced one
    // keeps its own mode. False when the target is there but is no regular file, cannot be
    // read or may not be written, or the temporary cannot be made.
    bool Begin(const char* path, unsigned newFileMode = 0644);
    // False once any write failed (a full disk); later writes then do nothing.
    bool Write(const void* bytes, std::size_t count);
    // Flushes the temporary to the disk, closes it and renames it over the target, then
    // flushes the folder. False when any step failed: the target then keeps what it held.
    bool Commit();
    // Removes the temporary; the target keeps what it held.
    void Abandon();

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    int Error() const { return error_; }            // errno of the first failure, else 0
    const char* Target() const { return target_; }  // the file replaced (links followed)

private:
    char target_[kWriterPathBytes] = "";
    char temporary_[kWriterPathBytes + 48] = "";
    int fd_ = -1;
    int error_ = 0;
};

// Replaces the file path names with the bytes. False, with the cause in *error (errno) when
// error is not null, when the file could not be replaced; it then keeps what it held.
bool ReplaceFileBytes(const char* path, const void* bytes, std::size_t count, int* error = nullptr);

// Opens the file path names (links followed) for writing where it is, created with
// newFileMode when missing: for a record that grows or is rewritten by position, which no
// rename can replace line by line. With append every write goes to the end; with truncate it
// starts empty. Answers the descriptor, or -1 with errno set (also when the target is no
// regular file).
int OpenFileInPlace(const char* path, bool append, bool truncate, unsigned newFileMode = 0644);

// Renames the file path names (links followed) to the first free name beside it of
// "<target><suffix>", "<target><suffix>2", ... "<target><suffix>999" (a name whose
// "<name><companion>" is taken is not free either, when companion is not null); the name used is
// copied to asideOut. A link then names a missing file, which the next write makes anew. False,
// with errno set, when nothing was moved.
bool MoveFileAside(const char* path, const char* suffix, const char* companion, char* asideOut,
                   std::size_t asideBytes);

// Renames the file from names (links followed) to the path to (a companion file following the
// one MoveFileAside moved). False, with errno set, when it could not be moved.
bool MoveFileTo(const char* from, const char* to);

// Opens the file for reading: a regular file only, never waiting on what is none (a FIFO, a
// device) and never handed to a child process. A file of a handed folder (SetHandedFolders)
// opens only when the folders' check lets it. Answers the descriptor, or -1 with errno set
// (EINVAL for a file that is no regular file, EFBIG for one the check refuses).
int OpenFileToRead(const char* path);

// The folders whose files a player can be handed (at most three, each without its closing
// '/'), and the check a file in one of them must pass, with its length, to open for reading:
// the file layer sets them (core/files/HandedFiles.h), so every reader of the engine and the
// game meets the check, whatever it opens the file with. Empty folders or a null check: every
// file opens. Set while no other thread opens a file (at the start, between tests).
void SetHandedFolders(const char* const* folders, int count,
                      bool (*mayRead)(const char* path, long long bytes));

// The same as a stdio stream ("rb"); null with errno set. Not async-signal-safe.
std::FILE* OpenStreamToRead(const char* path);

// Opens (making it, mode 0600, when missing) a file that is only ever locked (flock), never
// written; no link is followed. Answers the descriptor, or -1 with errno set.
int OpenLockFile(const char* path);

// Removes the file the path names (links followed: the link stays and names a missing file).
// False, with errno set, when nothing was removed.
bool RemoveFile(const char* path);

}  // namespace VR50
