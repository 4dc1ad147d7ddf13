// Packed archives (".ldp"): read-only files holding many asset files, mounted
// during the start-up scan and kept mapped until the process ends. Members
// enter the path table as "@<pack>:<offset>,<length>" and open as TFlatFileMap,
// which reads straight out of the mapping.
//
// Layout (little-endian): "LDPK", int32 entry count, then per entry a uint8
// name length, the name bytes, int32 member offset (from the file start) and
// int32 member length. Members lie anywhere in the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/files/File.h"

namespace VR50 {

class TFileMapData;

constexpr char kPackMagic[4] = {'L', 'D', 'P', 'K'};

// One mounted pack: its mapping and the path it was mounted from.
class TFileMapHandler {
public:
    TFileMapHandler() = default;
    virtual ~TFileMapHandler();
    TFileMapHandler(const TFileMapHandler&) = default;  // copies share the mapping
    TFileMapHandler& operator=(const TFileMapHandler&) = default;

    [[nodiscard]] bool Open(const str& path);
    void Close();                         // unmaps; the handler keeps its place in the pack list
    const std::uint8_t* GetData() const;  // null when not mapped
    std::shared_ptr<const TFileMapData> GetMap() const { return map_; }
    std::uint32_t GetSize() const;  // bytes mapped, 0 when not mapped
    const str& GetPath() const { return path_; }

private:
    std::shared_ptr<TFileMapData> map_;
    str path_;
};

// Reads one pack member from its pack. Reads go through the pack's file descriptor, never the
// mapping, so a pack cut short or rewritten while mounted gives a failed read and a log line
// instead of a fault.
class TFlatFileMap : public TFileData {
public:
    TFlatFileMap() = default;
    [[nodiscard]] bool Open(const str& memberPath, int mode) override;
    bool Close() override;
    void UngetLastChar() override;
    void Seek(int offset, int origin) override;
    int Length() const override { return static_cast<int>(length_); }
    int Tell() const override { return static_cast<int>(position_); }
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;  // members are read-only: 0
    bool IsEof() const override { return end_; }

private:
    int mode_ = 0;
    const std::uint8_t* data_ = nullptr;       // into the pack's mapping, not owned
    std::shared_ptr<const TFileMapData> map_;  // keeps the pack open while the member is
    str memberPath_;
    std::uint32_t offset_ = 0;
    std::uint32_t length_ = 0;
    std::uint32_t position_ = 0;
    bool end_ = true;
};

// Mounts every file of a folder (its names given) whose name contains ".ldp",
// in name order, each from the assets folder under its bare name
// ("::assets/<name>").
void MountPacks(std::vector<str> files, TPathTable& table);
// Mounts one pack and enters its members into the table (a later pack's member
// replaces an earlier one of the same name). A pack whose index does not fit
// its file is refused whole; entries whose data lie outside the file are
// dropped; both are logged.
void FlatPackOpen(const str& packPath, TPathTable& table);
// Creates the pack-list lock (the file layer's third lock).
void InitPackListLock();
// Number of packs in the pack list (mounted or not), for diagnostics.
int GetPackCount();

}  // namespace VR50
