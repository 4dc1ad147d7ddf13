#include "core/image/RectPacker.h"

#include <algorithm>
#include <utility>

namespace VR50 {

namespace {

std::pair<int, int> SortKey(const TImageInfo* image) {
    const int w = image->rect.Width();
    const int h = image->rect.Height();
    if (image->noRotation) return {h, w};
    return {std::max(w, h), std::min(w, h)};
}

void Split(TRectPacker::TNode* node, bool vertical, int thickness) {
    node->first = std::make_unique<TRectPacker::TNode>();
    node->second = std::make_unique<TRectPacker::TNode>();
    node->first->rect = node->rect;
    node->second->rect = node->rect;
    if (vertical) {
        node->first->rect.right = node->rect.left + thickness;
        node->second->rect.left = node->rect.left + thickness + 1;
    } else {
        node->first->rect.bottom = node->rect.top + thickness;
        node->second->rect.top = node->rect.top + thickness + 1;
    }
}

void Place(TRectPacker::TNode* node, TImageInfo* image, bool turned) {
    node->occupant = image;
    image->rect = node->rect;
    if (turned) image->rotated = true;
}

}  // namespace

bool TRectPacker::CompareImages(const TImageInfo* a, const TImageInfo* b) {
    return SortKey(a) < SortKey(b);
}

TRectPacker::TNode* TRectPacker::Insert(TNode* node, TImageInfo* image) {
    const int w = image->rect.Width();
    const int h = image->rect.Height();
    const int longSide = std::max(w, h);
    const int shortSide = std::min(w, h);
    // New cuts are followed in this loop; only existing children are entered recursively.
    for (;;) {
        const int nw = node->rect.Width();
        const int nh = node->rect.Height();
        if (image->noRotation) {
            if (w > nw || h > nh) return nullptr;
        } else if (longSide > nw && longSide > nh) {
            return nullptr;
        }

        if (node->first) {
            if (TNode* leaf = Insert(node->first.get(), image)) return leaf;
            return Insert(node->second.get(), image);
        }
        if (node->occupant != nullptr) return nullptr;

        if (w == nw && h == nh) {
            Place(node, image, false);
            return node;
        }

        if (image->noRotation) {
            // Cut along the axis with more room to spare.
            if (nw - w > nh - h) {
                Split(node, true, w);
            } else {
                Split(node, false, h);
            }
            node = node->first.get();
            continue;
        }

        if (w == nh && h == nw) {
            Place(node, image, true);
            return node;
        }

        bool vertical;
        int thickness = longSide;
        if (nw == longSide) {
            vertical = false;  // a strip of the short side across the full width
            thickness = shortSide;
        } else if (nh == longSide) {
            vertical = true;  // a column of the short side down the full height
            thickness = shortSide;
        } else if (nw > longSide && nw * 6 / 10 < longSide) {
            // The long side fills most of the width: cut a column so the remainder is narrow.
            vertical = true;
        } else if (nh > longSide && nh * 6 / 10 < longSide) {
            vertical = false;
        } else {
            vertical = nw >= nh;
        }
        if (thickness > (vertical ? nw : nh)) return nullptr;
        Split(node, vertical, thickness);
        node = node->first.get();
    }
}

int TRectPacker::Pack(const TRect& area, std::vector<TImageInfo*>& images) {
    TNode root;
    root.rect = area;

    std::vector<TImageInfo*> sorted(images);
    std::sort(sorted.begin(), sorted.end(), &TRectPacker::CompareImages);

    std::vector<TImageInfo*> failures;
    while (!sorted.empty()) {
        TImageInfo* image = sorted.back();
        sorted.pop_back();
        // A negative size would shrink the free space it is cut from and push later images
        // off the page; such a description is damaged and never placed.
        const bool damaged = image->rect.Width() < 0 || image->rect.Height() < 0;
        if (damaged || Insert(&root, image) == nullptr) failures.push_back(image);
    }

    // Occupant, then the first subtree, then the second: a pre-order walk.
    images.clear();
    std::vector<const TNode*> pending{&root};
    while (!pending.empty()) {
        const TNode* node = pending.back();
        pending.pop_back();
        if (node->occupant != nullptr) images.push_back(node->occupant);
        if (node->second) pending.push_back(node->second.get());
        if (node->first) pending.push_back(node->first.get());
    }

    const int placed = static_cast<int>(images.size());
    images.insert(images.end(), failures.begin(), failures.end());
    return placed;
}

}  // namespace VR50
