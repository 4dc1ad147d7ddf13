// A request bubble: an object asks for an item of a type code and subtype within a time. The
// map objects compare its kind; the bubble's picture, timer and completion belong to the
// gardener's requests.
#pragma once

#include "core/base/str.h"

class KRequest {
public:
    // An empty image name gives a request without picture.
    KRequest(int type, int subtype, int time, const VR50::str& image, int extra);
    virtual ~KRequest();

    int getType() const { return type_; }
    int getSubtype() const { return subtype_; }
    int getTime() const { return time_; }
    VR50::str getImage() const { return image_; }
    int getExtra() const { return extra_; }

private:
    int type_;
    int subtype_;
    int time_;  // ms
    VR50::str image_;
    int extra_;
};
