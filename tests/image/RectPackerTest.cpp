#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include "core/image/RectPacker.h"

namespace VR50 {

void PrintTo(const TRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// Owns the descriptions; Pack works on a vector of pointers to them.
struct TImages {
    std::vector<std::unique_ptr<TImageInfo>> owned;
    std::vector<TImageInfo*> list;

    TImageInfo* Add(int width, int height, bool noRotation = false) {
        owned.push_back(std::make_unique<TImageInfo>(width, height, noRotation));
        list.push_back(owned.back().get());
        return owned.back().get();
    }
};

TEST(RectPacker, ImageOfThePageSizeTakesTheWholePage) {
    TImages images;
    TImageInfo* page = images.Add(64, 32);
    TImageInfo* extra = images.Add(1, 1);
    images.list = {extra, page};
    EXPECT_EQ(TRectPacker::Pack(TRect(0, 0, 64, 32), images.list), 1);
    EXPECT_EQ(images.list, (std::vector<TImageInfo*>{page, extra}));
    EXPECT_EQ(page->rect, TRect(0, 0, 64, 32));
    EXPECT_FALSE(page->rotated);
    EXPECT_EQ(extra->rect, TRect(0, 0, 1, 1));  // a failed image keeps its description
}

// Found by fuzzing: a damaged description with a negative width was placed, and the image
// after it landed above the page.
TEST(RectPacker, ADamagedNegativeSizeIsNeverPlacedAndMovesNothingOffThePage) {
    TImages images;
    TImageInfo* wide = images.Add(449, 136);
    TImageInfo* tall = images.Add(128, 3840, true);
    TImageInfo* damaged = images.Add(-224, 543);
    EXPECT_EQ(TRectPacker::Pack(TRect(0, 0, 3598, 3598), images.list), 1);
    EXPECT_EQ(images.list.front(), wide);
    EXPECT_EQ(wide->rect, TRect(0, 0, 449, 136));
    EXPECT_NE(std::find(images.list.begin(), images.list.end(), damaged), images.list.end());
    EXPECT_EQ(tall->rect, TRect(0, 0, 128, 3840));  // too tall for the page: not placed
}

TEST(RectPacker, TallImageTurnsToFitAWidePage) {
    TImages turnable;
    TImageInfo* image = turnable.Add(50, 100);
    EXPECT_EQ(TRectPacker::Pack(TRect(0, 0, 100, 50), turnable.list), 1);
    EXPECT_TRUE(image->rotated);
    EXPECT_EQ(image->rect, TRect(0, 0, 100, 50));

    TImages fixed;
    TImageInfo* upright = fixed.Add(50, 100, true);
    EXPECT_EQ(TRectPacker::Pack(TRect(0, 0, 100, 50), fixed.list), 0);
    EXPECT_FALSE(upright->rotated);
    EXPECT_EQ(upright->rect, TRect(0, 0, 50, 100));
}

TEST(RectPacker, SortKeyIsLongSideThenShortSideUnlessTheImageMayNotTurn) {
    const TImageInfo wide(64, 32);
    const TImageInfo tall(32, 64);
    const TImageInfo tallFixed(32, 64, true);  // (64, 32)
    const TImageInfo wideFixed(64, 32, true);  // (32, 64)
    const TImageInfo narrower(64, 31);         // (64, 31)
    const TImageInfo longer(65, 1);            // (65, 1)
    struct Case {
        const TImageInfo* a;
        const TImageInfo* b;
        bool before;
    };
    const Case cases[] = {
        {&wide, &tall, false},      {&tall, &wide, false},  // equal keys
        {&tallFixed, &wide, false}, {&wide, &tallFixed, false},  {&wideFixed, &wide, true},
        {&wide, &wideFixed, false}, {&narrower, &wide, true},    {&wide, &narrower, false},
        {&wide, &longer, true},     {&longer, &narrower, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a->rect.Width() << "x" << c.a->rect.Height() << " "
                                        << c.a->noRotation << " vs " << c.b->rect.Width() << "x"
                                        << c.b->rect.Height() << " " << c.b->noRotation);
        EXPECT_EQ(TRectPacker::CompareImages(c.a, c.b), c.before);
    }
}

TEST(RectPacker, NeighboursKeepAOnePixelGap) {
    TImages roomy;
    TImageInfo* a = roomy.Add(10, 10);
    TImageInfo* b = roomy.Add(10, 10);
    EXPECT_EQ(TRectPacker::Pack(TRect(0, 0, 21, 10), roomy.list), 2);
    std::vector<TRect> places{a->rect, b->rect};
    std::sort(places.begin(), places.end(),
              [](const TRect& l, const TRect& r) { return l.left < r.left; });
    EXPECT_EQ(places[0], TRect(0, 0, 10, 10));
    EXPECT_EQ(places[1], TRect(11, 0, 21, 10));

    TImages tight;
    tight.Add(10, 10);
    tight.Add(10, 10);
    EXPECT_EQ(TRectPacker::Pack(TRect(0, 0, 20, 10), tight.list), 1);
}

TEST(RectPacker, PlacedImagesComeFirstInTreeOrderThenFailuresInFailureOrder) {
    TImages images;
    TImageInfo* w = images.Add(9, 9);
    TImageInfo* y = images.Add(10, 10);
    TImageInfo* x = images.Add(12, 10);
    TImageInfo* z = images.Add(11, 10);
    EXPECT_EQ(TRectPacker::Pack(TRect(0, 0, 25, 10), images.list), 2);
    // Largest first: x takes a 12-wide column, z the 11-wide one after the gap; y and then w
    // find only the zero-wide remainder.
    EXPECT_EQ(images.list, (std::vector<TImageInfo*>{x, z, y, w}));
    EXPECT_EQ(x->rect, TRect(0, 0, 12, 10));
    EXPECT_EQ(z->rect, TRect(13, 0, 24, 10));
    EXPECT_EQ(y->rect, TRect(0, 0, 10, 10));
}

TEST(RectPacker, PlacedOrderFollowsTheTreeNotTheInsertions) {
    TImages images;
    TImageInfo* third = images.Add(8, 3, true);
    TImageInfo* first = images.Add(8, 6, true);
    TImageInfo* second = images.Add(10, 5, true);
    EXPECT_EQ(TRectPacker::Pack(TRect(0, 0, 20, 10), images.list), 3);
    // first cuts an 8-wide column and takes its top; second is too wide for what is left there
    // and goes right of the column; third then fills the column's bottom, which the walk of the
    // tree reaches before the right-hand part.
    EXPECT_EQ(first->rect, TRect(0, 0, 8, 6));
    EXPECT_EQ(second->rect, TRect(9, 0, 19, 5));
    EXPECT_EQ(third->rect, TRect(0, 7, 8, 10));
    EXPECT_EQ(images.list, (std::vector<TImageInfo*>{first, third, second}));
}

TEST(RectPacker, PageAreaNeedNotStartAtTheOrigin) {
    TImages images;
    TImageInfo* image = images.Add(8, 4);
    EXPECT_EQ(TRectPacker::Pack(TRect(100, 200, 120, 210), images.list), 1);
    // The long side fills most of the height, so a row 8 high is cut and the image stands in
    // it turned.
    EXPECT_EQ(image->rect, TRect(100, 200, 104, 208));
    EXPECT_TRUE(image->rotated);
}

TEST(RectPacker, InsertAnswersTheLeafThatHoldsTheImage) {
    TRectPacker::TNode node;
    node.rect = TRect(0, 0, 10, 10);
    TImageInfo exact(10, 10);
    EXPECT_EQ(TRectPacker::Insert(&node, &exact), &node);
    EXPECT_EQ(node.occupant, &exact);
    TImageInfo more(1, 1);
    EXPECT_EQ(TRectPacker::Insert(&node, &more), nullptr);

    TRectPacker::TNode wide;
    wide.rect = TRect(0, 0, 40, 10);
    TImageInfo small(5, 10);
    TRectPacker::TNode* leaf = TRectPacker::Insert(&wide, &small);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->occupant, &small);
    EXPECT_EQ(leaf->rect, TRect(0, 0, 5, 10));
    EXPECT_NE(wide.first, nullptr);
    EXPECT_NE(wide.second, nullptr);
}

// Many images of mixed shapes: whatever is placed lies on the page, keeps its size (turned
// only when allowed), never touches another image, and the count matches.
TEST(RectPacker, MixedImagesNeverOverlapAndKeepTheirSizes) {
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(range));
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TImages images;
        struct Size {
            int w, h;
        };
        std::vector<Size> sizes;
        const int count = 10 + next(60);
        for (int i = 0; i < count; ++i) {
            const Size s{1 + next(60), 1 + next(60)};
            sizes.push_back(s);
            images.Add(s.w, s.h, next(4) == 0);
        }
        const TRect page(0, 0, 128 + next(128), 128 + next(128));
        std::vector<TImageInfo*> before = images.list;
        const int placed = TRectPacker::Pack(page, images.list);

