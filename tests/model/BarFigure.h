// The skinned bar figure shared by the 3D model tests: a two-bone bar whose upper half bends
// with a skeletal animation, as .p3d messages, and a fixture that draws a model headless on the
// GL device at an animation time.
#pragma once

#include <cmath>

#include "../d3d9/d3d9_test_util.h"
#include "ModelTestSupport.h"
#include "assets/AssetTestSupport.h"
#include "core/anim/Clock.h"
#include "core/assets/AssetManager.h"
#include "core/files/Settings.h"
#include "p3d/effect.pb.h"
#include "p3d/model.pb.h"
#include "p3d/skeletalanimation.pb.h"
#include "p3d/skin.pb.h"
#include "platform/model/Model.h"
#include "platform/render/Renderer.h"
#include "platform/sprite/AnimationInstance.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"

namespace VR50::model_test {

inline constexpr int kSize = 96;
inline const float kHalf = std::sqrt(0.5f);

inline void AddQuat(VrProtoBuf::SkeletalAnimation_AnimationChannel* channel, const TVec4& q) {
    WriteVec4(q, channel->add_rotations()->mutable_value());
    WriteVec3(TVec3(0, 0, 0), channel->add_translations());
    WriteVec3(TVec3(1, 1, 1), channel->add_scales());
}

// A bar 0.6 wide from y = -1 to 1 facing the camera, its normals rounded like a cylinder's so
// that its long sides are silhouette; rows at -1, -1/3, 1/3 and 1. The bottom rows follow
// "Root", the top row "Tip", the row at 1/3 both halves.
inline VrProtoBuf::Skin BarSkin() {
    VrProtoBuf::Skin skin;
    skin.set_name("BarSkin");
    VrProtoBuf::Mesh* mesh = skin.mutable_mesh();
    mesh->set_name("Bar");
    const float rows[4] = {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f};
    for (int r = 0; r < 4; ++r) {
        for (float x : {-0.3f, 0.0f, 0.3f}) {
            AddVertex(mesh, x, rows[r], 0.0f);
            const TVec3 normal = x == 0.0f ? TVec3(0, 0, -1) : TVec3(x > 0 ? 1.0f : -1.0f, 0, 0);
            WriteVec3(normal, mesh->mutable_vertices(mesh->vertices_size() - 1)->mutable_normal());
            VrProtoBuf::Skin_VertexSkinData* weights = skin.add_vertex_weights();
            if (r < 2) {
                weights->add_bone_indices(0);
                weights->add_weights(1.0f);
            } else if (r == 2) {
                weights->add_bone_indices(0);
                weights->add_weights(0.5f);
                weights->add_bone_indices(1);
                weights->add_weights(0.5f);
            } else {
                weights->add_bone_indices(1);
                weights->add_weights(1.0f);
            }
        }
    }
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t column = 0; column < 2; ++column) {
            const uint32_t a = 3 * r + column;
            for (uint32_t i : {a, a + 3, a + 1, a + 1, a + 3, a + 4}) mesh->add_indices(i);
        }
    }
    skin.add_bone_names("Root");
    skin.add_bone_names("Tip");
    WriteMat4(TMat4(), skin.add_inverse_bind_matrices());
    WriteMat4(TMat4(), skin.add_inverse_bind_matrices());
    return skin;
}

// The tip bends from upright to 90 degrees about z: keys at 0, 0.5 and 1 s of 1.5 s.
inline VrProtoBuf::SkeletalAnimation BendAnimation() {
    VrProtoBuf::SkeletalAnimation animation;
    animation.set_name("bend");
    animation.set_duration(1.5f);
    auto* tip = animation.add_channels();
    tip->set_name("tip");
    const float s = std::sin(3.14159265f / 8.0f), c = std::cos(3.14159265f / 8.0f);
    AddQuat(tip, TVec4(0, 0, 0, 1));
    AddQuat(tip, TVec4(0, 0, s, c));
    AddQuat(tip, TVec4(0, 0, kHalf, kHalf));
    auto* root = animation.add_channels();
    root->set_name("root");
    AddQuat(root, TVec4(0, 0, 0, 1));
    return animation;
}

// The figure's looks: no effect, lit (Gouraud), or toon shaded with the shade ramp and surface
// texture of the given names; lit and toon draw the ink outline as their next pass.
enum class TLook { kNone, kLit, kToon };

