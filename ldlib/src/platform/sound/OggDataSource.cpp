/*
 * Decodes Ogg Vorbis into 16-bit PCM through libvorbisfile, which reads the compressed bytes by
 * one of two callback tables: one over an open file, one over a memory copy. Open picks the table,
 * reads the stream's format and hands the decoder to the object only on success. Read then keeps
 * position_, a byte offset in the decoded stream, in step with the decoder so that consecutive
 * reads need no seek. The builder runs Open and may turn a short in-memory sound into plain PCM.
 */
#include "platform/sound/OggDataSource.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "platform/sound/Sound.h"

namespace VR50 {
namespace {

// ---- Callbacks over an engine file handle ----

size_t FileReadCallback(void* dst, size_t size, size_t count, void* source) {
    auto* file = static_cast<TFile*>(source);
    if (size == 0 || count == 0) return 0;
    const int got = FileRead(file, dst, int(size * count));
    if (got <= 0) return 0;
    // With size 4 and 10 bytes read, whole is 2 and partial 2: the file steps back 2 bytes and 2
    // elements are reported, as fread counts them.
    const size_t whole = size_t(got) / size;
    const size_t partial = size_t(got) % size;
    // The partial element is read again by the next call.
    if (partial) FileSeek(file, -int(partial), kSeekCurrent);
    return whole;
}

int FileSeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* file = static_cast<TFile*>(source);
    int origin = kSeekStart;
    if (whence == SEEK_CUR) origin = kSeekCurrent;
    if (whence == SEEK_END) origin = kSeekEnd;
    FileSeek(file, int(int32_t(uint32_t(offset))), origin);
    return 0;
}

int FileCloseCallback(void* source) {
    FileClose(static_cast<TFile*>(source));
    return 0;
}

long FileTellCallback(void* source) {
    return FileTell(static_cast<TFile*>(source));
}

const ov_callbacks kFileCallbacks = {FileReadCallback, FileSeekCallback, FileCloseCallback,
                                     FileTellCallback};

// ---- Callbacks over an in-memory copy of the compressed file ----

struct TMemoryCopy {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    uint32_t position = 0;
};

size_t MemoryReadCallback(void* dst, size_t size, size_t count, void* source) {
    auto* copy = static_cast<TMemoryCopy*>(source);
    if (size == 0) return 0;
    size_t n = size * count;
    const size_t left = copy->size - copy->position;
    if (n > left) n = left;
    std::memcpy(dst, copy->bytes.get() + copy->position, n);
    copy->position += uint32_t(n);
    return n / size;
}

int MemorySeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* copy = static_cast<TMemoryCopy*>(source);
    int64_t at;
    switch (whence) {
        case SEEK_SET:
            at = offset;
            break;
        case SEEK_CUR:
            at = int64_t(copy->position) + offset;
            break;
        case SEEK_END:
            at = int64_t(copy->size) + offset;
            break;
        default:
            return -1;
    }
    // Clamping keeps the position within 0 to size, which the unsigned size - position in
    // MemoryReadCallback relies on. In a 1000-byte copy, SEEK_END with -1200 gives -200 and lands
    // on 0.
    if (at < 0) at = 0;
    if (at > int64_t(copy->size)) at = copy->size;
    copy->position = uint32_t(at);
    return 0;
}

int MemoryCloseCallback(void* source) {
    delete static_cast<TMemoryCopy*>(source);
    return 0;
}

long MemoryTellCallback(void* source) {
    return long(static_cast<TMemoryCopy*>(source)->position);
}

const ov_callbacks kMemoryCallbacks = {MemoryReadCallback, MemorySeekCallback, MemoryCloseCallback,
                                       MemoryTellCallback};

TOggDataSourceBuilder gOggBuilder;

// A hole is a gap in the page sequence; the decoder carries on after it. A run of them means
// the stream is broken beyond that.
constexpr int kMaxHolesInOneRead = 16;

}  // namespace

TOggDataSource::TOggDataSource() = default;

TOggDataSource::~TOggDataSource() {
    if (decoder_) ov_clear(decoder_.get());  // closes the file or frees the copy
}

