/*
 * Reads the index of each pack once, at mount time, and turns every accepted entry into a
 * path-table string of the form "@<pack>:<offset>,<length>". The pack number in that string is a
 * position in one process-wide list, so a mounted pack keeps its slot for good, even when it is
 * mounted again or its mapping fails. Opening a member parses the string back, finds the slot
 * under the pack-list lock and takes a share of the mapping, so later reads need neither the list
 * nor the lock. Mounting must therefore come before any member is opened.
 */
#include "core/files/Pack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Thread.h"
#include "core/files/MemoryFile.h"
#include "core/files/Path.h"

namespace VR50 {

namespace {

// Smallest index entry: a one-byte name length, no name, offset and length.
constexpr long long kMinEntryBytes = 1 + 4 + 4;
constexpr long long kHeaderBytes = 8;
// The most entries one pack's index may hold: every file of the installation (1,329) fits many
// times over. Each entry becomes a name in the path table: a million of them held 194 MB.
constexpr std::int32_t kMaxPackEntries = 65536;

// A slot's index is written into the table's member paths. Slots may be added or replaced in
// place, but erasing or reordering them would send existing paths to the wrong pack.
std::vector<TFileMapHandler>& PackList() {
    static std::vector<TFileMapHandler> packs;
    return packs;
}

TMutex& PackListLock() {
    static TMutex lock;
    return lock;
}

// Assembles the value byte by byte, so the result does not depend on the host's byte order: 10 27
// 00 00 gives 0x2710, which is 10000.
bool ReadInt32(TFile& file, std::int32_t& value) {
    std::uint8_t bytes[4];
    if (file.Read(bytes, 4) != 4) return false;
    value =
        static_cast<std::int32_t>(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                  std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
    return true;
}

struct TEntry {
    str name;
    std::int32_t offset;
    std::int32_t length;
};

// Reads and checks the whole index first, so that a refused pack enters nothing.
bool ReadIndex(TFile& file, const str& packPath, std::vector<TEntry>& entries) {
    const long long fileBytes = file.Length();
    std::int32_t count = 0;
    if (!ReadInt32(file, count)) {
        WriteLogLine(str::Format("Pack %s has no entry count", packPath.c_str()));
        return false;
    }
    // A pack without entries is accepted and still gets a slot in the list.
    if (count <= 0) return true;
    // Both count checks come before the reserve below, so a damaged count cannot ask for a huge
    // allocation. A 100-byte file has room for (100 - 8) / 9 = 10 entries at most.
    if (count > (fileBytes - kHeaderBytes) / kMinEntryBytes) {
        WriteLogLine(
            str::Format("Pack %s: entry count %d does not fit its %lld bytes; pack refused",
                        packPath.c_str(), count, fileBytes));
        return false;
    }
    if (count > kMaxPackEntries) {
        WriteLogLine(
            str::Format("Pack %s: %d entries, more than a pack may hold (%d); pack refused",
                        packPath.c_str(), count, kMaxPackEntries));
        return false;
    }
    entries.reserve(static_cast<std::size_t>(count));
    int dropped = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t nameBytes = 0;
        char name[256];
        TEntry entry;
        // The operands run left to right, which is the field order on disk. A name length is at
        // most 255, so it fits the 256-byte buffer; the name carries no terminator.
        if (file.Read(&nameBytes, 1) != 1 || file.Read(name, nameBytes) != nameBytes ||
            !ReadInt32(file, entry.offset) || !ReadInt32(file, entry.length)) {
            WriteLogLine(str::Format("Pack %s: index ends inside entry %d of %d; pack refused",
                                     packPath.c_str(), i, count));
            return false;
        }
        // The whole entry has been read by now, so skipping it leaves the file at the start of the
        // next one.
        if (nameBytes == 0 || std::memchr(name, '\0', nameBytes) != nullptr) {
            if (dropped++ == 0) {
                WriteLogLine(str::Format("Pack %s: entry %d has an unusable name; entry dropped",
                                         packPath.c_str(), i));
            }
            continue;
        }
        entry.name = LowerEnginePath(str(name, nameBytes));
        // The sum is made in 64 bits because two int32 values can pass the int32 range. A member
        // may end exactly at the end of the file.
        if (entry.offset < 0 || entry.length < 0 ||
            static_cast<long long>(entry.offset) + entry.length > fileBytes) {
            if (dropped++ == 0) {
                WriteLogLine(
                    str::Format("Pack %s: member %s (offset %d, length %d) lies outside the file; "
                                "entry dropped",
                                packPath.c_str(), entry.name.c_str(), entry.offset, entry.length));
            }
            continue;
        }
        entries.push_back(entry);
    }
    // The first dropped entry is told as it is met, the rest by their number.
    if (dropped > 1) {
        WriteLogLine(str::Format("Pack %s: %d entries dropped in all", packPath.c_str(), dropped));
    }
    return true;
}

}  // namespace

// The call alone does the work: it constructs the function's static lock before anything needs it.
void InitPackListLock() {
    PackListLock();
}

int GetPackCount() {
    TMutexLock lock(PackListLock());
    return static_cast<int>(PackList().size());
}

// ------------------------------------------------------------ TFileMapHandler

TFileMapHandler::~TFileMapHandler() = default;

// The path is stored before the mapping is tried, so a handler that failed can still be found by
// its path and mounted again in the same slot.
bool TFileMapHandler::Open(const str& path) {
    path_ = path;
    auto map = std::make_shared<TFileMapData>();
    if (!map->Open(path)) {
        map_.reset();
        return false;
    }
    map_ = std::move(map);
    return true;
}

// Drops this handler's share only. Members that are open hold their own, and the file stays mapped
// until the last of them closes.
void TFileMapHandler::Close() {
    map_.reset();
}

const std::uint8_t* TFileMapHandler::GetData() const {
    return map_ ? map_->GetView() : nullptr;
}

std::uint32_t TFileMapHandler::GetSize() const {
    return map_ ? map_->GetSize() : 0;
}

// ------------------------------------------------------------------- mounting

void MountPacks(std::vector<str> files, TPathTable& table) {
    std::vector<str> names;
    for (const str& name : files) {
        if (std::strstr(name.c_str(), ".ldp") != nullptr) names.push_back(name);
    }
    // Order decides which pack wins when two hold the same member name, since the later one
    // overwrites the table entry.
    std::sort(names.begin(), names.end());
    for (const str& pack : names) FlatPackOpen(str("::assets/") + pack, table);
}

void FlatPackOpen(const str& packPath, TPathTable& table) {
    TMutexLock lock(PackListLock());
    std::vector<TFileMapHandler>& packs = PackList();

    // One past the end is the slot a new pack will get. A path already in the list keeps its old
    // number instead, so paths in the table stay valid.
    std::size_t number = packs.size();
    for (std::size_t i = 0; i < packs.size(); ++i) {
        if (std::strcmp(packs[i].GetPath().c_str(), packPath.c_str()) == 0) {
            number = i;
            packs[i].Close();
            break;
        }
    }

    TFile file;
    if (!file.Open(packPath, kFileRead)) return;
    char magic[4];
    if (file.Read(magic, 4) != 4 || std::memcmp(magic, kPackMagic, 4) != 0) return;
    std::vector<TEntry> entries;
    if (!ReadIndex(file, packPath, entries)) return;

    for (const TEntry& entry : entries) {
        table[entry.name] =
            str::Format("@%d:%ld,%ld", static_cast<int>(number), static_cast<long>(entry.offset),
                        static_cast<long>(entry.length));
    }

    // The handler goes into the list even when mapping failed, because the table already holds
    // paths with this number. Without the slot, the next pack would take the number and answer for
    // these members.
    TFileMapHandler handler;
    if (!handler.Open(packPath))
        WriteLogLine(str::Format("Failed to open flat file %s", packPath.c_str()));
    if (number == packs.size()) {
        packs.push_back(handler);
    } else {
        packs[number] = handler;
    }
}

// ---------------------------------------------------------------- TFlatFileMap

bool TFlatFileMap::Open(const str& memberPath, int mode) {
    // Closing first means that each failure below leaves the object closed.
    Close();
    TMutexLock lock(PackListLock());
    const std::vector<TFileMapHandler>& packs = PackList();
    const char* text = memberPath.c_str();
    if (text[0] != '@') return false;
    // "@2:4096,300" gives pack 2, offset 4096 and length 300, as each conversion stops at the next
    // punctuation mark. A negative number turns into a huge unsigned one and fails the range
    // check.
    const unsigned long number = static_cast<unsigned long>(std::atoi(text + 1));
    if (number >= packs.size()) return false;
    const TFileMapHandler& pack = packs[number];
    const std::uint8_t* view = pack.GetData();
    if (view == nullptr) {
        WriteLogLine(str::Format("error reading %s from flat file", memberPath.c_str()));
        return false;
    }
    const char* colon = std::strchr(text, ':');
    const char* comma = std::strchr(text, ',');
    if (colon == nullptr || comma == nullptr) return false;
    const long long offset = std::atoll(colon + 1);
    const long long length = std::atoll(comma + 1);
    // The mapping may differ from the file whose index was read; never read outside it.
    if (offset < 0 || length < 0 || offset + length > static_cast<long long>(pack.GetSize())) {
        WriteLogLine(
            str::Format("error reading %s from flat file: outside the pack", memberPath.c_str()));
        return false;
    }
    data_ = view + offset;
    // This share keeps the mapping alive if the pack's slot is closed or replaced while the member
    // is open.
    map_ = pack.GetMap();
    memberPath_ = memberPath;
    offset_ = static_cast<std::uint32_t>(offset);
    length_ = static_cast<std::uint32_t>(length);
    position_ = 0;
    mode_ = mode;
    end_ = false;
    return true;
}

bool TFlatFileMap::Close() {
    data_ = nullptr;
    map_.reset();
    length_ = 0;
    position_ = 0;
    end_ = true;
    return true;
}

void TFlatFileMap::UngetLastChar() {
    Seek(-1, kSeekCurrent);
    end_ = false;
}

// A negative offset works through unsigned wrap-around: from position 10, an offset of -4 gives 6.
// A target past the length is clamped to it and leaves the end flag as it was.
void TFlatFileMap::Seek(int offset, int origin) {
    std::uint32_t next = position_;
    if (origin == kSeekCurrent) {
        next = position_ + static_cast<std::uint32_t>(offset);
    } else if (origin == kSeekStart) {
        next = static_cast<std::uint32_t>(offset);
    } else if (origin == kSeekEnd) {
        next = length_ + static_cast<std::uint32_t>(offset);
    }
    if (next > length_) {
        position_ = length_;
    } else {
        position_ = next;
        end_ = false;
    }
}

int TFlatFileMap::Read(void* buffer, int count) {
    if (data_ == nullptr || count <= 0) return 0;
    std::uint32_t n = static_cast<std::uint32_t>(count);
    // The end flag is set only when more is asked for than remains. With 2 bytes left, a read of 2
    // leaves it clear and a read of 5 returns 2 and sets it. The subtraction cannot wrap because
    // the position never passes the length.
    if (n > length_ - position_) {
        n = length_ - position_;
        end_ = true;
    }
    // A failed read jumps to the end, so a caller that loops until the end of the file stops.
    if (n > 0 && !map_->ReadAt(offset_ + position_, buffer, n)) {
        WriteLogLine(str::Format("error reading %s from flat file: the pack changed on disk",
                                 memberPath_.c_str()));
        position_ = length_;
        end_ = true;
        return 0;
    }
    position_ += n;
    return static_cast<int>(n);
}

int TFlatFileMap::Write(const void* /*buffer*/, int /*count*/) {
    return 0;
}

}  // namespace VR50
