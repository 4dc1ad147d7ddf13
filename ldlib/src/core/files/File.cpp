/*
 * Turns the engine's file names into disk paths, pack members or memory blocks and reads and
 * writes them through one handle type. At start-up the exclusion list is read first, then the
 * folder scans fill a shared table from lower-case names to real locations. An open resolves its
 * name through that table or a folder prefix, and the first character of the answer picks the data
 * object that does the work. The path lock guards the table and the exclusion lock guards the
 * list; resolving and scanning take the second while holding the first, so code that holds the
 * exclusion lock must not ask for the path lock.
 */
#include "core/files/File.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Thread.h"
#include "core/files/FileWriter.h"
#include "core/files/HandedFiles.h"
#include "core/files/MemoryFile.h"
#include "core/files/Pack.h"
#include "core/files/Path.h"
#include "core/files/Settings.h"

namespace VR50 {

namespace {

// Exclusion lists larger than this are ignored.
constexpr long kMaxExclusionListBytes = 100000;

// An empty user, common or desktop text means the folder is unset, and ResolvePath then refuses
// names with that prefix.
struct TFolders {
    str user;
    str common;
    str desktop;
    str assets = "assets";
    void (*startupHook)() = nullptr;
};

// A static inside a function is built at the first call, so code that runs during static
// initialisation can already use it. The table, list and locks below rely on the same rule.
TFolders& Folders() {
    static TFolders folders;
    return folders;
}

// Keys are lower-case engine names. A value is a disk path, or starts with "@" or "&" for data
// that TFile::Open must not look for on the disk. Hold GetFileSystemPathLock() while using it.
TPathTable& PathTable() {
    static TPathTable table;
    return table;
}

// Holds whole lower-case names, matched exactly and not as patterns. Use it under ExclusionLock().
std::set<str>& ExcludedPaths() {
    static std::set<str> excluded;
    return excluded;
}

TMutex& ExclusionLock() {
    static TMutex lock;
    return lock;
}

bool StartsWith(const str& text, const char* prefix) {
    return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Compares bytes, and an empty prefix matches every text.
bool StartsWith(const str& text, const str& prefix) {
    return std::strncmp(text.c_str(), prefix.c_str(),
                        static_cast<std::size_t>(prefix.ByteLength())) == 0;
}

// The check every read of a file of the user's, the shared or the desktop folder meets, at its
// open (FileWriter.h's OpenFileToRead): a file a handed source names opens only within the
// source's bound (core/files/HandedFiles.h), whichever reader opens it and however its name was
// made. Told once per file.
bool MayReadHanded(const char* path, long long bytes) {
    // The source is looked up by the last path component: "/u/saves/a.dat" asks for "a.dat", and a
    // name without a slash is used whole.
    const std::string_view view(path);
    const std::size_t slash = view.rfind('/');
    const THandedSource* source =
        FindHandedSource(slash == std::string_view::npos ? view : view.substr(slash + 1));
    // A file of exactly maxBytes still opens, and a name that belongs to no handed source has no
    // bound here.
    if (source == nullptr || bytes <= source->maxBytes) return true;
    static TMutex lock;
    static std::set<std::string> told;
    TMutexLock guard(lock);
    // insert answers true for a new path only, so repeated opens are refused each time but logged
    // once. The lock is needed because files may be opened on several threads.
    if (told.insert(path).second) {
        WriteLogLine(str::Format("Refused %s: %lld bytes, more than a %s file may hold (%lld)",
                                 path, bytes, source->name,
                                 static_cast<long long>(source->maxBytes)));
    }
    return false;
}

// Counts bytes, not code points, so the offset must fall on a character boundary; the callers cut
// after ASCII prefixes or a folder's own length.
str After(const str& text, int bytes) {
    if (bytes >= text.ByteLength()) return str("");
    return str(text.c_str() + bytes, text.ByteLength() - bytes);
}

// A name below a prefixed folder may not climb out of it or name an absolute
// path: every component must be a plain name.
bool StaysInsideFolder(const str& rest) {
    // Walks the components between slashes. "saves/../x" fails at its second component, while
    // "..." passes because the length must be exactly 2. An empty rest is accepted.
    const char* p = rest.c_str();
    if (*p == '/') return false;
    while (*p != '\0') {
        const char* end = std::strchr(p, '/');
        const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        if (end == nullptr) break;
        p = end + 1;
    }
    return true;
}

// "&" and "@" lead the values of memory blocks and pack members; a raw path that
// begins with one gets "./" so that it is only ever opened as a disk file.
str GuardRawPath(const str& fsPath) {
    const char first = fsPath.c_str()[0];
    if (first == '&' || first == '@') return str("./") + fsPath;
    return fsPath;
}

}  // namespace

// ResolvePath calls itself while holding this lock, so the mutex has to let its owner thread take
// it again.
TMutex& GetFileSystemPathLock() {
    static TMutex lock;
    return lock;
}

// Objects with static storage are destroyed in reverse order of their completed construction.
// Since the TFile constructor calls this, a static TFile is destroyed before the path and
// exclusion locks.
void InitFileSystemLocks() {
    GetFileSystemPathLock();
    ExclusionLock();
    InitPackListLock();
}

// ------------------------------------------------------------------ disk files

TDiskFileData::~TDiskFileData() {
    // A file opened for writing is committed here if nobody closed it; a failure then shows in the
    // log alone.
    TDiskFileData::Close();
}

bool TDiskFileData::Open(const str& path, int mode) {
    Close();
    if (path.IsEmpty()) return false;
    if (mode == kFileWrite) {
        // Written beside the target and renamed over it on a clean Close.
        replacement_ = std::make_unique<TFileReplacement>();
        // The stream gets a duplicate descriptor because fclose closes the one it owns, while the
        // replacement still needs its own for the commit.
        const int copy = replacement_->Begin(path.c_str()) ? ::dup(replacement_->Descriptor()) : -1;
        stream_ = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
        if (stream_ == nullptr) {
            // The cause is read before close, which may overwrite errno.
            const int error = replacement_->Error() != 0 ? replacement_->Error() : errno;
            if (copy >= 0) ::close(copy);
            // Must be cleared: Close treats a non-null replacement_ as a write to commit, and
            // would do so for a later read through this object.
            replacement_.reset();
            WriteLogLine(str::Format("Failed to write %s: %s; the previous file is kept",
                                     path.c_str(), std::strerror(error)));
            return false;
        }
        return true;
    }
    if (mode == kFileRead) {
        // Only a regular file: a pipe a player's folder holds would stop the reader until
        // something writes to it.
        const int fd = OpenRegularFile(path.c_str());
        // Other failures to open for reading, such as a missing file, answer false without a log
        // line here.
        if (fd < 0 && errno == EINVAL) {
            WriteLogLine(
                str::Format("Not read %s: it is no regular file (a pipe, a socket or a "
                            "device)",
                            path.c_str()));
        }
        stream_ = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        // When fdopen fails, the descriptor still belongs to the caller.
        if (stream_ == nullptr && fd >= 0) ::close(fd);
    } else {
        // Appended or updated where it is, through its links.
        struct stat info {};
        // An update needs an existing file; an append goes on without this test.
        if (mode == kFileUpdate && ::stat(path.c_str(), &info) != 0) return false;
        const int fd = OpenFileInPlace(path.c_str(), mode == kFileAppend, false);
        // In "ab" mode each write goes to the end of the file whatever Seek did before; "rb+"
        // keeps the contents and writes at the current position.
        stream_ = fd >= 0 ? ::fdopen(fd, mode == kFileAppend ? "ab" : "rb+") : nullptr;
        if (stream_ == nullptr && fd >= 0) ::close(fd);
    }
    if (stream_ == nullptr) return false;
    // A file past the longest length a file answers is not opened: no length reads negative.
    struct stat st;
    if (::fstat(::fileno(stream_), &st) == 0 && std::int64_t(st.st_size) > kMaxFileBytes) {
        std::fclose(stream_);
        stream_ = nullptr;
        return false;
    }
    return true;
}

// Closing twice is harmless to the answer: without a stream it is true. For a replacing write,
// true means that the new contents took the target's place.
bool TDiskFileData::Close() {
    if (stream_ == nullptr) return true;
    if (replacement_ == nullptr) {
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        return closed;
    }
    // The flush comes before the commit so that a full disk is noticed while the old file is still
    // in place. ferror also catches an earlier failed write that the last flush does not repeat.
    bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const int streamError = ok ? 0 : errno;
    // fclose stands on the left of && so that it runs even after a failed flush; otherwise the
    // stream would leak.
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    // Moving it to a local leaves replacement_ null on both ways out, ready for the next Open.
    std::unique_ptr<TFileReplacement> replacement = std::move(replacement_);
    if (ok && replacement->Commit()) return true;
    // Picks the most specific cause known: the replacement's own error, then the one saved at the
    // flush, then EIO. A failure seen by fclose alone is therefore told as EIO.
    const int error = replacement->Error() != 0 ? replacement->Error()
                      : streamError != 0        ? streamError
                                                : EIO;
    replacement->Abandon();
    WriteLogLine(str::Format("Failed to write %s: %s; the previous file is kept",
                             replacement->Target(), std::strerror(error)));
    return false;
}

int TDiskFileData::Read(void* buffer, int count) {
    if (stream_ == nullptr || count <= 0) return 0;
    const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(count), stream_);
    // Remembers the last byte for UngetLastChar. A read that yields nothing leaves the former byte
    // in place.
    if (n > 0) lastChar_ = static_cast<unsigned char>(static_cast<const char*>(buffer)[n - 1]);
    return static_cast<int>(n);
}

void TDiskFileData::UngetLastChar() {
    if (stream_ == nullptr) return;
    // Gives back one byte at most: the mark is reset to -1, so a second call without a read
    // between does nothing.
    if (lastChar_ != -1) std::ungetc(lastChar_, stream_);
    lastChar_ = -1;
}

void TDiskFileData::Seek(int offset, int origin) {
    if (stream_ == nullptr) return;
    // An origin other than kSeekCurrent or kSeekEnd counts from the start.
    const int whence = origin == kSeekCurrent ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : SEEK_SET;
    std::fseek(stream_, offset, whence);
}

int TDiskFileData::Length() const {
    if (stream_ == nullptr) return 0;
    // Measures by seeking to the end and back, so the position survives, but a successful fseek
    // clears the end-of-file flag. For a stream being written, the seek flushes first, so buffered
    // bytes count too.
    const long here = std::ftell(stream_);
    std::fseek(stream_, 0, SEEK_END);
    const long length = std::ftell(stream_);
    std::fseek(stream_, here, SEEK_SET);
    // Only a file grown past the bound since its open (by its own writes or another program's)
    // gets here with more: never a wrapped length.
    return length >= 0 && length <= kMaxFileBytes ? static_cast<int>(length) : -1;
}

int TDiskFileData::Tell() const {
    return stream_ != nullptr ? static_cast<int>(std::ftell(stream_)) : 0;
}

int TDiskFileData::Write(const void* buffer, int count) {
    if (stream_ == nullptr || count <= 0) return 0;
    return static_cast<int>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), stream_));
}

