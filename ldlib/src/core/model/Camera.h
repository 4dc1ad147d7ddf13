// Cameras of 3D files: a named asset carrying one 4x4 matrix that the engine stores as read,
// hands out and writes back without giving it further meaning. Complete when constructed; kept
// in their container's camera list and never registered with the asset manager.
#pragma once

#include <memory>

#include "core/assets/Asset.h"
#include "core/base/Matrix.h"
#include "core/base/str.h"

namespace VrProtoBuf {
class Camera;
}

namespace VR50 {

class TCamera : public TAsset {
public:
    // Loaded from the start.
    explicit TCamera(const str& name);
    ~TCamera() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    [[nodiscard]] bool LoadData() override = 0;

    virtual TMat4& GetMatrix() = 0;
    virtual void SetMatrix(const TMat4& matrix) = 0;
    virtual void WriteMessage(VrProtoBuf::Camera* message) = 0;

    static TClassId ClassId();
    const str& GetName() const { return name_; }

private:
    str name_;
};

class TCameraImpl : public TCamera {
public:
    // The matrix starts as the identity.
    explicit TCameraImpl(const str& name);
    ~TCameraImpl() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    // True while the camera is loaded, which it is from construction on.
    [[nodiscard]] bool LoadData() override;

    TMat4& GetMatrix() override { return matrix_; }
    void SetMatrix(const TMat4& matrix) override { matrix_ = matrix; }
    // Name and matrix; the matrix is always written.
    void WriteMessage(VrProtoBuf::Camera* message) override;

    static TClassId ClassId();

    // A camera of the message's name and matrix (the zero matrix when the message has none).
    // The container's base name is not used: cameras are not registered.
    static std::shared_ptr<TCamera> FromMessage(const str& baseName,
                                                const VrProtoBuf::Camera& message);

private:
    TMat4 matrix_;
};

}  // namespace VR50
