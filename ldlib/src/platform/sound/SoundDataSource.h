// Decoded sound data behind one interface, builders chosen by file extension, and the source that
// holds a whole decoded sound in memory.
//
// PCM contract: every source delivers interleaved 16-bit signed little-endian samples; offsets
// and counts are bytes of that stream, one frame being 2 x channels bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/str.h"

namespace VR50 {

class TSoundDataSource {
public:
    TSoundDataSource() = default;
    TSoundDataSource(const TSoundDataSource&) = delete;
    TSoundDataSource& operator=(const TSoundDataSource&) = delete;
    virtual ~TSoundDataSource() = default;

    // Copies decoded bytes from the offset; answers the bytes copied, fewer than asked only at
    // the end of the stream (or where the data cannot be decoded).
    virtual uint32_t Read(void* buffer, uint32_t offset, uint32_t count) = 0;
    virtual uint64_t GetByteLength() const = 0;
    virtual int GetRate() const = 0;
    virtual int GetChannels() const = 0;
    // Seconds.
    virtual double GetLength() const = 0;
};

using TSoundDataSourceHandle = std::shared_ptr<TSoundDataSource>;

// Makes sources of one format. Builders are static objects; the registry never owns them.
class TSoundDataSourceBuilder {
public:
    // Empty on failure (file missing or not decodable), without a log line of its own.
    virtual TSoundDataSourceHandle Make(const str& fileName, bool streaming) = 0;
    virtual ~TSoundDataSourceBuilder() = default;
};

// Sets the builder of an extension (without ".", case included), replacing an earlier one.
// Called during start-up only; later reads need no lock.
void RegisterSoundDataSourceBuilder(const str& extension, TSoundDataSourceBuilder* builder);
// The builder of the name's extension; without one, the first registered extension (in the
// registry's order) whose file exists under name + "." + extension. Empty when nothing fits.
TSoundDataSourceHandle CreateSoundDataSource(const str& fileName, bool streaming);
// The name when its file exists, else name + "." + the first registered extension whose file
// exists, else an empty text.
str ResolveSoundFileName(const str& name);

// A whole decoded sound held in memory; read-only after construction, so any thread may read it.
class TMemDataSource : public TSoundDataSource {
public:
    // Decodes the whole source with one Read; the source is not kept.
    explicit TMemDataSource(const TSoundDataSourceHandle& source);
    ~TMemDataSource() override = default;

    uint32_t Read(void* buffer, uint32_t offset, uint32_t count) override;
    uint64_t GetByteLength() const override { return size_; }
    int GetRate() const override { return rate_; }
    int GetChannels() const override { return channels_; }
    double GetLength() const override { return length_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    uint32_t size_ = 0;
    int channels_ = 0;
    int rate_ = 0;
    double length_ = 0.0;
};

}  // namespace VR50