bool TOggDataSource::Open(const str& name, bool streaming) {
    auto decoder = std::make_unique<OggVorbis_File>();
    std::memset(decoder.get(), 0, sizeof(OggVorbis_File));

    TFile* file = FileOpen(name, kFileRead);
    if (!file) file = FileOpen(name + ".ogg", kFileRead);
    if (!file) return false;

    int result;
    if (streaming) {
        // On success the decoder owns the file and closes it through FileCloseCallback; on failure
        // vorbisfile leaves it to the caller, hence the FileClose below.
        result = ov_open_callbacks(file, decoder.get(), nullptr, 0, kFileCallbacks);
        if (result < 0) FileClose(file);
    } else {
        FileSeek(file, 0, kSeekEnd);
        const int size = FileTell(file);
        FileSeek(file, 0, kSeekStart);
        auto* copy = new TMemoryCopy;
        copy->size = size > 0 ? uint32_t(size) : 0;
        copy->bytes.reset(new uint8_t[copy->size]());
        const int got = copy->size ? FileRead(file, copy->bytes.get(), int(copy->size)) : 0;
        FileClose(file);
        // A short read shrinks the size to what arrived, so the decoder meets the end of the data
        // there and not a tail of zero bytes.
        if (got >= 0 && uint32_t(got) < copy->size) copy->size = uint32_t(got);
        result = ov_open_callbacks(copy, decoder.get(), nullptr, 0, kMemoryCallbacks);
        if (result < 0) delete copy;
    }
    if (result < 0) {
        WriteLogLine("OGG file could not be opened");
        return false;
    }

    vorbis_info* info = ov_info(decoder.get(), -1);
    rate_ = info ? int(info->rate) : 0;
    channels_ = info ? info->channels : 0;
    length_ = ov_time_total(decoder.get(), -1);
    const ogg_int64_t frames = ov_pcm_total(decoder.get(), -1);
    // Two bytes per sample: 44100 stereo frames give 176400 bytes. A negative total, vorbisfile's
    // answer for a stream it cannot seek, gives 0.
    byteLength_ = frames > 0 ? uint64_t(frames) * uint64_t(channels_) * 2u : 0;
    if (channels_ <= 0 || rate_ <= 0) {
        WriteLogLine("OGG file could not be opened");
        // The decoder owns the file or the copy by now, so ov_clear releases it through the close
        // callback; closing it by hand too would free it twice.
        ov_clear(decoder.get());
        return false;
    }
    ov_pcm_seek(decoder.get(), 0);
    position_ = 0;
    decoder_ = std::move(decoder);
    return true;
}

uint32_t TOggDataSource::Read(void* buffer, uint32_t offset, uint32_t count) {
    // The lock spans both seek and decoding because all callers share one decoder position;
    // without it two readers could move it between each other's steps.
    std::lock_guard<std::mutex> lock(readMutex_);
    if (!decoder_) return 0;
    const uint32_t frameBytes = uint32_t(channels_) * 2u;
    if (offset != position_) {
        if (ov_pcm_seek(decoder_.get(), ogg_int64_t(offset / frameBytes)) != 0) {
            // The decoder stays where it was; keep the position telling the truth about it.
            const ogg_int64_t at = ov_pcm_tell(decoder_.get());
            position_ = at > 0 ? uint32_t(uint64_t(at) * frameBytes) : 0;
            return 0;
        }
        position_ = offset;
    }
    auto* dst = static_cast<char*>(buffer);
    uint32_t done = 0;
    int holes = 0;
    while (done < count) {
        int section = 0;
        // One ov_read may give far fewer bytes than asked, so the loop goes on until count is
        // filled. The arguments 0, 2, 1 select little-endian, 16-bit, signed samples.
        const long got = ov_read(decoder_.get(), dst + done, int(count - done), 0, 2, 1, &section);
        if (got == 0) break;  // end of stream
        // Holes are counted over the whole call, even with good data between them: 16 are skipped,
        // the 17th ends the read with what was decoded so far.
        if (got < 0) {
            // Never added to the count: the position keeps matching the decoder.
            if (got == OV_HOLE && ++holes <= kMaxHolesInOneRead) continue;
            break;
        }
        done += uint32_t(got);
    }
    position_ += done;
    return done;
}

TSoundDataSourceHandle TOggDataSourceBuilder::Make(const str& fileName, bool streaming) {
    auto source = std::make_shared<TOggDataSource>();
    if (!source->Open(fileName, streaming)) return nullptr;
    // A 1.5-second in-memory sound is decoded here once and its decoder dropped; a 3-second one
    // stays compressed and is decoded as it is read, unless the setting is on.
    if (!streaming && (source->GetLength() < 2.0 || IsSettingOn("keepogguncompressed"))) {
        return std::make_shared<TMemDataSource>(source);
    }
    return source;
}

void RegisterOggSupport() {
    RegisterSoundDataSourceBuilder("ogg", &gOggBuilder);
    TAssetManager::SetAssetFactory(TAssetManager::TAssetKind::kSound, [](const str& key) {
        return TAssetHandle(TSound::Get(key, false));
    });
}

}  // namespace VR50
