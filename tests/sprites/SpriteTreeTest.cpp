// The sprite tree without a device: draw order, combined draw specifications, bounds, the
// bounds-only hit test, attaching and detaching, and the published live-sprite count.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/files/Settings.h"
#include "platform/sprite/Sprite.h"

namespace {

using namespace VR50;

// A texture of a fixed size that records every draw into a shared log.
class TLoggingTexture : public TTexture {
public:
    // Textures default to 10 x 10, and the expected rectangles in the bounds tests are worked out
    // from that size. The log is held as a bare pointer, so it must outlive the texture; with a
    // null log, Draw still stores the specification but records no name.
    TLoggingTexture(std::string name, std::vector<std::string>* log, uint32_t w = 10,
                    uint32_t h = 10)
        : name_(std::move(name)), log_(log), width_(w), height_(h) {}

    // The specification arriving here is the one already combined down the tree, which is how a
    // test sees what the sprites computed. Each draw overwrites the previous one, so read it right
    // after the pass of interest.
    void Draw(const TDrawSpec& spec) override {
        if (log_) log_->push_back(name_);
        last = spec;
    }
    void CopyTo(int, int, const TRect*, const TTextureHandle&) override {}
    // Refusing the lock means this texture offers no pixels. The hit tests below therefore pass
    // threshold -1, which stays with the bounds, or use a sprite that has no texture at all.
    bool Lock(uint32_t**, uint32_t*, int) override { return false; }
    void Unlock() override {}
    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }
    str GetName() const override { return str(name_.c_str()); }
    bool IsSlow() const override { return false; }
    bool IsRenderTarget() const override { return false; }
    bool HasAlpha() const override { return true; }
    void Clear() override {}
    bool Save(const str&, float) override { return false; }
    bool GetUVRect(float[4], bool*) const override { return false; }

    TDrawSpec last;

private:
    std::string name_;
    std::vector<std::string>* log_;
    uint32_t width_;
    uint32_t height_;
};

class SpriteTreeTest : public ::testing::Test {
protected:
    // Sprites publish their count into the process-wide settings. By now the test body's own
    // handles are gone, so clearing here keeps that entry from reaching the next test.
    void TearDown() override { ClearSettings(); }

    // A sprite whose texture logs its name when drawn.
    TSpriteHandle Make(const std::string& name, int layer) {
        auto texture = std::make_shared<TLoggingTexture>(name, &drawn_);
        textures_.push_back(texture);
        return TSprite::Create(layer, texture);
    }
    std::vector<std::string> DrawAll(const TSpriteHandle& root, int depth = -1) {
        // Emptying the log first makes the result cover this pass alone, so one test can draw
        // repeatedly and compare each order separately.
        drawn_.clear();
        root->Draw(TDrawSpec(), depth);
        return drawn_;
    }
    // Gives the stored order of the direct children. The parent has no entry there, unlike in the
    // result of DrawAll.
    static std::vector<int> Layers(const TSprite& s) {
        std::vector<int> out;
        for (auto it = s.GetChildren().Begin(); it != s.GetChildren().End(); ++it) {
            out.push_back((*it)->GetLayer());
        }
        return out;
    }
    // Use this only on sprites from Make: the cast is unchecked, and a sprite created without a
    // texture would give a null handle to dereference.
    static TLoggingTexture& Tex(const TSpriteHandle& s) {
        return static_cast<TLoggingTexture&>(*s->GetTexture());
    }

    // Declared before the textures that point to it, so it is destroyed after them.
    std::vector<std::string> drawn_;
    std::vector<std::shared_ptr<TLoggingTexture>> textures_;
};

using Names = std::vector<std::string>;

