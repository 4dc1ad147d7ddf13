/*
 * Writes, opens, moves and removes disk files with paths built in fixed buffers, and checks reads
 * from a few registered folders. A path to be written, moved or removed first goes through
 * ResolveWriteTarget, so the later call acts on the file and not on a link to it. A replacement
 * runs Begin, Write and Commit in that order; a failure stays in error_ and stops the later steps,
 * and the temporary file is then unlinked. Reads go through OpenFileToRead, which consults the
 * folders and the check that SetHandedFolders keeps in process-wide variables.
 */
#include "core/files/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace VR50 {

namespace {

// No strlen, snprintf or std::string: every step may run in a signal handler.
std::size_t TextLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Appends text at out[*used]; false when it does not fit (out is then left terminated).
bool Append(char* out, std::size_t size, std::size_t* used, const char* text, std::size_t n) {
    // One byte is kept for the terminator: with size 8 and *used 5, two characters fit, while
    // three are refused and out stays as it was.
    if (*used + n >= size) return false;
    for (std::size_t i = 0; i < n; ++i) out[*used + i] = text[i];
    *used += n;
    out[*used] = '\0';
    return true;
}

bool Append(char* out, std::size_t size, std::size_t* used, const char* text) {
    return Append(out, size, used, text, TextLength(text));
}

// Digits come out lowest first, so they fill the buffer from its end and need no reversing: 307
// puts '7' at index 23, '0' at 22 and '3' at 21, then three characters are copied from index 21.
// The do-while gives 0 its one digit.
bool AppendNumber(char* out, std::size_t size, std::size_t* used, unsigned long value) {
    char digits[24];
    std::size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < sizeof digits);
    return Append(out, size, used, digits + sizeof digits - n, n);
}

// The folder part of a path ("." for a bare name).
bool FolderOf(const char* path, char* out, std::size_t size) {
    std::size_t slash = TextLength(path);
    while (slash > 0 && path[slash - 1] != '/') --slash;
    std::size_t used = 0;
    out[0] = '\0';
    if (slash == 0) return Append(out, size, &used, ".");
    // Drops the closing '/' except for the root: "/a/b" has slash 3 and gives "/a", while "/b" has
    // slash 1 and gives "/".
    return Append(out, size, &used, path, slash > 1 ? slash - 1 : 1);
}

