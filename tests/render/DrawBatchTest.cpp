// The draw cache as the renderer drives it: batching, flushes, remapping and large sets.
#include "RenderTestSupport.h"

namespace render_test {
namespace {

// Drives the renderer's draw cache on the null device and reads the recorded calls to see which
// draws share a device call and what forces a batch out. The fixture opens a frame and a 2D block,
// then records; Close2d shuts both and returns the primitive count of each recorded draw, so one
// vector states the number of calls, their order and their sizes. Some tests fill a TDrawCache of
// their own instead, to look at the vertices and indices it holds.
class Batching : public NullDeviceRendererTest {
protected:
    void Open2d() {
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin2d());
        StartRecording();
    }
    std::vector<uint64_t> Close2d() {
        // Both blocks end before the recording stops, so a batch still pending at that point is
        // drawn in time to be counted.
        renderer_->End2d();
        renderer_->EndDraw(1);
        return DrawSizes(StopRecording());
    }
    // Each quad is a fan of four vertices that the cache stores as six list vertices, so n quads
    // add 2n triangles.
    void DrawQuads(int n) {
        TVertex2 quad[4];
        for (int i = 0; i < n; ++i) {
            const float x = float(i % 100);
            MakeQuad(x, 0, x + 4, 4, 0xFFFFFFFF, quad);
            renderer_->DrawVertices(kTriangleFan, TVertexSet::MakeType2(quad, 4));
        }
    }
};

TEST_F(Batching, ThousandQuadsBecomeOneDrawCall) {
    Open2d();
    DrawQuads(1000);
    EXPECT_EQ(Close2d(), std::vector<uint64_t>{2000});
}

TEST_F(Batching, StateChangesSplitTheBatch) {
    struct Case {
        const char* name;
        std::function<void(TRenderer*, TBasicEffect*)> change;
    };
    const Case cases[] = {
        {"blend mode", [](TRenderer*, TBasicEffect* e) { e->SetBlendMode(kBlendAdditive); }},
        {"filter", [](TRenderer*, TBasicEffect* e) { e->SetFilter(0); }},
        {"transform", [](TRenderer* r, TBasicEffect*) { r->SetWorldMatrix(TMat4()); }},
        {"viewport", [](TRenderer* r, TBasicEffect*) { r->SetViewport(TRect(0, 0, 50, 50)); }},
        {"clip", [](TRenderer* r, TBasicEffect*) { r->PushClipRect(TRect(0, 0, 50, 50)); }},
        {"depth clear", [](TRenderer* r, TBasicEffect*) { r->ClearZBuffer(1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open2d();
        DrawQuads(10);
        c.change(renderer_, Effect2d());
        DrawQuads(5);
        EXPECT_EQ(Close2d(), (std::vector<uint64_t>{20, 10}));
        // Only the clip case pushed a rectangle; in the other cases the pop does no harm because
        // the stack keeps its last entry, which covers the full screen.
        renderer_->PopClipRect();
        renderer_->SetViewport(TRect(0, 0, kWidth, kHeight));
    }
}

TEST_F(Batching, SettingTheSameStateKeepsTheBatch) {
    Open2d();
    DrawQuads(10);
    // Alpha blending and filter 1 are the values Begin2d has just set, so nothing changes and all
    // 15 quads leave as 30 triangles.
    Effect2d()->SetBlendMode(kBlendAlpha);
    Effect2d()->SetFilter(1);
    renderer_->SetViewport(TRect(0, 0, kWidth, kHeight));
    renderer_->SetEffect(renderer_->Get2dEffect());
    DrawQuads(5);
    EXPECT_EQ(Close2d(), std::vector<uint64_t>{30});
}

TEST_F(Batching, ASecondPassFlushesBetweenThePasses) {
    auto first = std::make_shared<TBasicEffect>();
    auto second = std::make_shared<TBasicEffect>();
    second->SetBlendMode(kBlendAdditive);
    first->SetNextPass(second);
    ASSERT_TRUE(renderer_->BeginDraw());
    renderer_->SetEffect(first);
    ASSERT_TRUE(renderer_->Begin3d());
    StartRecording();
    TVertex2 quad[4];
    MakeQuad(0, 0, 4, 4, 0xFFFFFFFF, quad);
    renderer_->DrawVertices(kTriangleFan, TVertexSet::MakeType2(quad, 4));
    // DrawVertices has run both passes by the time it returns, so the requested state is the
    // second effect's; the quad is drawn once per pass.
    EXPECT_EQ(impl_->GetRequestedState().blendMode, kBlendAdditive);
    renderer_->End3d();
    renderer_->EndDraw(1);
    EXPECT_EQ(DrawSizes(StopRecording()), (std::vector<uint64_t>{2, 2}));
}

TEST_F(Batching, SetsLargerThanOneBatchAreDrawn) {
    const uint32_t max = Cache()->GetMaxVertices();
    ASSERT_GT(max, 0u);
    // A triangle list of max + 300 vertices, rounded to whole triangles.
    const uint32_t count = (max + 300) / 3 * 3;
    std::vector<TVertex2> vertices(count, TVertex2{0, 0, 0.1f, 0xFFFFFFFF, 0, 0});
    Open2d();
    DrawQuads(2);
    renderer_->DrawVertices(kTriangleList, TVertexSet::MakeType2(vertices.data(), count));
    const std::vector<uint64_t> sizes = Close2d();
    uint64_t total = 0;
    for (uint64_t s : sizes) total += s;
    EXPECT_EQ(total, 4 + count / 3);
    // One call for the two quads and at least two for the list, which is longer than one batch can
    // hold; the total above shows that the cuts keep the triangle count.
    EXPECT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes.front(), 4u);  // the earlier batch first, unchanged

    // A fan that large cannot be cut: it is drawn whole.
    Open2d();
    // Every triangle of a fan uses its first vertex, so a piece cut off would lose its hub; count
    // vertices give count - 2 triangles in one call.
    renderer_->DrawVertices(kTriangleFan, TVertexSet::MakeType2(vertices.data(), count));
    EXPECT_EQ(Close2d(), std::vector<uint64_t>{count - 2});
}

TEST_F(Batching, ASetThatDoesNotFitBehindTheBatchStartsANewOne) {
    const uint32_t max = Cache()->GetMaxVertices();
    // A quad takes six list vertices and is not split: with a limit of 65535, 10922 quads use
    // 65532, and the next quad opens a new batch although three places are left.
    const int quadsThatFit = int(max / 6);
    Open2d();
    DrawQuads(quadsThatFit + 1);
    EXPECT_EQ(Close2d(), (std::vector<uint64_t>{uint64_t(quadsThatFit) * 2, 2}));
}

TEST_F(Batching, OtherPrimitivesAreDrawnAtOnce) {
    struct Case {
        const char* name;
        int type;
        int primitive;
        unsigned count;
        uint64_t primitives;
    };
    // None of these can join the pending quad, so the quad's two triangles are drawn first and the
    // set follows in a call of its own.
    const Case cases[] = {
        {"3-vertex fan", 2, kTriangleFan, 3, 1},
        {"type-1 fan", 1, kTriangleFan, 4, 2},
        {"line list", 2, kLineList, 4, 2},
    };
    TVertex2 v[4];
    MakeQuad(0, 0, 4, 4, 0xFFFFFFFF, v);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open2d();
        DrawQuads(1);
        renderer_->DrawVertices(c.primitive, TVertexSet(c.type, v, c.count));
        EXPECT_FALSE(Cache()->IsPending());
        EXPECT_EQ(Close2d(), (std::vector<uint64_t>{2, c.primitives}));
    }
}

TEST_F(Batching, IndexedSetsJoinAnIndexedBatchWithShiftedIndices) {
    TVertex2 quad[4];
    MakeQuad(0, 0, 4, 4, 0xFFFFFFFF, quad);
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    Open2d();
    renderer_->DrawIndexedVertices(kTriangleList, TVertexSet::MakeType2(quad, 4), indices, 6);
    renderer_->DrawIndexedVertices(kTriangleList, TVertexSet::MakeType2(quad, 4), indices, 6);
    ASSERT_TRUE(Cache()->IsIndexed());
    EXPECT_EQ(Cache()->GetIndexCount(), 12u);
    const uint16_t* batch = Cache()->GetIndexData();
    // The second set's vertices sit behind the first four, so its indices 0, 2, 3 become 4, 6, 7.
    EXPECT_EQ(std::vector<uint16_t>(batch + 6, batch + 12),
              (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));
    // A plain list after an indexed one draws the indexed batch first.
    DrawQuads(1);
    EXPECT_FALSE(Cache()->IsIndexed());
    const auto calls = StopRecording();
    EXPECT_EQ(CountCalls(calls, "DrawIndexedPrimitiveUP"), 1);
    StartRecording();
    EXPECT_EQ(Close2d(), std::vector<uint64_t>{2});
}

TEST_F(Batching, IndexedSetAfterHundredVerticesIsShiftedByHundred) {
    std::vector<TVertex2> vertices(100, TVertex2{0, 0, 0.1f, 0xFFFFFFFF, 0, 0});
    TDrawCache cache(renderer_->GetData(), impl_);
    cache.Init();
    const uint16_t indices[] = {0, 1, 2};
    // Three of the 100 vertices are referenced, yet the next set shifts by the whole vertex count,
    // not by the highest index used.
    cache.AddIndexed(kTriangleList, TVertexSet::MakeType2(vertices.data(), 100), indices, 3);
    cache.AddIndexed(kTriangleList, TVertexSet::MakeType2(vertices.data(), 3), indices, 3);
    EXPECT_EQ(std::vector<uint16_t>(cache.GetIndexData() + 3, cache.GetIndexData() + 6),
              (std::vector<uint16_t>{100, 101, 102}));
    EXPECT_EQ(cache.GetVertexCount(), 103u);
    ASSERT_TRUE(renderer_->BeginDraw());
    cache.Flush();
    renderer_->EndDraw(1);
}

TEST_F(NullDeviceRendererTest, CacheBeforeInitRefusesEverything) {
    TDrawCache cache(renderer_->GetData(), impl_);
    TVertex2 quad[4];
    MakeQuad(0, 0, 4, 4, 0xFFFFFFFF, quad);
    ASSERT_TRUE(renderer_->BeginDraw());
    StartRecording();
    // A fan would normally be batched and a line list drawn at once; before Init both ways lead to
    // nothing.
    cache.Add(kTriangleFan, TVertexSet::MakeType2(quad, 4));
    cache.Add(kLineList, TVertexSet::MakeType2(quad, 4));
    cache.Flush();
    EXPECT_TRUE(DrawSizes(StopRecording()).empty());
    EXPECT_FALSE(cache.IsPending());
    renderer_->EndDraw(1);
}

TEST_F(NullDeviceRendererTest, TwoFansBecomeTwelveListVerticesAndCallerDataStays) {
    TDrawCache cache(renderer_->GetData(), impl_);
    cache.Init();
    TVertex2 a[4];
    TVertex2 b[4];
    MakeQuad(0, 0, 4, 4, 0xFF000000, a);
    MakeQuad(8, 8, 12, 12, 0xFF00FF00, b);
    const TVertex2 aBefore = a[2];
    cache.Add(kTriangleFan, TVertexSet::MakeType2(a, 4));
    cache.Add(kTriangleFan, TVertexSet::MakeType2(b, 4));
    EXPECT_EQ(cache.GetVertexCount(), 12u);
    const auto* batch = reinterpret_cast<const TVertex2*>(cache.GetBatchData());
    // A fan 0, 1, 2, 3 is stored as triangles 0, 1, 2 and 0, 2, 3, giving x values 0, 4, 4 and 0,
    // 4, 0 for the first quad.
    const float xs[] = {0, 4, 4, 0, 4, 0, 8, 12, 12, 8, 12, 8};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(batch[i].x, xs[i]) << i;
    EXPECT_EQ(std::memcmp(&a[2], &aBefore, sizeof aBefore), 0);
    // A different vertex type flushes.
    ASSERT_TRUE(renderer_->BeginDraw());
    StartRecording();
    // The twelve pending vertices leave as four triangles before the type changes, since a batch
    // holds one vertex type; the vertex limit is then worked out anew.
    cache.SetVertexType(3);
    EXPECT_EQ(DrawSizes(StopRecording()), std::vector<uint64_t>{4});
    EXPECT_EQ(cache.GetMaxVertices(), std::min<uint32_t>(cache.GetCapacity() / 28, 65535));
    renderer_->EndDraw(1);
}

}  // namespace
}  // namespace render_test