TEST_F(SpriteTreeTest, ChildrenAreDrawnInPainterOrderAroundTheirParent) {
    TSpriteHandle root = Make("root", 0);
    const struct {
        const char* name;
        int layer;
    } kChildren[] = {{"a+2", 2}, {"b-1", -1}, {"c0", 0}, {"d-5", -5}, {"e0", 0}, {"f-1", -1}};
    // Each name is an insertion letter followed by its layer. Negative layers come before the
    // parent, zero and above after it, and equal layers keep insertion order: "b-1" stays ahead of
    // "f-1", and "c0" ahead of "e0".
    for (const auto& c : kChildren) ASSERT_TRUE(root->AddChild(Make(c.name, c.layer)));

    EXPECT_EQ(DrawAll(root), (Names{"d-5", "b-1", "f-1", "root", "c0", "e0", "a+2"}));
    EXPECT_EQ(Layers(*root), (std::vector<int>{-5, -1, -1, 0, 0, 2}));
}

TEST_F(SpriteTreeTest, DepthCountsGenerations) {
    TSpriteHandle root = Make("root", 0);
    TSpriteHandle child = Make("child", 1);
    TSpriteHandle under = Make("under", -1);
    TSpriteHandle grandchild = Make("grandchild", 0);
    ASSERT_TRUE(child->AddChild(grandchild));
    ASSERT_TRUE(root->AddChild(child));
    ASSERT_TRUE(root->AddChild(under));

    // Depth is the number of generations drawn below the root: 0 is the root alone, 1 adds both
    // children, and -1 sets no limit. The limit does not disturb the order, so "under" still
    // precedes the root at depth 1.
    const struct {
        int depth;
        Names expected;
    } kCases[] = {
        {0, {"root"}},
        {1, {"under", "root", "child"}},
        {2, {"under", "root", "child", "grandchild"}},
        {-1, {"under", "root", "child", "grandchild"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(DrawAll(root, c.depth), c.expected);
    }
}

TEST_F(SpriteTreeTest, NoSortAppendsUntilSortChildren) {
    TSpriteHandle root = TSprite::Create(0);
    ASSERT_TRUE(root->AddChild(Make("high", 3)));
    ASSERT_TRUE(root->AddChild(Make("low", -2), true));
    EXPECT_EQ(DrawAll(root), (Names{"high", "low"}));  // unsorted: "low" goes after
    root->SortChildren();
    EXPECT_EQ(DrawAll(root), (Names{"low", "high"}));

    // A layer change takes effect at the next sort.
    TSpriteHandle high = *root->GetChildren().Begin();
    // After the sort the front entry is the sprite named "low", as its layer shows. Raising it
    // from -2 to 9 takes it past the other child's 3, but the list keeps its order until it is
    // sorted again.
    ASSERT_EQ(high->GetLayer(), -2);
    high->SetLayer(9);
    EXPECT_EQ(DrawAll(root), (Names{"low", "high"}));
    root->SortChildren();
    EXPECT_EQ(DrawAll(root), (Names{"high", "low"}));
}

TEST_F(SpriteTreeTest, AddingMovesOrKeepsChildren) {
    TSpriteHandle first = Make("first", 0);
    TSpriteHandle second = Make("second", 0);
    TSpriteHandle child = Make("child", 0);
    TSpriteHandle other = Make("other", 0);
    ASSERT_TRUE(first->AddChild(child));
    ASSERT_TRUE(first->AddChild(other));

    // Adding again: no duplicate and no move to the end.
    EXPECT_TRUE(first->AddChild(child));
    EXPECT_EQ(DrawAll(first), (Names{"first", "child", "other"}));

    // Adding to another parent moves it, even when the handle is the old parent's own entry.
    EXPECT_TRUE(second->AddChild(*first->GetChildren().Begin()));
    EXPECT_EQ(child->GetParent(), second.get());
    EXPECT_EQ(DrawAll(first), (Names{"first", "other"}));
    EXPECT_EQ(DrawAll(second), (Names{"second", "child"}));

    // The move took the child out of this parent's list, so only the second parent can remove it,
    // and only once.
    EXPECT_FALSE(first->RemoveChild(child));
    EXPECT_TRUE(second->RemoveChild(child));
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_FALSE(second->RemoveChild(child));
    EXPECT_EQ(DrawAll(second), (Names{"second"}));

    first->RemoveAllChildren();
    // The local handle keeps this sprite alive after the list is emptied, so its cleared parent
    // link can still be read.
    EXPECT_EQ(other->GetParent(), nullptr);
    EXPECT_TRUE(first->GetChildren().IsEmpty());
}

TEST_F(SpriteTreeTest, RemovingTheLastHandleOfAChildFreesIt) {
    TSpriteHandle root = TSprite::Create(0);
    std::weak_ptr<TSprite> watch;
    {
        TSpriteHandle child = TSprite::Create(0);
        watch = child;
        ASSERT_TRUE(root->AddChild(child));
    }
    // The block's handle is gone, which leaves the parent's list as the only owner.
    ASSERT_FALSE(watch.expired());
    // The handle passed is the list's own entry, which the removal erases.
    EXPECT_TRUE(root->RemoveChild(*root->GetChildren().Begin()));
    EXPECT_TRUE(watch.expired());
}

TEST_F(SpriteTreeTest, ASpriteCannotBeAttachedBelowItself) {
    TSpriteHandle root = TSprite::Create(0);
    TSpriteHandle child = TSprite::Create(0);
    TSpriteHandle grandchild = TSprite::Create(0);
    ASSERT_TRUE(root->AddChild(child));
    ASSERT_TRUE(child->AddChild(grandchild));

    // These refusals cover the sprite itself, an ancestor two levels up, the direct parent and an
    // empty handle. Since parents own their children through shared handles, a loop would never be
    // freed, and an unlimited walk down it would not end.
    EXPECT_FALSE(root->AddChild(root));
    EXPECT_FALSE(grandchild->AddChild(root));
    EXPECT_FALSE(grandchild->AddChild(child));
    EXPECT_FALSE(root->AddChild(TSpriteHandle()));
    // Nothing moved.
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(child->GetParent(), root.get());
    EXPECT_EQ(grandchild->GetParent(), child.get());
    EXPECT_TRUE(grandchild->GetChildren().IsEmpty());
    // Size counts direct children only, so the grandchild is not included.
    EXPECT_EQ(root->GetChildren().Size(), 1);

    // Moving a descendant up is fine.
    EXPECT_TRUE(root->AddChild(grandchild));
    EXPECT_EQ(grandchild->GetParent(), root.get());
}

TEST_F(SpriteTreeTest, ChildrenOutlivingTheirParentAreDetached) {
    TSpriteHandle child = TSprite::Create(0);
    {
        TSpriteHandle parent = TSprite::Create(0);
        ASSERT_TRUE(parent->AddChild(child));
    }
    // The parent died at the end of the block while the child lived on; a parent link left in
    // place would dangle.
    EXPECT_EQ(child->GetParent(), nullptr);
}

TEST_F(SpriteTreeTest, DrawSpecificationsAreCombinedDownTheTree) {
    TSpriteHandle parent = Make("parent", 0);
    TSpriteHandle child = Make("child", 0);
    ASSERT_TRUE(parent->AddChild(child));

    // Both references name the sprites' own specifications, so later writes through them show in
    // the next draw without being set again.
    TDrawSpec& p = parent->GetDrawSpec();
    p = TDrawSpec(TVec2(100, 50), 0.5f, 2.0f, kDrawMirrorX | kDrawExplicitCenter);
    p.blendMode = 3;
    p.tint = TColorF(1, 0, 0, 1);
    TDrawSpec& c = child->GetDrawSpec();
    c = TDrawSpec(TVec2(10, 5), 0.5f, 1.0f, kDrawMirrorX | kDrawMirrorY);
    c.center = TVec2(7, 8);

    DrawAll(parent);
    const TDrawSpec& got = Tex(child).last;
    // Own transform first, then the parent's: (10, 5) scaled by 2, moved by (100, 50).
    EXPECT_FLOAT_EQ(got.transform[2][0], 120.0f);
    EXPECT_FLOAT_EQ(got.transform[2][1], 60.0f);
    EXPECT_FLOAT_EQ(got.transform[0][0], 2.0f);
    // Opacity multiplies down the tree: 0.5 * 0.5.
    EXPECT_FLOAT_EQ(got.alpha, 0.25f);
    // The horizontal flips cancel; the vertical one stays; the explicit centre is not inherited.
    EXPECT_EQ(got.flags, kDrawMirrorY);
    // The child has set no blend mode yet, so the parent's 3 reaches it; once it sets 1 below, its
    // own value wins.
    EXPECT_EQ(got.blendMode, 3);
    // The parent's red tint has green 0, so a green of 1 here shows that the tint is not passed
    // down.
    EXPECT_FLOAT_EQ(got.tint.g, 1.0f);
    EXPECT_FLOAT_EQ(got.center.x, 7.0f);

    c.blendMode = 1;
    DrawAll(parent);
    EXPECT_EQ(Tex(child).last.blendMode, 1);
}

TEST_F(SpriteTreeTest, InvisibleSpritesAreNotDrawnOrHitButCountInBounds) {
    TSpriteHandle root = Make("root", 0);
    TSpriteHandle child = Make("child", 0);
    TSpriteHandle grandchild = Make("grandchild", 0);
    ASSERT_TRUE(child->AddChild(grandchild));
    ASSERT_TRUE(root->AddChild(child));
    child->GetDrawSpec() = TDrawSpec(TVec2(100, 0));
    child->SetVisible(false);

    // Hiding the child also hides the visible grandchild beneath it.
    EXPECT_EQ(DrawAll(root), (Names{"root"}));
    TRect bounds;
    root->GetBounds(bounds, TDrawSpec(), -1);
    // The root spans -5 to 5 in x and the hidden pair, centred at 100, spans 95 to 105; their
    // union runs from -5 to 105.
    EXPECT_EQ(bounds, TRect(-5, -5, 105, 5));
    EXPECT_FALSE(child->HitTest(100, 0, TDrawSpec(), -1, -1));
    // The parent's bounds test passes there, through the invisible child's rectangle.
    EXPECT_TRUE(root->HitTest(100, 0, TDrawSpec(), -1, -1));
    root->SetVisible(false);
    EXPECT_FALSE(root->HitTest(0, 0, TDrawSpec(), -1, -1));
}

// Truncation drops the fraction on either side of zero: 25.75 becomes 25, while in the case
// shifted by -40, 15.5 - 40 = -24.5 becomes -24, not -25.
TEST_F(SpriteTreeTest, BoundsUniteTheSubtreeAndTruncateTowardZero) {
    TSpriteHandle empty = TSprite::Create(0);
    TRect bounds;
    // With nothing to unite, the result is an inverted rectangle, left beyond right and top beyond
    // bottom, so no point can lie inside it and both hit tests below miss.
    EXPECT_EQ(empty->GetBounds(bounds, TDrawSpec(), -1),
              TRect(10000000, 10000000, -10000000, -10000000));
    EXPECT_EQ(bounds, TRect(10000000, 10000000, -10000000, -10000000));
    EXPECT_FALSE(empty->HitTest(0, 0, TDrawSpec(), -1, -1));
    EXPECT_FALSE(empty->HitTest(0, 0, TDrawSpec(), 0, -1));

    // 10 x 10 texture centred at (20.5, 30.75): corners at 15.5 .. 25.5 and 25.75 .. 35.75.
    TSpriteHandle root = Make("root", 0);
    root->GetDrawSpec() = TDrawSpec(TVec2(20.5f, 30.75f));
    EXPECT_EQ(root->GetBounds(bounds, TDrawSpec(), -1), TRect(15, 25, 25, 35));
    // Negative coordinates truncate toward zero too.
    EXPECT_EQ(root->GetBounds(bounds, TDrawSpec(TVec2(-40, -40)), -1), TRect(-24, -14, -14, -4));

    // A texture-less parent with two children: the union of theirs, scaled by the parent.
    TSpriteHandle group = TSprite::Create(0);
    group->GetDrawSpec() = TDrawSpec(TVec2(0, 0), 1.0f, 2.0f, 0);
    TSpriteHandle a = Make("a", 0);
    TSpriteHandle b = Make("b", 0);
    a->GetDrawSpec() = TDrawSpec(TVec2(-10, 0));
    b->GetDrawSpec() = TDrawSpec(TVec2(20, 30));
    ASSERT_TRUE(group->AddChild(a));
    ASSERT_TRUE(group->AddChild(b));
    // Scaled by 2, the first child is 20 x 20 around (-20, 0), giving (-30, -10, -10, 10), and the
    // second is 20 x 20 around (40, 60), giving (30, 50, 50, 70).
    EXPECT_EQ(group->GetBounds(bounds, TDrawSpec(), -1), TRect(-30, -10, 50, 70));
    // Depth 0 leaves the children out.
    EXPECT_EQ(group->GetBounds(bounds, TDrawSpec(), 0),
              TRect(10000000, 10000000, -10000000, -10000000));
}

TEST_F(SpriteTreeTest, BoundsHitTestIsHalfOpen) {
    TSpriteHandle s = Make("s", 0);
    s->GetDrawSpec() = TDrawSpec(TVec2(5, 5));  // bounds (0, 0, 10, 10)
    // Left and top edges belong to the rectangle, right and bottom do not: 0 and 9 hit, -1 and 10
    // miss.
    const struct {
        int x, y;
        bool hit;
    } kPoints[] = {{0, 0, true},   {9, 9, true},   {10, 5, false},
                   {5, 10, false}, {-1, 5, false}, {5, -1, false}};
    for (const auto& p : kPoints) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(s->HitTest(p.x, p.y, TDrawSpec(), -1, -1), p.hit);
    }
}

TEST_F(SpriteTreeTest, TheLiveSpriteCountIsPublished) {
    // The count covers the whole process, so the checks are made relative to this starting value.
    const int before = TSprite::GetLiveCount();
    {
        TSpriteHandle a = TSprite::Create(0);
        TSpriteHandle b = TSprite::Create(0);
        ASSERT_TRUE(a->AddChild(b));
        EXPECT_EQ(TSprite::GetLiveCount(), before + 2);
        EXPECT_EQ(std::string(GetSetting("current_sprite_count", "").c_str()),
                  std::to_string(before + 2));
        b.reset();  // still held by its parent
        EXPECT_EQ(TSprite::GetLiveCount(), before + 2);
    }
    // Destroying the parent released the last handle to its child, so both sprites leave the
    // count, and the published setting follows.
    EXPECT_EQ(TSprite::GetLiveCount(), before);
    EXPECT_EQ(std::string(GetSetting("current_sprite_count", "").c_str()), std::to_string(before));
}

TEST_F(SpriteTreeTest, ClassIdentity) {
    TSpriteHandle s = TSprite::Create(4);
    EXPECT_STREQ(s->GetClassName(), "TSprite");
    EXPECT_TRUE(s->IsKindOf(TSprite::ClassId()));
    EXPECT_TRUE(s->IsClass(TSprite::ClassId()));
    EXPECT_FALSE(s->IsKindOf(TTexture::ClassId()));
    EXPECT_EQ(s->GetLayer(), 4);
    EXPECT_TRUE(s->IsVisible());
    EXPECT_FALSE(s->GetTexture());
    // The self reference turns a plain pointer back into a handle.
    TSprite* raw = s.get();
    // The handle obtained this way shares ownership with the existing one. It needs a sprite
    // already owned by a shared handle, as those from Create are.
    EXPECT_EQ(raw->shared_from_this(), s);
}

}  // namespace
