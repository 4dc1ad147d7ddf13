// A window whose children are sorted into layers, one of which is shown at a time.
#pragma once

#include <vector>

#include "platform/window/Window.h"

namespace VR50 {

constexpr int kAllLayers = -1;

class TLayeredWindow : public TWindow {
public:
    explicit TLayeredWindow(int layerCount);
    ~TLayeredWindow() override;

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    static TWindowClassId ClassId();

    // The child joins the current layer (every layer when it is kAllLayers), at most once each.
    bool AddChild(TWindow* child, bool check) override;
    // True when the child was in at least one layer.
    bool RemoveChild(TWindow* child) override;

    // Layer -1 shows layer 0 and makes later children join every layer. Numbers outside -1 to
    // the layer count minus 1 are refused (logged).
    void SelectLayer(int layer);
    int GetCurrentLayer() const { return currentLayer_; }
    int GetLayerCount() const { return layerCount_; }
    const TChildList& GetLayer(int layer) const { return layers_[size_t(layer)]; }

private:
    static void AddToLayer(TChildList& layer, TWindow* child);

    int currentLayer_ = 0;
    int layerCount_;
    std::vector<TChildList> layers_;
};

}  // namespace VR50
