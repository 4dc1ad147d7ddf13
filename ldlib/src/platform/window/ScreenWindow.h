// The root of the window tree: the bottom modal level, covering the display, which it clears.
#pragma once

#include "core/base/Color.h"
#include "platform/window/ModalWindow.h"

namespace VR50 {

class TScreen : public TModalWindow {
public:
    TScreen();

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    static TWindowClassId ClassId();

    // Fills the renderer's current viewport with the clear colour.
    void Draw() override;

    const TColorF& GetClearColor() const { return clearColor_; }

private:
    TColorF clearColor_;
};

}  // namespace VR50
