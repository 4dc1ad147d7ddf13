/*
 * Keeps the table of format builders by file extension, picks one to open a sound file, and holds
 * fully decoded sounds in memory. RegisterSoundDataSourceBuilder has to run before the lookups,
 * since both the choice of a builder and the completion of a name search that table.
 */
#include "platform/sound/SoundDataSource.h"

#include <cstring>
#include <map>

#include "core/files/File.h"

namespace VR50 {
namespace {

std::map<str, TSoundDataSourceBuilder*>& Registry() {
    static std::map<str, TSoundDataSourceBuilder*> registry;
    return registry;
}

}  // namespace

void RegisterSoundDataSourceBuilder(const str& extension, TSoundDataSourceBuilder* builder) {
    Registry()[extension] = builder;
}

TSoundDataSourceHandle CreateSoundDataSource(const str& fileName, bool streaming) {
    const auto& registry = Registry();
    const int dot = fileName.FindChar('.', str::kBackward);
    if (dot >= 0) {
        // The text after the last dot decides: "a.b.ogg" looks up "ogg". An unknown extension
        // falls through to the search below.
        auto it = registry.find(fileName.Substr(dot + 1));
        if (it != registry.end() && it->second) return it->second->Make(fileName, streaming);
    }
    for (const auto& [extension, builder] : registry) {
        if (builder && FileExists(fileName + "." + extension)) {
            return builder->Make(fileName, streaming);  // the builder completes the name itself
        }
    }
    return nullptr;
}

str ResolveSoundFileName(const str& name) {
    if (FileExists(name)) return name;
    for (const auto& entry : Registry()) {
        str candidate = name + "." + entry.first;
        if (FileExists(candidate)) return candidate;
    }
    return str();
}

TMemDataSource::TMemDataSource(const TSoundDataSourceHandle& source) {
    // Without a source the size stays 0 and Read answers 0.
    if (!source) return;
    channels_ = source->GetChannels();
    rate_ = source->GetRate();
    length_ = source->GetLength();
    size_ = uint32_t(source->GetByteLength());
    // Zero-filled: a source that delivers less than it announced leaves silence, not garbage.
    data_.reset(new uint8_t[size_]());
    if (size_) source->Read(data_.get(), 0, size_);
}

uint32_t TMemDataSource::Read(void* buffer, uint32_t offset, uint32_t count) {
    if (offset >= size_) return 0;
    // Comparing with what is left avoids offset + count, which could overflow: size 100, offset
    // 90, count 20 copies 10 bytes.
    if (count > size_ - offset) count = size_ - offset;
    std::memcpy(buffer, data_.get() + offset, count);
    return count;
}

}  // namespace VR50
