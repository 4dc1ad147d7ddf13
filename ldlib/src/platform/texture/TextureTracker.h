// Estimates how much texture data a card with "virtualvram" bytes of video memory would move per
// frame: a least-recently-used model of that memory, fed with every texture the draw cache draws
// with. It only measures; real textures are never touched or kept alive.
//
// Thread: main thread only (BeginDraw, EndDraw and the draw cache).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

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
    // Reports a texture drawn with; one not in the model counts its device size as moved.
    virtual void Touch(const VR50::TTextureHandle& texture);
    // Bytes counted as moved since BeginFrame.
    virtual int GetFrameThrash() const;
    // Empties the model; the frame's count stays.
    virtual void Reset();

    int GetTotal() const { return total_; }
    int GetCapacity() const { return capacity_; }
    size_t GetEntryCount() const { return recency_.size(); }

private:
    struct TEntry {
        std::weak_ptr<VR50::TTexture> texture;
        uint32_t size = 0;
    };
    using TRecency = std::list<TEntry>;
    using TKey = std::weak_ptr<VR50::TTexture>;

    TRecency recency_;  // least recently used first
    std::map<TKey, TRecency::iterator, std::owner_less<TKey>> index_;
    int total_ = 0;
    int capacity_ = 0;
    int frameBytes_ = 0;
};