bool TDiskFileData::IsEof() const {
    // feof turns true after a read has run into the end, not when the last byte has been read.
    return stream_ == nullptr || std::feof(stream_) != 0;
}

// ---------------------------------------------------------------------- handles

TFile::TFile() {
    InitFileSystemLocks();
}

TFile::~TFile() = default;

TFile::TFile(TFile&& other) noexcept = default;

TFile& TFile::operator=(TFile&& other) noexcept = default;

// The former file is closed before anything else, so a failed open leaves the handle closed.
bool TFile::Open(const str& path, int mode) {
    Close();
    if (std::strcmp(path.c_str(), "buffer:") == 0) {
        auto data = std::make_unique<TStringFileData>();
        if (!data->Open(str(""), mode)) return false;
        data_ = std::move(data);
        return true;
    }
    // The numeric order of the modes matters: below kFileWrite the name must lead to something
    // that exists, and from kFileWrite up the missing parent folders are created.
    const str resolved = ResolvePath(path, mode < kFileWrite);
    if (resolved.IsEmpty()) {
        // Told here, once, as a failed write on the disk is: the callers do not tell it again.
        if (mode == kFileWrite) {
            WriteLogLine(str::Format("Failed to write %s: the name leads to no folder it may write",
                                     path.c_str()));
        }
        return false;
    }

    std::unique_ptr<TFileData> data;
    const char first = resolved.c_str()[0];
    if (first == '@') {
        data = std::make_unique<TFlatFileMap>();
    } else if (first == '&') {
        data = std::make_unique<TMemoryFile>();
    } else {
        if (mode >= kFileWrite) {
            // Create the missing parent folders, from below the user or common
            // folder when the file lies there.
            const TFolders& folders = Folders();
            // Starts after the known folder so that its own parents are not touched. With user
            // folder "/home/a/u" and "/home/a/u/saves/x.dat", start is 10, the first slash found
            // is at 15, and "/home/a/u/saves" is made.
            std::size_t start = 0;
            if (folders.user.IsNotEmpty() && StartsWith(resolved, folders.user + "/")) {
                start = static_cast<std::size_t>(folders.user.ByteLength()) + 1;
            } else if (folders.common.IsNotEmpty() && StartsWith(resolved, folders.common + "/")) {
                start = static_cast<std::size_t>(folders.common.ByteLength()) + 1;
            }
            const std::string text(resolved.c_str());
            for (std::size_t slash = text.find('/', start); slash != std::string::npos;
                 slash = text.find('/', slash + 1)) {
                const std::string folder = text.substr(0, slash);
                // An absolute path searched from 0 gives an empty first part, which is skipped.
                // The result of mkdir is not examined; if a folder is still missing, the open
                // below fails.
                if (folder.empty() || PathAccessible(str(folder.c_str()), 6)) continue;
                ::mkdir(folder.c_str(), 0755);
            }
        }
        data = std::make_unique<TDiskFileData>();
    }
    if (!data->Open(resolved, mode)) {
        // A disk file tells its own failure; a memory block or a pack member is never written.
        if (mode == kFileWrite && (first == '@' || first == '&')) {
            WriteLogLine(str::Format("Failed to write %s: it is read-only", path.c_str()));
        }
        return false;
    }
    // Stored after a successful open only, so data_ never holds an object whose open failed.
    data_ = std::move(data);
    return true;
}

