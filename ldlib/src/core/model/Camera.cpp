/*
 * Builds cameras from protobuf messages, writes them back, and answers class queries by climbing
 * from each class to its base. FromMessage reads the matrix into a local, then hands it to a new
 * TCameraImpl; WriteMessage puts the same two values, name and matrix, into a message.
 */
#include "core/model/Camera.h"

#include "core/model/P3dValues.h"
#include "p3d/camera.pb.h"

namespace VR50 {

TCamera::TCamera(const str& name) : name_(name) {
    // Set here because no later step loads anything; TCameraImpl::LoadData just reports this
    // state.
    SetLoadState(kLoaded);
}

TCamera::~TCamera() = default;

const char* TCamera::GetClassName() const {
    return "TCamera";
}

bool TCamera::IsKindOf(TClassId id) const {
    return id == ClassId() || TAsset::IsKindOf(id);
}

bool TCamera::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TCamera::ClassId() {
    // The function's own address is the class id: distinct from TCameraImpl's without a registry,
    // but meaningful only within the running process, so it must not be saved.
    return reinterpret_cast<TClassId>(&TCamera::ClassId);
}

TCameraImpl::TCameraImpl(const str& name) : TCamera(name) {}

TCameraImpl::~TCameraImpl() = default;

const char* TCameraImpl::GetClassName() const {
    return "TCameraImpl";
}

bool TCameraImpl::IsKindOf(TClassId id) const {
    return id == ClassId() || TCamera::IsKindOf(id);
}

bool TCameraImpl::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TCameraImpl::ClassId() {
    return reinterpret_cast<TClassId>(&TCameraImpl::ClassId);
}

bool TCameraImpl::LoadData() {
    return GetLoadState() == kLoaded;
}

void TCameraImpl::WriteMessage(VrProtoBuf::Camera* message) {
    message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
    WriteMat4(GetMatrix(), message->mutable_matrix());
}

std::shared_ptr<TCamera> TCameraImpl::FromMessage(const str& /*baseName*/,
                                                  const VrProtoBuf::Camera& message) {
    TMat4 matrix;
    ReadMat4(message.matrix(), &matrix);
    auto camera = std::make_shared<TCameraImpl>(str(message.name()));
    camera->SetMatrix(matrix);
    return camera;
}

}  // namespace VR50
