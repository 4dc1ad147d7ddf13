/*
 * Stores the five request arguments unchanged; the constructor does no checking.
 */
#include "game/garden/KRequest.h"

KRequest::KRequest(int type, int subtype, int time, const VR50::str& image, int extra)
    : type_(type), subtype_(subtype), time_(time), image_(image), extra_(extra) {}

KRequest::~KRequest() = default;