// The data object goes away even when its close fails, so this answer is the caller's one chance
// to learn that a write was lost.
bool TFile::Close() {
    if (!data_) return true;
    const bool ok = data_->Close();
    data_.reset();
    return ok;
}

bool TFile::IsEof() const {
    // A closed handle counts as ended, so loops that read until the end stop.
    return data_ ? data_->IsEof() : true;
}

void TFile::Seek(int offset, int origin) {
    if (data_) data_->Seek(offset, origin);
}

int TFile::Length() const {
    return data_ ? data_->Length() : 0;
}

int TFile::Tell() const {
    return data_ ? data_->Tell() : -1;
}

int TFile::Read(void* buffer, int count) {
    return data_ ? data_->Read(buffer, count) : 0;
}

int TFile::Write(const void* buffer, int count) {
    return data_ ? data_->Write(buffer, count) : 0;
}

void TFile::UngetLastChar() {
    if (data_) data_->UngetLastChar();
}

int TFile::WriteString(const str& text) {
    // Writes the text's bytes without the closing NUL.
    return data_ ? data_->Write(text.c_str(), text.ByteLength()) : 0;
}

const char* TFile::GetBuffer() const {
    return data_ ? data_->GetBuffer() : nullptr;
}

// ---------------------------------------------------------- stdio-like functions

TFile* FileOpen(const str& path, int mode) {
    // The caller owns the handle and gives it back through FileClose; a failed open answers null.
    auto* file = new TFile();
    if (file->Open(path, mode)) return file;
    delete file;
    return nullptr;
}

TFile* FileOpen(const char* path, int mode) {
    return FileOpen(str(path), mode);
}

void FileClose(TFile* file) {
    // The destructor closes the file, so no result reaches the caller. Code that must know whether
    // a write succeeded calls TFile::Close first.
    delete file;
}

void FileSeek(TFile* file, int offset, int origin) {
    if (file != nullptr) file->Seek(offset, origin);
}

int FileTell(TFile* file) {
    return file != nullptr ? file->Tell() : -1;
}

int FileRead(TFile* file, void* buffer, int count) {
    return file != nullptr ? file->Read(buffer, count) : 0;
}

int FileWrite(TFile* file, const void* buffer, int count) {
    return file != nullptr ? file->Write(buffer, count) : 0;
}

int FileEof(TFile* file) {
    return file == nullptr || file->IsEof() ? 1 : 0;
}

int FileGetc(TFile* file) {
    if (FileEof(file)) return -1;
    unsigned char c = 0;
    // The byte is unsigned, so 0xFF answers 255 and stays distinct from the -1 for the end.
    return file->Read(&c, 1) == 1 ? c : -1;
}

void FileUngetc(TFile* file) {
    if (file != nullptr) file->UngetLastChar();
}

int FileIsClosed(TFile* file) {
    return file == nullptr || !file->IsOpen() ? 1 : 0;
}

// Answers the address of the closing NUL, not the start of the buffer, so the line's length is the
// result minus buffer. "ab\r\ncd" gives "ab\n" and buffer + 3. Once the end-of-file flag is up the
// answer is null, though the buffer is still terminated and holds what was read.
char* FileGets(TFile* file, char* buffer, int size) {
    if (buffer == nullptr || size < 1) return nullptr;
    int n = 0;
    // One byte stays free for the NUL; with size 1 nothing is read.
    while (n < size - 1) {
        unsigned char c = 0;
        if (FileRead(file, &c, 1) != 1) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
        if (c == '\r') {
            unsigned char next = 0;
            if (FileRead(file, &next, 1) != 1) break;
            if (next == '\n') {
                buffer[n - 1] = '\n';
                break;
            }
            // A lone '\r' stays in the line as an ordinary character, so the byte read ahead is
            // given back.
            FileSeek(file, -1, kSeekCurrent);
        }
    }
    buffer[n] = '\0';
    return FileEof(file) ? nullptr : buffer + n;
}

bool FileExists(const str& path) {
    // Names of packed and memory files count as existing too, because they are in the table.
    return ResolvePath(path, true).IsNotEmpty();
}

bool FileExists(const char* path) {
    return FileExists(str(path));
}

// A file of exactly maxBytes is accepted. Whenever the answer is not kRead, bytes is empty, so a
// partial file never reaches the caller.
TFileRead ReadFileUpTo(const str& path, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
    TFile file;
    if (!file.Open(path, kFileRead)) {
        // A disk file too large to open at all is there all the same: not a missing one.
        struct stat st;
        const str resolved = ResolvePath(path, true);
        if (resolved.IsNotEmpty() && ::stat(resolved.c_str(), &st) == 0 &&
            (std::uint64_t(st.st_size) > maxBytes || std::int64_t(st.st_size) > kMaxFileBytes)) {
            return TFileRead::kTooLarge;
        }
        return TFileRead::kNoFile;
    }
    const int length = file.Length();
    // A negative length means that the file grew past the bound after its open. The test comes
    // before the resize, so an oversized file costs no memory.
    if (length < 0 || std::size_t(length) > maxBytes) return TFileRead::kTooLarge;
    bytes.resize(std::size_t(length));
    if (length > 0 && file.Read(bytes.data(), length) != length) {
        bytes.clear();
        return TFileRead::kCutShort;
    }
    return TFileRead::kRead;
}

// ----------------------------------------------------------------- resolution

bool PathAccessible(const str& fsPath, int mode) {
    // Modes 6, 2 and 0 ask for read and write, write, and mere existence; other values ask for
    // read. Folders pass as well as files.
    if (fsPath.IsEmpty()) return false;
    int how = R_OK;
    if (mode == 6) {
        how = R_OK | W_OK;
    } else if (mode == 2) {
        how = W_OK;
    } else if (mode == 0) {
        how = F_OK;
    }
    return ::access(fsPath.c_str(), how) == 0;
}

str RawPathToFileSystem(const str& raw) {
    std::string text(raw.c_str());
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    // "::assets/..." follows the configured assets folder.
    const str& assets = Folders().assets;
    if (std::strcmp(assets.c_str(), "assets") != 0 && text.size() >= 7 &&
        ::strncasecmp(text.c_str(), "assets/", 7) == 0) {
        text = std::string(assets.c_str()) + text.substr(6);
    }
    return MatchPathCase(str(text.c_str(), static_cast<int>(text.size())));
}

