// Places images on a texture page without overlap: a split tree whose nodes are cut in two,
// largest images first, turning an image a quarter turn where that fits better. Pure integer
// work on image descriptions; no texture or pixel is touched.
#pragma once

#include <memory>
#include <vector>

#include "core/base/Rect.h"

namespace VR50 {

// An image waiting for a place on a page. Texture-specific descriptions derive from it and are
// deleted through the base.
class TImageInfo {
public:
    TImageInfo() = default;
    TImageInfo(int width, int height, bool noRotate = false)
        : rect(0, 0, width, height), noRotation(noRotate) {}
    virtual ~TImageInfo() = default;

    // Before packing (0, 0, width, height); after a successful packing the image's place on the
    // page, in page coordinates (as large as the image, turned when rotated is set).
    TRect rect;
    bool rotated = false;     // placed turned a quarter turn: the rectangle's width is its height
    bool noRotation = false;  // the packer must never turn this image
};

class TRectPacker {
public:
    struct TNode {
        TRect rect;
        std::unique_ptr<TNode> first;    // children are made together; null for a leaf
        std::unique_ptr<TNode> second;   // begins one pixel after the first ends
        TImageInfo* occupant = nullptr;  // not owned
    };

    // Places as many images as fit in area and answers how many were placed. images comes back
    // reordered: the placed ones first (in tree order), then the ones that failed, in the order
    // they failed. Placed images carry their page rectangle and rotated flag; images that did
    // not fit are left as they were. Neighbours on a page are one pixel apart.
    static int Pack(const TRect& area, std::vector<TImageInfo*>& images);

    // Puts one image into a subtree; answers the leaf that now holds it, or null.
    static TNode* Insert(TNode* node, TImageInfo* image);

    // Sort order of Pack: by (long side, short side), or (height, width) for an image that may
    // not turn.
    static bool CompareImages(const TImageInfo* a, const TImageInfo* b);
};

}  // namespace VR50
