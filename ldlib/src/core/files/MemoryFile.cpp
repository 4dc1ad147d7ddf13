/*
 * Gives file-like access to three kinds of bytes: registered memory blocks, a growing buffer and a
 * mapped disk file. Registering a block stores it under a new id and writes "&id,size" into the
 * path table; TMemoryFile::Open parses that text and looks the id up again under the path lock.
 * TMemoryFile and TStringFileData share SeekMemory, which keeps position_ at or below length_, and
 * their reads rely on that. TFileMapData keeps its descriptor open beside the mapping, so that it
 * can tell whether the file has changed and read it without touching the mapped pages.
 */
#include "core/files/MemoryFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/base/Thread.h"
#include "core/files/FileWriter.h"
#include "core/files/Path.h"

namespace VR50 {

namespace {

// The bytes are pointed to, neither copied nor freed here, so they must outlive the registration
// and the files opened on them.
struct TMemoryBlock {
    const std::uint8_t* data;
    std::uint32_t size;
    TMadeBytes (*make)();  // null, or what gives data and size at the first open
};

// Guarded by the file layer's path lock.
struct TBlockRegistry {
    std::map<unsigned long long, TMemoryBlock> blocks;
    std::map<str, unsigned long long> idsByName;
    // Starts at 1 because Open takes id 0 as unreadable text. ClearMemoryBlocks does not reset it,
    // so an old path text cannot open a later block.
    unsigned long long nextId = 1;
};

TBlockRegistry& Registry() {
    static TBlockRegistry registry;
    return registry;
}

// The position after a seek on a memory-backed file; positions are unsigned,
// so stepping back from 0 wraps and the clamp then lands on the length.
bool SeekMemory(std::uint32_t& position, std::uint32_t length, int offset, int origin) {
    // An origin that is none of the three leaves the position where it was.
    std::uint32_t next = position;
    if (origin == kSeekCurrent) {
        next = position + static_cast<std::uint32_t>(offset);
    } else if (origin == kSeekStart) {
        next = static_cast<std::uint32_t>(offset);
    } else if (origin == kSeekEnd) {
        next = length + static_cast<std::uint32_t>(offset);
    }
    // With length 10, offset -4 from the end gives 6. Offset -1 from position 0 gives 4294967295,
    // which is clamped to 10 and answered as true. Landing exactly on the length is not a clamp.
    const bool clamped = next > length;
    position = clamped ? length : next;
    return clamped;
}

}  // namespace

namespace {

// Takes no lock itself, so the caller must hold the path lock. A name registered again gets a
// fresh id and its old block is dropped, so path text still carrying the old id no longer opens.
void RegisterBlock(TPathTable& table, const str& name, const TMemoryBlock& block) {
    TBlockRegistry& registry = Registry();
    const str key = LowerEnginePath(name);
    const auto old = registry.idsByName.find(key);
    if (old != registry.idsByName.end()) {
        registry.blocks.erase(old->second);
        registry.idsByName.erase(old);
    }
    // Neither bytes nor a maker means unregister: the old block is gone by now, and the path entry
    // goes too.
    if (block.data == nullptr && block.make == nullptr) {
        table.erase(key);
        return;
    }
    const unsigned long long id = registry.nextId++;
    registry.blocks[id] = block;
    registry.idsByName[key] = id;
    // Block 7 of 1200 bytes becomes "&7,1200".
    table[key] = str::Format("&%llu,%lu", id, static_cast<unsigned long>(block.size));
}

}  // namespace

void RegisterMemoryBlock(TPathTable& table, const str& name, const void* data, std::uint32_t size) {
    RegisterBlock(table, name, {static_cast<const std::uint8_t*>(data), size, nullptr});
}

void RegisterMadeMemoryBlock(TPathTable& table, const str& name, TMadeBytes (*make)()) {
    // The size is unknown until the maker runs. The largest value goes into the path text, so that
    // the smaller of the two sizes picked in Open is the made one.
    RegisterBlock(table, name, {nullptr, UINT32_MAX, make});
}

// Entries written to a path table stay there, but their ids are no longer found and Open answers
// false. The caller holds the path lock.
void ClearMemoryBlocks() {
    TBlockRegistry& registry = Registry();
    registry.blocks.clear();
    registry.idsByName.clear();
}

// ---------------------------------------------------------------- TMemoryFile

bool TMemoryFile::Open(const str& path, int mode) {
    Close();
    mode_ = mode;
    if (mode >= kFileWrite) return false;
    const char* text = path.c_str();
    if (text[0] != '&') return false;
    // Stops at the comma, and gives 0 when no digits follow the '&'.
    const unsigned long long id = std::strtoull(text + 1, nullptr, 10);
    if (id == 0) return false;
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return false;
    const unsigned long stated = std::strtoul(comma + 1, nullptr, 10);

    TMutexLock lock(GetFileSystemPathLock());
    TBlockRegistry& registry = Registry();
    const auto it = registry.blocks.find(id);
    if (it == registry.blocks.end()) return false;
    TMemoryBlock& block = it->second;
    if (block.make != nullptr) {
        const TMadeBytes made = block.make();
        // Stored back with a null maker while the lock is held, so the maker runs once even when
        // two threads open the block together. If it made nothing, later opens fail without asking
        // it again.
        block = {static_cast<const std::uint8_t*>(made.data), made.data ? made.size : 0, nullptr};
    }
    if (block.data == nullptr) return false;  // its maker made nothing
    data_ = block.data;
    // Never more than was registered, whatever the path text says.
    length_ = stated < it->second.size ? static_cast<std::uint32_t>(stated) : it->second.size;
    position_ = 0;
    return true;
}

bool TMemoryFile::Close() {
    data_ = nullptr;
    length_ = 0;
    position_ = 0;
    return true;
}

void TMemoryFile::UngetLastChar() {
    Seek(-1, kSeekCurrent);
}

void TMemoryFile::Seek(int offset, int origin) {
    SeekMemory(position_, length_, offset, origin);
}

int TMemoryFile::Read(void* buffer, int count) {
    if (data_ == nullptr || count <= 0) return 0;
    std::uint32_t n = static_cast<std::uint32_t>(count);
    // position_ never passes length_, so the subtraction cannot wrap. With length 10 and position
    // 8, a request for 5 bytes gives 2.
    if (n > length_ - position_) n = length_ - position_;
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<int>(n);
}

int TMemoryFile::Write(const void* /*buffer*/, int /*count*/) {
    return 0;
}

// ------------------------------------------------------------ TStringFileData

TStringFileData::~TStringFileData() {
    std::free(buffer_);
}

bool TStringFileData::Open(const str& /*name*/, int mode) {
    Close();
    // Must come after Close, which sets end_ and clears mode_.
    end_ = false;
    mode_ = mode;
    return true;
}

bool TStringFileData::Close() {
    std::free(buffer_);
    buffer_ = nullptr;
    mode_ = 0;
    capacity_ = 0;
    length_ = 0;
    position_ = 0;
    end_ = true;
    return true;
}

void TStringFileData::UngetLastChar() {
    Seek(-1, kSeekCurrent);
    // Cleared even when the step back was clamped, a case in which Seek leaves end_ as it is.
    end_ = false;
}

void TStringFileData::Seek(int offset, int origin) {
    if (!SeekMemory(position_, length_, offset, origin)) end_ = false;
}

int TStringFileData::Read(void* buffer, int count) {
    if (count <= 0) return 0;
    std::uint32_t n = static_cast<std::uint32_t>(count);
    // The end is marked when more is asked for than is left; a read that stops exactly at the end
    // does not mark it.
    if (n > length_ - position_) {
        n = length_ - position_;
        end_ = true;
    }
    // An unwritten file has a null buffer_, which memcpy must not be given even for 0 bytes.
    if (n > 0) std::memcpy(buffer, buffer_ + position_, n);
    position_ += n;
    return static_cast<int>(n);
}

// Answers the capacity a write needs, or 0 for a refusal; count is above 0, so no real need is 0.
// Capacity 100, position 90 and count 20 need 110 and get 200. Capacity 100, position 100 and
// count 300 need 400; doubling gives just 200, so 600 is added for 800.
std::uint64_t TStringFileData::CapacityFor(std::uint32_t capacity, std::uint32_t position,
                                           int count) {
    const std::uint64_t need = std::uint64_t(position) + std::uint64_t(count);
    if (need > 0xFFFFFFFFull) return 0;  // past what 32-bit positions can address
    if (need <= capacity) return capacity;
    std::uint64_t grown = std::uint64_t(capacity) * 2;
    if (grown < need) grown += std::uint64_t(count) * 2;
    // Near the 32-bit limit the spare room is given up and the exact need is used.
    if (grown > 0xFFFFFFFFull) grown = need;
    return grown;
}

int TStringFileData::Write(const void* buffer, int count) {
    if (count <= 0) return 0;
    const std::uint64_t capacity = CapacityFor(capacity_, position_, count);
    if (capacity == 0) return 0;  // the file cannot hold it
    if (capacity > capacity_) {
        // The old buffer is freed after the new one is filled, so a failed allocation leaves the
        // contents as they were.
        auto* grown = static_cast<char*>(std::malloc(static_cast<std::size_t>(capacity)));
        if (grown == nullptr) return 0;
        if (length_ > 0) std::memcpy(grown, buffer_, length_);
        std::free(buffer_);
        buffer_ = grown;
        capacity_ = static_cast<std::uint32_t>(capacity);
    }
    std::memcpy(buffer_ + position_, buffer, static_cast<std::size_t>(count));
    position_ += static_cast<std::uint32_t>(count);
    // Overwriting bytes in the middle leaves the length alone; it grows when the write ends past
    // it.
    if (position_ > length_) length_ = position_;
    return count;
}

// --------------------------------------------------------------- TFileMapData

TFileMapData::~TFileMapData() {
    Close();
}

bool TFileMapData::Open(const str& path) {
    Close();
    const char* text = path.c_str();
    if (std::strncmp(text, "::", 2) == 0) text += 2;
    const str fsPath = GetFullPath(RawPathToFileSystem(str(text)));
    if (fsPath.IsEmpty()) return false;

    fd_ = OpenFileToRead(fsPath.c_str());
    if (fd_ < 0) {
        Close();
        return false;
    }
    struct stat st;
    // An empty file is refused because mmap fails on length 0. The upper limit keeps the size
    // within the 32-bit size_.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > 0x7FFFFFFF) {
        Close();
        return false;
    }
    void* view =
        ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (view == MAP_FAILED) {
        Close();
        return false;
    }
    view_ = static_cast<const std::uint8_t*>(view);
    size_ = static_cast<std::uint32_t>(st.st_size);
    mtimeNs_ = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

// Asks the descriptor, not the name, so it notices a file rewritten in place. A new file renamed
// over the old one does not change the size or write time of the one mapped here.
bool TFileMapData::Unchanged() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    const long long mtime =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return st.st_size == static_cast<off_t>(size_) && mtime == mtimeNs_;
}

bool TFileMapData::ReadAt(std::uint32_t offset, void* buffer, std::uint32_t count) const {
    // Added in 64 bits: offset 4294967280 plus count 32 would wrap to 16 in 32 bits and pass the
    // test.
    if (static_cast<std::uint64_t>(offset) + count > size_ || !Unchanged()) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        // Reads through the descriptor because touching a mapped page past the end of a shortened
        // file raises SIGBUS, while pread answers 0 and the call returns false. The buffer may
        // then be partly filled.
        const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint32_t>(got);
        count -= static_cast<std::uint32_t>(got);
    }
    return true;
}

// Each part is released if it is held, so Open can call this from any of its failure steps and the
// destructor can call it again.
void TFileMapData::Close() {
    if (view_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(view_), size_);
        view_ = nullptr;
        size_ = 0;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace VR50
