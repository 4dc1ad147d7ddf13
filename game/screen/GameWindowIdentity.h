// The identity every game window class answers: its class name, a kind test that compares the
// class's factory and then asks the nearest base with an identity, and a class test through the
// kind test. `Base` is that nearest base.
#pragma once

#include "platform/window/Window.h"

#define GAME_WINDOW_IDENTITY(Class, Base)                   \
public:                                                     \
    static VR50::TWindow* Create() {                        \
        return new Class();                                 \
    }                                                       \
    static VR50::TWindowClassId ClassId() {                 \
        return &Class::Create;                              \
    }                                                       \
    const char* GetClassName() const override {             \
        return #Class;                                      \
    }                                                       \
    bool IsKindOf(VR50::TWindowClassId id) const override { \
        return id == ClassId() || Base::IsKindOf(id);       \
    }                                                       \
    bool IsClass(VR50::TWindowClassId id) const override {  \
        return Class::IsKindOf(id);                         \
    }                                                       \
                                                            \
private:
