/*
 * Keeps children in numbered layers on top of the ordinary child list and shows one layer at a
 * time. AddChild files a child under the layer selected at that moment, or under all of them for
 * kAllLayers, and SelectLayer switches visibility from those lists. A child may therefore belong
 * to several layers.
 */
#include "platform/window/LayeredWindow.h"

#include <algorithm>

#include "core/base/Log.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowSpider.h"

namespace VR50 {

namespace {
// Only this function's address matters: ClassId returns it as the class's identity.
TWindow* LayeredIdentity() {
    return nullptr;
}
}  // namespace

TLayeredWindow::TLayeredWindow(int layerCount)
    : layerCount_(std::max(layerCount, 0)), layers_(size_t(std::max(layerCount, 0))) {}

TLayeredWindow::~TLayeredWindow() = default;

const char* TLayeredWindow::GetClassName() const {
    return "TLayeredWindow";
}
bool TLayeredWindow::IsKindOf(TWindowClassId id) const {
    return id == ClassId() || TWindow::IsKindOf(id);
}
bool TLayeredWindow::IsClass(TWindowClassId id) const {
    return IsKindOf(id);
}
TWindowClassId TLayeredWindow::ClassId() {
    return &LayeredIdentity;
}

void TLayeredWindow::AddToLayer(TChildList& layer, TWindow* child) {
    // Re-adding a child must not list it twice: it would stay in the layer after one removal.
    if (std::find(layer.begin(), layer.end(), child) == layer.end()) layer.push_front(child);
}

bool TLayeredWindow::AddChild(TWindow* child, bool check) {
    if (!TWindow::AddChild(child, check)) return false;
    if (currentLayer_ == kAllLayers) {
        for (TChildList& layer : layers_) AddToLayer(layer, child);
    } else if (currentLayer_ >= 0 && currentLayer_ < layerCount_) {
        AddToLayer(layers_[size_t(currentLayer_)], child);
    }
    return true;
}

// Returns whether a layer held the child, not the base class's result. Every layer is searched,
// since SelectLayer would otherwise still use the removed pointer.
bool TLayeredWindow::RemoveChild(TWindow* child) {
    (void)TWindow::RemoveChild(child);
    bool found = false;
    for (TChildList& layer : layers_) {
        auto it = std::find(layer.begin(), layer.end(), child);
        if (it != layer.end()) {
            layer.erase(it);
            found = true;
        }
    }
    return found;
}

void TLayeredWindow::SelectLayer(int layer) {
    if (layer == currentLayer_) return;
    VR50_FAIL_IF(layer < kAllLayers || layer >= layerCount_, , "layer %d outside -1 to %d", layer,
                 layerCount_ - 1);
    currentLayer_ = layer;
    // Selecting kAllLayers displays layer 0, while later children join every layer.
    const int shown = layer == kAllLayers ? 0 : layer;
    TWindowClearFlags hide(~kWindowVisible, false);
    // Hiding comes before showing: a child shared by the old and new layers would otherwise end up
    // hidden.
    Walk(&hide, false);
    if (shown < layerCount_) {
        for (TWindow* w : layers_[size_t(shown)]) w->SetFlags(w->GetFlags() | kWindowVisible);
    }
    TWindowHost::Get()->SetDirty();
}

}  // namespace VR50
