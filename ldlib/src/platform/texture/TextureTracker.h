// Estimates how much texture data a card with "virtualvram" bytes of video memory would move per
// frame: a least-recently-used model of that memory, fed with every texture the draw cache draws
// with. It only measures; real textures are never touched or kept alive.
//
// Thread: main thread only (BeginDraw, EndDraw and the draw cache).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "platform/texture/Texture.h"

class TTextureTracker {
public:
    TTextureTracker();
    TTextureTracker(const TTextureTracker&) = delete;
    TTextureTracker& operator=(const TTextureTracker&) = delete;
    virtual ~TTextureTracker();

    static TTextureTracker& Instance();

    // Re-reads the capacity (a change empties the model) and starts the frame's count at 0.
    virtual void BeginFrame();
    // Reports a texture drawn with; one not in the model counts its device size as moved. Borrows
    // the texture for the call: the draw path reports every batch, so it makes no handle.
    virtual void Touch(VR50::TTexture* texture);
    void Touch(const VR50::TTextureHandle& texture) { Touch(texture.get()); }
    // Bytes counted as moved since BeginFrame.
    virtual int GetFrameThrash() const;
    // Empties the model; the frame's count stays.
    virtual void Reset();

    int GetTotal() const { return total_; }
    int GetCapacity() const { return capacity_; }
    size_t GetEntryCount() const { return recency_.size(); }

private:
    // A texture is known by its address while it lives; `alive` tells a destroyed texture's
    // entry from a new texture made at the same address, which must not inherit it. The null
    // key stands for every texture that uses no device memory of its own.
    struct TEntry {
        const VR50::TTexture* texture = nullptr;
        std::weak_ptr<const VR50::TAsset> alive;
        uint32_t size = 0;
        bool indexed = true;  // false once a new texture at its address took over the index
    };
    using TRecency = std::list<TEntry>;

    TRecency recency_;  // least recently used first
    std::unordered_map<const VR50::TTexture*, TRecency::iterator> index_;
    int total_ = 0;
    int capacity_ = 0;
    int frameBytes_ = 0;
};
