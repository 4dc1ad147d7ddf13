/*
 * Holds the one renderer in a plain pointer, which Create fills and Destroy clears, and keeps its
 * options as a small list searched in order.
 */
#include "platform/Renderer.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/MainLoop.h"
#include "platform/PlatformData.h"

namespace VR50 {

namespace {
TRenderer* gRenderer = nullptr;
}  // namespace

TRenderer::TRenderer() : impl_(std::make_unique<TRendererImpl>()) {}

TRenderer::~TRenderer() = default;

TRenderer* TRenderer::Instance() {
    return gRenderer;
}

TRenderer* TRenderer::Create() {
    if (!gRenderer) gRenderer = new TRenderer();
    return gRenderer;
}

void TRenderer::Destroy() {
    // Deleting also destroys the implementation, which shuts the framework down; Instance still
    // returns the old pointer until that is done.
    delete gRenderer;
    gRenderer = nullptr;
}

void TRenderer::SetOption(const str& key, const str& value) {
    // Overwriting in place keeps one entry per key, so GetOption finds the latest value.
    for (auto& option : options_) {
        if (option.first == key) {
            option.second = value;
            return;
        }
    }
    options_.emplace_back(key, value);
}

str TRenderer::GetOption(const str& key) const {
    for (const auto& option : options_) {
        if (option.first == key) return option.second;
    }
    return str();
}

}  // namespace VR50
