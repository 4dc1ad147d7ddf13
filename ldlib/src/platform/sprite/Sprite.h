// A node of a 2D scene tree: an optional texture drawn with its own draw specification, and
// child sprites drawn with their specifications combined with this one's. Children are kept in
// ascending layer order: negative layers are drawn under the parent's texture, the others over
// it. The same tree answers bounds and pixel-exact hit tests. Main thread only.
#pragma once

#include <memory>

#include "core/base/LdList.h"
#include "core/base/Rect.h"
#include "core/image/DrawSpec.h"
#include "platform/texture/Texture.h"

namespace VR50 {

class TSprite;
using TSpriteHandle = std::shared_ptr<TSprite>;

class TSprite : public std::enable_shared_from_this<TSprite> {
public:
    // The address of a class's own ClassId function: unique per class without a registry.
    using TClassId = void (*)();

    // Bounds of a subtree with nothing to show: any union replaces them.
    static constexpr int kEmptyBoundsMin = 10000000;
    static constexpr int kEmptyBoundsMax = -10000000;

    explicit TSprite(int layer);
    TSprite(const TSprite&) = delete;
    TSprite& operator=(const TSprite&) = delete;

    virtual const char* GetClassName() const;
    virtual bool IsKindOf(TClassId id) const;
    virtual bool IsClass(TClassId id) const;
    // Detaches every child (a child that outlives its parent is left with a null parent).
    virtual ~TSprite();

    // Draws this sprite and `depth` generations below it (negative: the whole subtree) inside
    // the renderer's 2D state.
    virtual void Draw(const TDrawSpec& parent, int depth);
    // False when the child is not one of this sprite's children.
    virtual bool RemoveChild(const TSpriteHandle& child);
    // Screen rectangle of the subtree, invisible sprites included; also written to `bounds`.
    virtual TRect GetBounds(TRect& bounds, const TDrawSpec& parent, int depth);
    // Whether the visible subtree covers (x, y): within the half-open bounds and, unless
    // alphaThreshold is negative, drawing a pixel there with alpha >= alphaThreshold. Renders
    // into a private target, so call it outside any drawing.
    virtual bool HitTest(int x, int y, const TDrawSpec& parent, int alphaThreshold, int depth);
    virtual void SetTexture(const TTextureHandle& texture);
    // Stable sort of the children by ascending layer; needed after a child's layer changes.
    virtual void SortChildren();
    // Draws only this sprite's own texture with an already combined specification.
    virtual void DrawTexture(const TDrawSpec& combined);

    static TClassId ClassId();
    // A new detached sprite owned by a handle; the texture is set when not empty.
    static TSpriteHandle Create(int layer, const TTextureHandle& texture = TTextureHandle());

    // Attaches child after the existing children of its layer (moved from a previous parent).
    // Refused with false for an empty handle, this sprite itself or one of its ancestors, which
    // would make the tree a cycle; true when the child is (already) attached here.
    bool AddChild(const TSpriteHandle& child, bool noSort = false);
    void RemoveAllChildren();

    TTextureHandle GetTexture() const { return texture_; }
    // The own specification, relative to the parent, for direct edits by the owner.
    TDrawSpec& GetDrawSpec() { return drawSpec_; }
    const TDrawSpec& GetDrawSpec() const { return drawSpec_; }
    TSprite* GetParent() const { return parent_; }
    bool IsVisible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    int GetLayer() const { return layer_; }
    // Takes effect in the parent's order at its next SortChildren.
    void SetLayer(int layer) { layer_ = layer; }
    const TLdLinkList<TSpriteHandle>& GetChildren() const { return children_; }
    // True when this sprite is `other` or lies below it.
    bool IsDescendantOf(const TSprite* other) const;

    // Sprites of every kind that exist now.
    static int GetLiveCount();
    // The shared 4 x 4 target of the pixel test; empty until the first pixel test.
    static TTextureHandle GetHitTestTarget();

private:
    void PublishLiveCount() const;

    TSprite* parent_ = nullptr;  // non-owning; cleared by the parent on detach or destruction
    bool visible_ = true;
    int layer_ = 0;
    TTextureHandle texture_;
    TDrawSpec drawSpec_;
    TLdLinkList<TSpriteHandle> children_;
};

}  // namespace VR50