// 0 when the existing target may be replaced (or is missing), else the errno that refuses it.
int RefusesReplacement(const char* target) {
    struct stat info {};
    // lstat, since Begin has resolved the links already: a link found here is no regular file and
    // is refused with EINVAL.
    if (::lstat(target, &info) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    // What cannot be read was never read: replacing it would lose it.
    const int fd = ::open(target, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    ::close(fd);
    // rename needs write permission on the folder, not on the file, so without this test a
    // read-only file would be replaced. AT_EACCESS asks for the effective user, as open does.
    if (::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

// Failures are dropped here: the rename has happened by the time this is called, and the callers
// report it as done.
void SyncFolderOf(const char* path) {
    char folder[kWriterPathBytes];
    if (!FolderOf(path, folder, sizeof folder)) return;
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    (void)::fsync(dir);
    ::close(dir);
}

// Shared by the whole process and never reset, so the retry loop in Begin tries a new name after
// EEXIST.
std::atomic<unsigned long> gTemporaryCount{0};

}  // namespace

bool ResolveWriteTarget(const char* path, char* out, std::size_t outBytes) {
    std::size_t used = 0;
    out[0] = '\0';
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    if (!Append(out, outBytes, &used, path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Each pass follows one link and writes the result back to out. A path that lstat fails on, or
    // that is no link, ends the walk with success, so a missing file still gets a name to be
    // created under.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(out, &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        char link[kWriterPathBytes];
        // readlink adds no terminator, so a byte is left for the one set below.
        const ssize_t n = ::readlink(out, link, sizeof link - 1);
        if (n <= 0) return false;
        link[n] = '\0';
        // A second buffer is needed because the link's folder is still read from out: "/s/cur"
        // holding the link text "v2/a" gives "/s/v2/a".
        char next[kWriterPathBytes];
        std::size_t nextUsed = 0;
        next[0] = '\0';
        if (link[0] != '/') {
            // Relative to the folder of the link.
            std::size_t slash = used;
            while (slash > 0 && out[slash - 1] != '/') --slash;
            if (!Append(next, sizeof next, &nextUsed, out, slash)) {
                errno = ENAMETOOLONG;
                return false;
            }
        }
        if (!Append(next, sizeof next, &nextUsed, link, std::size_t(n))) {
            errno = ENAMETOOLONG;
            return false;
        }
        used = 0;
        if (!Append(out, outBytes, &used, next, nextUsed)) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

TFileReplacement::~TFileReplacement() {
    Abandon();
}

// On success fd_ and temporary_ are both set and Write may follow; on failure both are cleared and
// error_ holds the cause. Abandoning first lets one object serve several replacements in turn.
bool TFileReplacement::Begin(const char* path, unsigned newFileMode) {
    Abandon();
    error_ = 0;
    if (!ResolveWriteTarget(path, target_, sizeof target_)) {
        error_ = errno != 0 ? errno : ENOENT;
        return false;
    }
    if (const int refused = RefusesReplacement(target_)) {
        error_ = refused;
        return false;
    }
    struct stat info {};
    const bool exists = ::stat(target_, &info) == 0;
    const mode_t mode = exists ? (info.st_mode & 07777) : mode_t(newFileMode & 07777);
    // "<target>.new-<pid>-<n>": unique among processes and threads, made only if absent.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::size_t used = 0;
        temporary_[0] = '\0';
        if (!Append(temporary_, sizeof temporary_, &used, target_) ||
            !Append(temporary_, sizeof temporary_, &used, ".new-") ||
            !AppendNumber(temporary_, sizeof temporary_, &used, (unsigned long)::getpid()) ||
            !Append(temporary_, sizeof temporary_, &used, "-") ||
            !AppendNumber(temporary_, sizeof temporary_, &used, ++gTemporaryCount)) {
            error_ = ENAMETOOLONG;
            temporary_[0] = '\0';
            return false;
        }
        fd_ = ::open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error_ = errno;
        // After EEXIST the name belongs to a file made by someone else, so it is forgotten here;
        // otherwise Abandon would unlink that file.
        temporary_[0] = '\0';
        return false;
    }
    // The umask cuts the mode given to open but not this one, so the file gets exactly the mode
    // worked out above. Until now it was 0600, for its owner alone.
    if (::fchmod(fd_, mode) != 0) {
        error_ = errno;
        Abandon();
        return false;
    }
    return true;
}

bool TFileReplacement::Write(const void* bytes, std::size_t count) {
    if (fd_ < 0 || error_ != 0) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd_, at, count);
        if (n < 0 && errno == EINTR) continue;
        // A short write is no failure: the loop goes on with the rest. A result of 0 would repeat
        // forever, so it is taken as a full disk.
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        at += n;
        count -= std::size_t(n);
    }
    return true;
}

bool TFileReplacement::Commit() {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    // The bytes must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents. After an earlier failure the flush and the rename are skipped, but the
    // descriptor is still closed.
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    // The disk may report a failed write only when the file is closed.
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    // Cleared whatever close answered: closing the same number again could hit a descriptor
    // another thread has since been given.
    fd_ = -1;
    // Both names lie in one folder, so the old file is swapped for the new one in a single step.
    if (error_ == 0 && ::rename(temporary_, target_) != 0) error_ = errno;
    if (error_ != 0) {
        ::unlink(temporary_);
        temporary_[0] = '\0';
        return false;
    }
    temporary_[0] = '\0';
    // The rename lasts once the folder's entry is on the disk too.
    SyncFolderOf(target_);
    return true;
}

// Does nothing when no replacement is under way, so repeated calls are harmless. It leaves error_
// alone, which lets ReplaceFileBytes read the cause afterwards.
void TFileReplacement::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temporary_[0] != '\0') ::unlink(temporary_);
    temporary_[0] = '\0';
}

bool ReplaceFileBytes(const char* path, const void* bytes, std::size_t count, int* error) {
    TFileReplacement file;
    const bool ok = file.Begin(path) && file.Write(bytes, count) && file.Commit();
    if (!ok) file.Abandon();
    if (error != nullptr) *error = ok ? 0 : file.Error();
    return ok;
}

int OpenFileInPlace(const char* path, bool append, bool truncate, unsigned newFileMode) {
    char target[kWriterPathBytes];
    if (!ResolveWriteTarget(path, target, sizeof target)) return -1;
    struct stat info {};
    // A missing target makes lstat fail and so passes this test; O_CREAT then makes the file.
    if (::lstat(target, &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // O_NOFOLLOW refuses a link put at the resolved name since the lookup. The umask does cut
    // newFileMode here, unlike in Begin.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : 0) |
                      (truncate ? O_TRUNC : 0);
    return ::open(target, flags, mode_t(newFileMode & 07777));
}

bool MoveFileAside(const char* path, const char* suffix, const char* companion, char* asideOut,
                   std::size_t asideBytes) {
    char target[kWriterPathBytes];
    if (!ResolveWriteTarget(path, target, sizeof target)) return false;
    for (unsigned long n = 1; n < 1000; ++n) {
        std::size_t used = 0;
        asideOut[0] = '\0';
        // With target "/s/a.dat" and suffix ".bad", n = 1 tries "/s/a.dat.bad" and n = 2 tries
        // "/s/a.dat.bad2".
        if (!Append(asideOut, asideBytes, &used, target) ||
            !Append(asideOut, asideBytes, &used, suffix) ||
            (n > 1 && !AppendNumber(asideOut, asideBytes, &used, n))) {
            errno = ENAMETOOLONG;
            return false;
        }
        struct stat info {};
        // lstat counts a dangling link as a taken name too; stat would miss it and the rename
        // would replace it.
        if (::lstat(asideOut, &info) == 0) continue;
        if (companion != nullptr) {
            char beside[kWriterPathBytes];
            std::size_t besideUsed = 0;
            beside[0] = '\0';
            if (!Append(beside, sizeof beside, &besideUsed, asideOut) ||
                !Append(beside, sizeof beside, &besideUsed, companion)) {
                errno = ENAMETOOLONG;
                return false;
            }
            if (::lstat(beside, &info) == 0) continue;
        }
        if (::rename(target, asideOut) != 0) return false;
        SyncFolderOf(target);
        return true;
    }
    errno = EEXIST;
    return false;
}

// The path to is used as given, with no link resolved first, and a file already there is replaced,
// as rename does.
bool MoveFileTo(const char* from, const char* to) {
    char target[kWriterPathBytes];
    if (!ResolveWriteTarget(from, target, sizeof target)) return false;
    if (::rename(target, to) != 0) return false;
    SyncFolderOf(to);
    return true;
}

namespace {

constexpr int kMostHandedFolders = 3;
char gHandedFolders[kMostHandedFolders][kWriterPathBytes];
// Entries below this count are complete and terminated; InHandedFolder looks at no others.
std::atomic<int> gHandedFolderCount{0};
std::atomic<bool (*)(const char*, long long)> gMayReadHanded{nullptr};

// Whether the path lies in a handed folder: a prefix compare, no allocation (the crash report
// opens files from a signal handler).
bool InHandedFolder(const char* path) {
    const int count = gHandedFolderCount.load();
    for (int i = 0; i < count; ++i) {
        const char* folder = gHandedFolders[i];
        std::size_t n = 0;
        while (folder[n] != '\0' && path[n] == folder[n]) ++n;
        // The '/' must come right after the folder: "/u/save" takes in "/u/save/a.dat" but not
        // "/u/saves/a.dat", where 's' stands at that place.
        if (n > 0 && folder[n] == '\0' && path[n] == '/') return true;
    }
    return false;
}

}  // namespace

void SetHandedFolders(const char* const* folders, int count,
                      bool (*mayRead)(const char* path, long long bytes)) {
    // The count drops to 0 before the table changes and is set last, so it never covers an entry
    // still being filled.
    gHandedFolderCount.store(0);
    gMayReadHanded.store(mayRead);
    int kept = 0;
    for (int i = 0; i < count && kept < kMostHandedFolders; ++i) {
        if (folders[i] == nullptr || folders[i][0] == '\0') continue;
        std::size_t used = 0;
        gHandedFolders[kept][0] = '\0';
        // A folder too long for its slot is left out: kept does not move, and the next folder
        // takes the slot.
        if (Append(gHandedFolders[kept], kWriterPathBytes, &used, folders[i])) ++kept;
    }
    gHandedFolderCount.store(kept);
}

int OpenFileToRead(const char* path) {
    // Looked at before it is opened: a pipe's or a device's open may wait or act. The open is
    // non-blocking too, should the name have been swapped for a pipe in between.
    struct stat info {};
    if (::stat(path, &info) != 0) return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    // The name may point elsewhere by now, so the type, and the length given to mayRead, come from
    // the opened descriptor.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    bool (*mayRead)(const char*, long long) = gMayReadHanded.load();
    if (mayRead != nullptr && InHandedFolder(path) && !mayRead(path, info.st_size)) {
        ::close(fd);
        errno = EFBIG;
        return -1;
    }
    // Non-blocking mode served the open alone; the caller gets a descriptor with ordinary blocking
    // reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenStreamToRead(const char* path) {
    const int fd = OpenFileToRead(path);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose closes it. On failure it is closed
    // here, with errno saved because close may change it.
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

int OpenLockFile(const char* path) {
    // With neither O_TRUNC nor O_EXCL, callers that name the same path open the same file and so
    // meet on one lock.
    return ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool RemoveFile(const char* path) {
    char target[kWriterPathBytes];
    // When resolving fails, unlink is not reached and errno keeps the first cause.
    return ResolveWriteTarget(path, target, sizeof target) && ::unlink(target) == 0;
}

}  // namespace VR50
