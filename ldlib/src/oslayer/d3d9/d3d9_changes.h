// Draws and shows only what changed in the back buffer since the last present (d3d9_changes.cpp
// says how and why the pixels are the same). Render thread only, like the backend it wraps.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oslayer/d3d9/d3d9.h"
#include "oslayer/d3d9/d3d9_device.h"

namespace d3d9::detail {

class ChangeTracker final : public Backend {
public:
    using Shown = PresentedArea;

    explicit ChangeTracker(std::unique_ptr<Backend> inner);
    ~ChangeTracker() override;

    const char* Name() const override { return inner_->Name(); }
    [[nodiscard]] bool Open() override { return inner_->Open(); }
    void Clear(const State& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
               float z, DWORD stencil) override;
    void Draw(const State& state, const DrawCall& call) override;
    [[nodiscard]] bool ReadTarget(SurfaceImpl* target, Image* out) override;
    // The whole back buffer goes to the window (its changed parts drawn first).
    void Present(SurfaceImpl* backBuffer) override;
    void DropAll() override;
    void SetCursor(const Image* image, UINT hotX, UINT hotY) override {
        inner_->SetCursor(image, hotX, hotY);
    }
    void ShowCursor(bool show) override { inner_->ShowCursor(show); }
    int UploadCount() const override { return inner_->UploadCount(); }
    std::size_t UnfencedSceneEnds() const override { return inner_->UnfencedSceneEnds(); }
    std::size_t FencedSceneEnds() const override { return inner_->FencedSceneEnds(); }
    void PreLoad(TextureData& texture) override { inner_->PreLoad(texture); }
    void EvictIdle(std::uint64_t idleMs) override { inner_->EvictIdle(idleMs); }
    bool WarmUp(double budgetMs) override { return inner_->WarmUp(budgetMs); }
    void SeedWarmUp(std::string record) override { inner_->SeedWarmUp(std::move(record)); }
    bool BuildAhead(std::string record, std::size_t count) override {
        return inner_->BuildAhead(std::move(record), count);
    }
    std::size_t BuiltAhead() override { return inner_->BuiltAhead(); }

    // Draws what changed and shows it: in parts when partAllowed (the window keeps what it
    // showed outside them) and the backend can, or nothing when nothing changed.
    void PresentChanged(SurfaceImpl* backBuffer, bool partAllowed, Shown* shown);
    // The texture's CPU copy is about to change: held-back draws that sample it go first.
    void BeforeWrite(const TextureData* texture);
    // Draws what is held back so far (test instruments that count the backend's work).
    void DrawHeld() { Settle(); }
    std::size_t HeldCount() const { return cur_.size(); }
    // Off: every clear and draw goes through at once, every present shows the whole buffer.
    void SetEnabled(bool on);
    // The back-buffer rectangles the last present drew (the whole buffer when it drew it all).
    const std::vector<RECT>& LastChanged() const { return changed_; }

private:
    struct Op;

    bool Tracks(const State& state) const;
    // A clear or draw went into the state's target: a render target texture's pixels are new.
    void Wrote(const State& state);
    std::unique_ptr<Op> NewOp();
    // Empties ops into the spares.
    void Recycle(std::vector<std::unique_ptr<Op>>& ops);
    void Add(std::unique_ptr<Op> op);
    void Run(Op& op);
    // Draws what is held, in order; the rest of the frame goes through at once.
    void Settle();
    std::vector<RECT> Changes(LONG width, LONG height) const;
    void DrawParts(const std::vector<RECT>& parts);

    std::unique_ptr<Backend> inner_;
    std::vector<std::unique_ptr<Op>> cur_;
    std::vector<std::unique_ptr<Op>> prev_;
    std::vector<std::unique_ptr<Op>> spare_;  // emptied ops for reuse, a frame's worth
    std::vector<RECT> changed_;
    bool havePrev_ = false;
    bool whole_ = false;
    bool enabled_ = true;
    bool overflow_ = false;  // held too many since the last present: this frame is not kept
    int wholeStreak_ = 0;    // compared frames in a row that changed all over
    int resting_ = 0;        // presents left before the tracker records again
};

}  // namespace d3d9::detail
