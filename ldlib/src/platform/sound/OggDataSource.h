// Ogg Vorbis through libvorbisfile, decoded into the 16-bit PCM of the data-source contract,
// either streamed from its file or from a copy of the whole compressed file held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/sound/SoundDataSource.h"

struct OggVorbis_File;

namespace VR50 {

class TOggDataSource : public TSoundDataSource {
public:
    TOggDataSource();
    ~TOggDataSource() override;

    // Reads are serialised: instances sharing one source may read from different threads.
    uint32_t Read(void* buffer, uint32_t offset, uint32_t count) override;
    uint64_t GetByteLength() const override { return byteLength_; }
    int GetRate() const override { return rate_; }
    int GetChannels() const override { return channels_; }
    double GetLength() const override { return length_; }

    // Opens the name, else the name + ".ogg". Streaming keeps the file open and decodes from it;
    // otherwise the whole compressed file is copied into memory first. False when neither file
    // opens (no log line) or the data is not Ogg Vorbis ("OGG file could not be opened").
    [[nodiscard]] virtual bool Open(const str& name, bool streaming);

private:
    int rate_ = 0;
    int channels_ = 0;
    double length_ = 0.0;
    uint64_t byteLength_ = 0;
    std::unique_ptr<OggVorbis_File> decoder_;
    uint32_t position_ = 0;
    std::mutex readMutex_;
};

class TOggDataSourceBuilder : public TSoundDataSourceBuilder {
public:
    // In-memory sounds shorter than 2 seconds, or every in-memory sound when the setting
    // "keepogguncompressed" is on, are decoded whole into a TMemDataSource.
    TSoundDataSourceHandle Make(const str& fileName, bool streaming) override;
};

// Registers the builder under "ogg" and makes the asset manager hand "ogg" and "spx" names to
// TSound::Get. Called once by the platform at start-up.
void RegisterOggSupport();

}  // namespace VR50