// Tries in order the table, a raw "::" path, the prefixed folders and the name below "assets/";
// the empty text means no place was found. The lock is held throughout because the table may gain
// an entry.
str ResolvePath(const str& path, bool mustExist) {
    const str lower = LowerEnginePath(path);
    TMutexLock lock(GetFileSystemPathLock());
    TPathTable& table = PathTable();

    const auto hit = table.find(lower);
    // A hit is answered without looking at the disk or the exclusion list.
    if (hit != table.end() && hit->second.IsNotEmpty()) return hit->second;

    if (StartsWith(lower, "::")) {
        // Cut from the name as given, not from its lower-case form, because the file system may
        // tell cases apart. The result is not stored, so access is tested at every call.
        const str fsPath = RawPathToFileSystem(After(path, 2));
        return PathAccessible(fsPath, 4) ? GuardRawPath(fsPath) : str();
    }

    // Exclusion applies when the file must exist; a name resolved for writing passes.
    if (mustExist && !IsPathAllowed(lower)) return str();

    const TFolders& folders = Folders();
    const struct {
        const char* prefix;
        const str* folder;
    } kPrefixes[] = {
        {"user:", &folders.user}, {"common:", &folders.common}, {"desktop:", &folders.desktop}};
    for (const auto& p : kPrefixes) {
        if (!StartsWith(lower, p.prefix)) continue;
        const str rest = After(lower, static_cast<int>(std::strlen(p.prefix)));
        // An unset folder would turn the name into a path from the file-system root.
        if (p.folder->IsEmpty() || !StaysInsideFolder(rest)) return str();
        const str candidate = MatchPathCase(*p.folder + "/" + rest);
        if (mustExist && !PathAccessible(candidate, 6)) return str();
        // Stored even when the file does not exist yet, so a name resolved for writing is a table
        // hit when it is read later.
        table[lower] = candidate;
        return candidate;
    }

    // Asset keys leave out the folder's own name: "assets/ui/a.png" is looked up again as
    // "ui/a.png".
    if (StartsWith(lower, "assets/")) return ResolvePath(After(lower, 7), false);
    return str();
}

// Lists the names that start with prefix, one per call. Begin with an empty cursor and hand it
// back unchanged; it holds the last name found and is left alone when the answer is false. This
// relies on the table's order keeping names with a common prefix together.
bool LookupAssetPath(const str& prefix, str& cursor, bool anyDepth) {
    const str lower = LowerEnginePath(prefix);
    const std::size_t prefixBytes = static_cast<std::size_t>(lower.ByteLength());
    TMutexLock lock(GetFileSystemPathLock());
    const TPathTable& table = PathTable();

    auto it = table.lower_bound(cursor.IsNotEmpty() ? cursor : lower);
    // lower_bound lands on the cursor's own entry if it is still there, which was already
    // answered. If it has gone, the next entry is the right one.
    if (it != table.end() && cursor.IsNotEmpty() && it->first == cursor) ++it;
    if (!anyDepth) {
        // Deeper: a "/" after the prefix and the one character that follows it.
        auto deeper = [prefixBytes](const str& key) {
            // With prefix "ui", skip is 3: "ui/a/b.png" has a slash from byte 3 on and is passed
            // over, "ui/a.png" has none and stays. The length test keeps strchr from starting
            // beyond the key's end.
            const std::size_t skip = prefixBytes + 1;
            return static_cast<std::size_t>(key.ByteLength()) > skip &&
                   std::strchr(key.c_str() + skip, '/');
        };
        while (it != table.end() && deeper(it->first)) ++it;
    }
    if (it == table.end() || !StartsWith(it->first, lower)) return false;
    cursor = it->first;
    return true;
}

void AddMemoryFile(const str& name, const void* data, std::uint32_t size) {
    TMutexLock lock(GetFileSystemPathLock());
    RegisterMemoryBlock(PathTable(), name, data, size);
}

void AddMemoryFileMadeOnOpen(const str& name, TMadeBytes (*make)()) {
    if (make == nullptr) return;
    TMutexLock lock(GetFileSystemPathLock());
    RegisterMadeMemoryBlock(PathTable(), name, make);
}

// ------------------------------------------------------------------ start-up

void SetSpecialFolders(const str& user, const str& common, const str& desktop) {
    // Later code joins folder and name with "/" and compares against folder + "/", so a trailing
    // slash would break the match. A lone "/" is kept.
    auto trimmed = [](const str& folder) {
        std::string text(folder.c_str());
        while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
        return str(text.c_str(), static_cast<int>(text.size()));
    };
    TFolders& folders = Folders();
    folders.user = trimmed(user);
    folders.common = trimmed(common);
    folders.desktop = trimmed(desktop);
    // Taken from the stored texts, not from the arguments, so the pointers stay valid until a
    // folder is set again.
    const char* const handed[] = {folders.user.c_str(), folders.common.c_str(),
                                  folders.desktop.c_str()};
    SetHandedFolders(handed, 3, MayReadHanded);
}

