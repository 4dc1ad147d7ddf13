// A texture that shows one rectangle of another (its source): atlas frames and animation frames.
// It has no pixels of its own: drawing forwards to the source with the rectangle added to the
// draw specification. A proxy may stand for an image stored turned a quarter turn; it then
// answers exchanged width and height and turns the drawing back.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/texture/Texture.h"

namespace VR50 {

class TProxyTexture;
using TProxyTextureHandle = std::shared_ptr<TProxyTexture>;

class TProxyTexture : public TTexture {
public:
    TProxyTexture();
    ~TProxyTexture() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    void Draw(const TDrawSpec& spec) override;
    void CopyTo(int x, int y, const TRect* source, const TTextureHandle& dest) override;
    [[nodiscard]] bool Lock(uint32_t** pixels, uint32_t* rowLength, int mode) override;
    void Unlock() override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    str GetName() const override;
    bool IsSlow() const override;
    bool IsRenderTarget() const override;
    bool HasAlpha() const override;
    void Clear() override;
    [[nodiscard]] bool Save(const str& path, float quality) override;
    void GetDrawCorners(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) const override;
    bool IsRotated() const override;
    bool IsNoRotate() const override;
    bool GetUVRect(float window[4], bool* rotated) const override;
    // The source's.
    void PreLoad() override;

    static TClassId ClassId();
    // A proxy of the rectangle of source, registered under the name and its short names
    // (replacing earlier entries). Empty when the source is empty or not a surface texture.
    static TProxyTextureHandle Create(const str& name, const TRect& rect,
                                      const TTextureHandle& source, bool rotated);
    // Any texture registered under exactly the name.
    static TTextureHandle Find(const str& name);
    TTextureHandle GetTexture() const { return source_; }
    // The source, borrowed: for callers on the draw path that keep the proxy alive.
    const TTexture* GetSource() const { return source_.get(); }
    const TRect& GetRect() const { return rect_; }

private:
    TTextureHandle source_;
    float window_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    TRect rect_;
    bool rotated_ = false;
    bool noRotate_ = false;
    str name_;
};

}  // namespace VR50