        ASSERT_EQ(images.list.size(), before.size());
        EXPECT_EQ(std::set<TImageInfo*>(images.list.begin(), images.list.end()),
                  std::set<TImageInfo*>(before.begin(), before.end()));
        ASSERT_GE(placed, 1);
        for (int i = 0; i < count; ++i) {
            const TImageInfo* image = images.owned[i].get();
            const auto at = std::find(images.list.begin(), images.list.end(), image);
            const bool wasPlaced = at - images.list.begin() < placed;
            const Size s = sizes[i];
            if (!wasPlaced) {
                EXPECT_EQ(image->rect, TRect(0, 0, s.w, s.h));
                EXPECT_FALSE(image->rotated);
                continue;
            }
            EXPECT_FALSE(image->noRotation && image->rotated);
            const int w = image->rotated ? s.h : s.w;
            const int h = image->rotated ? s.w : s.h;
            EXPECT_EQ(image->rect.Width(), w);
            EXPECT_EQ(image->rect.Height(), h);
            EXPECT_GE(image->rect.left, page.left);
            EXPECT_GE(image->rect.top, page.top);
            EXPECT_LE(image->rect.right, page.right);
            EXPECT_LE(image->rect.bottom, page.bottom);
        }
        for (int i = 0; i < placed; ++i) {
            for (int j = i + 1; j < placed; ++j) {
                const TRect& a = images.list[i]->rect;
                const TRect& b = images.list[j]->rect;
                // At least one pixel between them on one axis.
                const bool apart =
                    a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
                EXPECT_TRUE(apart) << i << " and " << j;
            }
        }
    }
}

}  // namespace
}  // namespace VR50
