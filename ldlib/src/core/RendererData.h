#pragma once

// The renderer's data block. For now it carries the render lock only: the main thread holds it
// for a whole draw block, and other threads (the loader creating and filling textures, atlas
// builds, the device-reset handling) take it through sInstance without a time-out.

#include "core/Thread.h"

namespace VR50 {

class TRendererData {
public:
    // Publishes the block in sInstance; the destructor clears it. Create it before any thread
    // that reads sInstance starts.
    TRendererData();
    TRendererData(const TRendererData&) = delete;
    TRendererData& operator=(const TRendererData&) = delete;
    virtual ~TRendererData();

    // Recursive; lock it without a time-out.
    TMutex& GetRenderLock() { return renderLock_; }

    // The live data block, or null while there is no renderer.
    static TRendererData* sInstance;

private:
    TMutex renderLock_;
};

}  // namespace VR50
