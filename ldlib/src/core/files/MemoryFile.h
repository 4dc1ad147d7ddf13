// File data that lives in memory: registered read-only blocks, the growable
// "buffer:" file, and read-only mappings of whole disk files.
#pragma once

#include <cstdint>

#include "core/files/File.h"

namespace VR50 {

class TMutex;

// Reads a block registered with AddMemoryFile. The resolved path has the form
// "&<block id>,<size>": an id into the file layer's block registry rather than
// a raw address, so no path text can make this read arbitrary memory.
class TMemoryFile : public TFileData {
public:
    TMemoryFile() = default;
    [[nodiscard]] bool Open(const str& path, int mode) override;  // read-only: mode >= 1 fails
    bool Close() override;
    void UngetLastChar() override;
    void Seek(int offset, int origin) override;
    int Length() const override { return static_cast<int>(length_); }
    int Tell() const override { return static_cast<int>(position_); }
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool IsEof() const override { return position_ == length_; }

private:
    const std::uint8_t* data_ = nullptr;  // not owned
    std::uint32_t position_ = 0;
    std::uint32_t length_ = 0;
    int mode_ = 0;
};

// The growable in-memory file that "buffer:" opens. Writes work in every mode;
// GetBuffer gives the whole contents (Length() bytes, no terminator), which
// vanish when the handle closes.
class TStringFileData : public TFileData {
public:
    TStringFileData() = default;
    ~TStringFileData() override;
    TStringFileData(const TStringFileData&) = delete;
    TStringFileData& operator=(const TStringFileData&) = delete;

    [[nodiscard]] bool Open(const str& name, int mode) override;  // always true
    bool Close() override;
    void UngetLastChar() override;
    void Seek(int offset, int origin) override;
    int Length() const override { return static_cast<int>(length_); }
    int Tell() const override { return static_cast<int>(position_); }
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool IsEof() const override { return end_; }
    const char* GetBuffer() const override { return buffer_; }

    std::uint32_t GetCapacity() const { return capacity_; }

    // The capacity a write of count bytes at position needs (capacity itself when it fits):
    // twice the old, or the old and room for twice the write when that is too small, at most
    // what 32-bit positions address. 0 when the write would end past those 4 GiB.
    static std::uint64_t CapacityFor(std::uint32_t capacity, std::uint32_t position, int count);

private:
    int mode_ = 0;
    char* buffer_ = nullptr;  // owned, malloc'd
    std::uint32_t capacity_ = 0;
    std::uint32_t length_ = 0;
    std::uint32_t position_ = 0;
    bool end_ = true;
};

// A read-only mapping of a whole disk file. Hold it through a shared pointer;
// it unmaps itself when the last holder lets go.
class TFileMapData {
public:
    TFileMapData() = default;
    ~TFileMapData();
    TFileMapData(const TFileMapData&) = delete;
    TFileMapData& operator=(const TFileMapData&) = delete;

    // Maps the file; a leading "::" is dropped and the raw-path rules of the
    // file layer apply. Fails quietly (callers log) and leaves nothing open.
    [[nodiscard]] bool Open(const str& path);
    void Close();
    const std::uint8_t* GetView() const { return view_; }
    std::uint32_t GetSize() const { return size_; }
    // Copies count bytes from the file at offset with a read call rather than from the view:
    // touching a view whose file was cut short raises SIGBUS, a read call only fails. False when
    // the file no longer has the size and modification time it had when mapped, or the read
    // comes up short.
    [[nodiscard]] bool ReadAt(std::uint32_t offset, void* buffer, std::uint32_t count) const;

private:
    bool Unchanged() const;

    int fd_ = -1;
    long long mtimeNs_ = 0;
    const std::uint8_t* view_ = nullptr;
    std::uint32_t size_ = 0;
};

// The registry behind AddMemoryFile; call with the path lock held. Enters
// lowered name -> "&<id>,<size>" into the table, or removes the name when data
// is null.
void RegisterMemoryBlock(TPathTable& table, const str& name, const void* data, std::uint32_t size);
// The same for a block whose bytes make() gives at its first open. Its path states no size
// (the largest): the open takes the size the bytes have.
void RegisterMadeMemoryBlock(TPathTable& table, const str& name, TMadeBytes (*make)());
// Forgets every registered block (with ClearPathTable).
void ClearMemoryBlocks();

// The file layer's path lock (recursive); the block registry lives under it.
TMutex& GetFileSystemPathLock();

}  // namespace VR50