inline void InkPass(VrProtoBuf::Effect* effect) {
    VrProtoBuf::Effect* ink = effect->mutable_next_pass();
    ink->mutable_abstract()->set_blend_mode(VrProtoBuf::BLEND_OPAQUE);
    ink->mutable_abstract()->set_color_write(true);
    ink->mutable_abstract()->set_depth_test(false);
    ink->mutable_inking()->set_width(3.0f);
    WriteColor(TColorF(0.0f, 0.0f, 0.0f, 1.0f), ink->mutable_inking()->mutable_color());
}

inline void FigureEffect(VrProtoBuf::Effect* effect, TLook look, const char* ramp = "",
                         const char* surface = "") {
    effect->mutable_abstract()->set_blend_mode(VrProtoBuf::BLEND_OPAQUE);
    effect->mutable_abstract()->set_color_write(true);
    effect->mutable_abstract()->set_cull_mode(VrProtoBuf::CULL_NONE);
    effect->mutable_abstract()->set_depth_test(true);
    effect->mutable_abstract()->set_depth_write(true);
    if (look == TLook::kToon) {
        VrProtoBuf::ToonShadingEffect* toon = effect->mutable_toon_shading();
        toon->set_shade_texture_name(ramp);
        toon->set_texture_name(surface);
        WriteColor(TColorF(1.0f, 1.0f, 1.0f, 1.0f), toon->mutable_material()->mutable_diffuse());
    } else {
        VrProtoBuf::Effect3d* lit = effect->mutable_effect3d();
        lit->set_shade_mode(VrProtoBuf::SHADE_GOURAUD);
        lit->set_use_lighting_color(true);
        WriteColor(TColorF(0.3f, 0.3f, 0.3f, 1.0f), lit->mutable_lighting_color());
        WriteColor(TColorF(0.2f, 0.8f, 0.4f, 1.0f), lit->mutable_material()->mutable_diffuse());
        WriteColor(TColorF(0.2f, 0.8f, 0.4f, 1.0f), lit->mutable_material()->mutable_ambient());
    }
    InkPass(effect);
}

inline VrProtoBuf::Model BarModel(TLook look, const char* ramp = "", const char* surface = "") {
    VrProtoBuf::Model model;
    model.set_name("Figure");
    VrProtoBuf::Skeleton* skeleton = model.mutable_skeleton();
    skeleton->set_name("rig");
    auto* root = skeleton->add_bones();
    root->set_name("Root");
    root->set_id("root");
    root->set_parent_index(-1);
    auto* tip = skeleton->add_bones();
    tip->set_name("Tip");
    tip->set_id("tip");
    auto* entry = model.add_meshes();
    entry->set_mesh_name("BarSkin");
    if (look != TLook::kNone) FigureEffect(entry->mutable_effect(), look, ramp, surface);
    return model;
}

class FigureFrames : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::OpenRenderer("skinned model", kSize, kSize, "gl");
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
    }
    void TearDown() override {
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        ClearSettings();
    }

    // Draws the model at an animation time; answers the frame.
    // The model four units in front of the camera unless a world matrix is given.
    d3d9test::Pixels DrawAt(TModel& model, int ms, const TMat4& rendererWorld,
                            const TMat4* placement = nullptr) {
        clock_->SetTime(ms);
        const float scale = 1.0f / std::tan(3.14159265f / 6.0f);
        const float q = 10.0f / 9.0f;
        const TMat4 projection(scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, q, 1, 0, 0, -q, 0);
        TMat4 world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1);
        if (placement != nullptr) world = *placement;
        EXPECT_TRUE(renderer_->BeginDraw());
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
        EXPECT_TRUE(renderer_->Begin3d());
        renderer_->ClearZBuffer(1.0f);
        renderer_->SetProjectionMatrix(projection);
        renderer_->SetWorldMatrix(rendererWorld);
        model.Draw(model.GetMeshData(), &instances_, world);
        const TMat4 after = renderer_->GetWorldMatrix();
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(after[r][c], rendererWorld[r][c]);
        }
        renderer_->End3d();
        renderer_->GetData()->FlushDrawCache();
        d3d9test::Pixels pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return pixels;
    }

    d3d9::IDirect3DDevice9* device_ = nullptr;
    TRenderer* renderer_ = nullptr;
    // Before the manager: its loader reads from this folder.
    test::TAssetFolder folder_;
    TAssetManager manager_;
    TClockHandle clock_;
    TLdLinkList<std::shared_ptr<TAnimationInstance>> instances_;
};

}  // namespace VR50::model_test