void SetAssetsFolder(const str& folder) {
    std::string text(folder.c_str());
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    // An empty name restores the default folder.
    Folders().assets =
        text.empty() ? str("assets") : str(text.c_str(), static_cast<int>(text.size()));
}

str GetAssetsFolder() {
    return Folders().assets;
}

// Has an effect only if set before InitFileSystem, which runs the hook ahead of the list and the
// scans.
void SetFileSystemStartupHook(void (*hook)()) {
    Folders().startupHook = hook;
}

void InitFileSystem() {
    InitFileSystemLocks();
    // A reference, not a copy: folders that the hook sets are the ones scanned below.
    const TFolders& folders = Folders();
    if (folders.startupHook != nullptr) folders.startupHook();

    const int listFd = OpenRegularFile("final.txt");
    if (std::FILE* list = listFd >= 0 ? ::fdopen(listFd, "rb") : nullptr) {
        std::fseek(list, 0, SEEK_END);
        const long size = std::ftell(list);
        std::fseek(list, 0, SEEK_SET);
        if (size >= 0 && size < kMaxExclusionListBytes) {
            std::string text(static_cast<std::size_t>(size), '\0');
            const std::size_t n = std::fread(text.data(), 1, text.size(), list);
            text.resize(n);
            // Must come before the scans, which leave excluded names out of the table. c_str()
            // ends the list at an embedded NUL.
            UpdateExcludedPaths(str(text.c_str()));
        }
        std::fclose(list);
    } else if (listFd >= 0) {
        ::close(listFd);
    }

    ScanFolder(folders.assets, str(""));
    // Without these scans, user and common files are still found one at a time through their
    // prefix in ResolvePath. The desktop folder is found that way in either case.
    if (GetSetting(str("activex"), str("")) != "1") {
        if (folders.user.IsNotEmpty()) ScanFolder(folders.user, str("user:"));
        if (folders.common.IsNotEmpty()) ScanFolder(folders.common, str("common:"));
    }
}

namespace {

// One scan of a folder tree, and what its bounds left out: each bound is told once, with the
// first folder it left out and how many.
struct TScan {
    str root;
    // Device and inode identify a folder whatever path or link led to it.
    std::set<std::pair<dev_t, ino_t>> followed;  // every folder listed, by device and inode
    std::size_t entries = 0;
    bool full = false;  // past kMaxScanEntries: the rest of the scan is left out
    struct TLeftOut {
        str why;
        str first = str();
        int count = 0;
    };
    TLeftOut again{str("it was reached before, through a link")};
    TLeftOut deep{str::Format("it lies more than %d folders below the scanned one", kMaxScanDepth)};
    TLeftOut past{str::Format("the scan reached %d entries", int(kMaxScanEntries))};

    void LeaveOut(TLeftOut& what, const str& folder) {
        if (what.count++ == 0) what.first = folder;
    }
    void Tell() const {
        for (const TLeftOut* what : {&again, &deep, &past}) {
            if (what->count == 0) continue;
            WriteLogLine(str::Format("Scan of %s: %d folder(s) left out (first %s): %s",
                                     root.c_str(), what->count, what->first.c_str(),
                                     what->why.c_str()));
        }
    }
};

void ScanFolderWithin(const str& folder, const str& prefix, int depth, TScan& scan) {
    // A folder is followed once, however many links lead to it: two links to the folder itself
    // would otherwise make a tree that doubles at every level.
    struct stat info;
    // stat follows links, so a linked folder is scanned like a real one. A missing folder is
    // passed over without a log line.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if (scan.full) return scan.LeaveOut(scan.past, folder);
    // The scanned root has depth 0, so folders exactly kMaxScanDepth levels down are still listed.
    if (depth > kMaxScanDepth) return scan.LeaveOut(scan.deep, folder);
    if (!scan.followed.insert({info.st_dev, info.st_ino}).second) {
        return scan.LeaveOut(scan.again, folder);
    }

    TPathTable& table = PathTable();
    // The folder is read once: its packs are mounted before its files enter the table, so that
    // a loose file stands in for a packed one of the same name.
    std::vector<str> names;
    std::vector<bool> folders;
    std::vector<str> files;
    {
        // The bound is what the whole scan has left, not a fresh amount per folder. The listing's
        // block ends before the recursion, so no listing stays open while subfolders are scanned.
        TDirectoryScan listing(folder, kMaxScanEntries - scan.entries);
        if (listing.IsPastBound()) {
            // From here on, each folder still to be visited is counted as left out and not read.
            scan.full = true;
            return scan.LeaveOut(scan.past, folder);
        }
        scan.entries += listing.Count();
        str name;
        bool isFolder = false;
        while (listing.Next(name, &isFolder)) {
            names.push_back(name);
            folders.push_back(isFolder);
            if (!isFolder) files.push_back(name);
        }
    }
    MountPacks(std::move(files), table);

    // There are two ways to build a key. A prefixed tree hands its growing prefix down, "user:"
    // then "user:saves/". The assets tree hands down an empty one, and the key is rebuilt from the
    // folder's path.
    const str lowerPrefix = LowerEnginePath(prefix);
    str keyPrefix;
    if (lowerPrefix.IsEmpty()) {
        // The assets tree: keys are the path below the assets folder.
        const str& assets = Folders().assets;
        // With assets "assets" and folder "assets/ui", skip is 7 and the key prefix is "ui/". The
        // assets folder itself is not longer than skip, so its files get no prefix.
        const int skip = assets.ByteLength() + 1;
        if (StartsWith(folder, assets) && folder.ByteLength() > skip)
            keyPrefix = LowerEnginePath(After(folder, skip)) + "/";
    }

    for (std::size_t i = 0; i < names.size(); ++i) {
        const str& name = names[i];
        const bool isFolder = folders[i];
        const str lowerName = LowerEnginePath(name);
        const str key = lowerPrefix + keyPrefix + lowerName;
        // A folder's key has no trailing slash; excluding "ui" leaves out the whole tree below it.
        if (!IsPathAllowed(key)) continue;
        if (isFolder) {
            if (lowerName == ".svn" || lowerName == ".cvs") continue;
            ScanFolderWithin(folder + "/" + name,
                             lowerPrefix.IsEmpty() ? str("") : lowerPrefix + lowerName + "/",
                             depth + 1, scan);
        } else {
            // Keys are lower-case; values keep the real case, which the file system needs.
            table[key] = folder + "/" + name;
        }
    }
}

}  // namespace

void ScanFolder(const str& folder, const str& prefix) {
    // Held for the whole scan, so lookups on other threads wait until the table is filled.
    TMutexLock lock(GetFileSystemPathLock());
    // Made anew for each call, so the entry budget and the set of followed folders are not shared
    // between scans.
    TScan scan;
    scan.root = folder;
    ScanFolderWithin(folder, prefix, 0, scan);
    scan.Tell();
}

// Adds to the present list; it does not replace it. Names already in the path table stay there
// until it is cleared.
void UpdateExcludedPaths(const str& text) {
    TMutexLock lock(ExclusionLock());
    std::set<str>& excluded = ExcludedPaths();
    const char* p = text.c_str();
    static const char kBlanks[] = " \t\r\n";
    while (*p != '\0') {
        p += std::strspn(p, kBlanks);
        const std::size_t n = std::strcspn(p, kBlanks);
        // Reached when blanks end the text.
        if (n == 0) break;
        const str token = LowerEnginePath(str(p, static_cast<int>(n)));
        // Order matters, since "-*" drops what came before: "a.png -* b.png" leaves only b.png
        // excluded.
        if (token == "-*") {
            excluded.clear();
        } else {
            excluded.insert(token);
        }
        p += n;
    }
}

// The caller passes a lower-case name, as the list holds lower-case names and compares them whole.
bool IsPathAllowed(const str& path) {
    TMutexLock lock(ExclusionLock());
    return ExcludedPaths().count(path) == 0;
}

void ClearPathTable() {
    TMutexLock lock(GetFileSystemPathLock());
    PathTable().clear();
    // Cleared under the same lock as the table, whose "&" values name these blocks, so no lookup
    // sees one without the other.
    ClearMemoryBlocks();
}

}  // namespace VR50
