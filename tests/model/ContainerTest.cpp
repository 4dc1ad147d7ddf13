// 3D containers through the asset manager and its loader thread: a .p3d fixture made with the
// writer, list order, registry names, lookups and failed files.
#include <chrono>
#include <thread>

#include "ModelTestSupport.h"
#include "assets/AssetTestSupport.h"
#include "core/assets/AssetLoader.h"
#include "core/files/Settings.h"
#include "p3d/camera.pb.h"
#include "p3d/mesh.pb.h"
#include "platform/model/ContainerFile.h"
#include "support/Waiting.h"

namespace VR50::model_test {
namespace {

void AddMesh(VrProtoBuf::P3dFile* file, const char* name, int vertexCount) {
    VrProtoBuf::Mesh* mesh = file->add_meshes();
    mesh->set_name(name);
    for (int i = 0; i < vertexCount; ++i) AddVertex(mesh, float(i), float(i % 2), 0.0f);
    for (int i = 0; i + 2 < vertexCount; ++i) {
        for (int k = 0; k < 3; ++k) mesh->add_indices(uint32_t(i + k));
    }
}

void AddCamera(VrProtoBuf::P3dFile* file, const char* name) {
    TCameraImpl camera(name);
    camera.WriteMessage(file->add_cameras());
}

// Cameras Table and Overview; meshes Table, Chair, Table (4 vertices), a mesh without vertices
// and one without a name in the registry sense (empty); a model without a skeleton.
std::string HallFile() {
    VrProtoBuf::P3dFile file;
    AddMesh(&file, "Table", 3);
    AddCamera(&file, "Table");
    AddMesh(&file, "Chair", 3);
    AddMesh(&file, "Ghost", 0);
    AddCamera(&file, "Overview");
    AddMesh(&file, "Table", 4);
    AddMesh(&file, "", 3);
    file.add_models()->set_name("Static");
    return Serialize(file);
}

template <class TList>
std::vector<std::string> Names(TList& list) {
    std::vector<std::string> names;
    for (auto it = list.Begin(); it != list.End(); ++it) names.push_back((*it)->GetName().c_str());
    return names;
}

bool WaitForLoad(const TAssetHandle& asset) {
    (void)test_support::WaitUntil([&] { return asset->GetLoadState() != TAsset::kNotLoaded; });
    return asset->GetLoadState() != TAsset::kNotLoaded;
}

class Containers : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterContainerAssetFactory();
        // Immediate loads do not wait once the framework has shut down.
        ASSERT_NE(GetSetting(str("shutdown"), str("")), str("1"));
    }

    test::TAssetFolder folder_;
    TAssetManager manager_;
};

// Records the thread its load runs on.
class TRecordingP3dFile : public TP3dFile {
public:
    using TP3dFile::TP3dFile;
    bool LoadData() override {
        onLoaderThread = TLoader::Instance() != nullptr && TLoader::Instance()->IsLoaderThread();
        return TP3dFile::LoadData();
    }
    std::atomic<bool> onLoaderThread{false};
};

TEST_F(Containers, FixtureLoadsOnTheLoaderThread) {
    folder_.Write("scenes/hall.p3d", HallFile());
    folder_.Rescan();

    auto recording = std::make_shared<TRecordingP3dFile>("scenes/hall.p3d");
    manager_.AddAsset("scenes/hall.p3d", recording, false);
    std::shared_ptr<TContainerFile> found = TContainerFile::Get("scenes/hall.p3d", false);
    EXPECT_EQ(found, recording);
    recording->Load(false);
    ASSERT_TRUE(WaitForLoad(recording));
    EXPECT_EQ(recording->GetLoadState(), TAsset::kLoaded);
    EXPECT_TRUE(recording->onLoaderThread);
    EXPECT_EQ(Names(recording->GetMeshes()),
              (std::vector<std::string>{"Table", "Chair", "Table", ""}));
}

TEST_F(Containers, ListsAndRegistryNames) {
    folder_.Write("scenes/hall.p3d", HallFile());
    folder_.Rescan();

    // The bare name finds the file by its extension; the container is queued, not loaded here.
    TAssetHandle asset = manager_.LoadAsset("scenes/hall", false, false);
    auto hall = CastToAsset<TContainerFile>(asset);
    ASSERT_TRUE(hall);
    EXPECT_STREQ(hall->GetClassName(), "TP3dFile");
    ASSERT_TRUE(WaitForLoad(hall));
    EXPECT_EQ(hall->GetLoadState(), TAsset::kLoaded);

    EXPECT_EQ(Names(hall->GetCameras()), (std::vector<std::string>{"Table", "Overview"}));
    EXPECT_EQ(Names(hall->GetMeshes()), (std::vector<std::string>{"Table", "Chair", "Table", ""}));
    EXPECT_TRUE(hall->GetModels().IsEmpty());  // no skeleton: no model
    EXPECT_TRUE(hall->GetAnimations().IsEmpty());

    // Registry: meshes under base<name>, the last of two equal names wins; cameras not at all.
    auto chair = hall->GetMesh("Chair");
    ASSERT_TRUE(chair);
    EXPECT_EQ(manager_.FindAsset("scenes/hall<Chair>"), chair);
    EXPECT_EQ(hall->GetMeshes().Back(), manager_.FindAsset("scenes/hall<>"));
    auto table = CastToAsset<TMesh>(manager_.FindAsset("scenes/hall<Table>"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetVertexCount(), 4u);
    EXPECT_EQ(hall->GetMesh("Table")->GetVertexCount(), 3u);  // lookups answer the first
    EXPECT_FALSE(manager_.FindAsset("scenes/hall<Overview>"));
    EXPECT_FALSE(manager_.FindAsset("scenes/hall<Ghost>"));

    // Lookups: cameras come first in GetAsset; names are case-sensitive.
    EXPECT_TRUE(CastToAsset<TCamera>(hall->GetAsset("Table")));
    EXPECT_FALSE(hall->GetMesh("table"));
    EXPECT_FALSE(hall->GetAsset("Ghost"));
    EXPECT_TRUE(hall->GetCamera("Overview"));

    // A member name through the asset manager, and the same container for a second request.
    EXPECT_EQ(manager_.LoadAsset("scenes/hall<Chair>", true, false), chair);
    EXPECT_EQ(TContainerFile::Get("scenes/hall.p3d", true), hall);
    // Loading again appends nothing.
    EXPECT_TRUE(hall->LoadData());
    EXPECT_EQ(hall->GetMeshes().Size(), 4);
}

TEST_F(Containers, AFreedContainerIsReadAgain) {
    folder_.Write("scenes/hall.p3d", HallFile());
    folder_.Rescan();
    std::weak_ptr<TContainerFile> first = TContainerFile::Get("scenes/hall.p3d", true);
    manager_.FlushLoader();        // the loader's last handle goes on this thread
    EXPECT_TRUE(first.expired());  // nobody held it: registry entries are weak
    std::shared_ptr<TContainerFile> held = TContainerFile::Get("scenes/hall.p3d", true);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(TContainerFile::Get("scenes/hall.p3d", true), held);
    // The items live as long as their container: the registry alone keeps nothing alive.
    std::weak_ptr<TAsset> chair = manager_.FindAsset("scenes/hall<Chair>");
    EXPECT_FALSE(chair.expired());
    held.reset();
    manager_.FlushLoader();
    EXPECT_TRUE(chair.expired());
    EXPECT_FALSE(manager_.FindAsset("scenes/hall.p3d"));
}

TEST_F(Containers, FilesThatLoadAndFilesThatFail) {
    VrProtoBuf::P3dFile nameless;
    AddCamera(&nameless, "Cam");
    AddMesh(&nameless, "Good", 3);
    nameless.add_meshes()->add_vertices()->mutable_position();  // no name
    std::string namelessBytes;
    ASSERT_TRUE(SerializeP3dFile(nameless, true, &namelessBytes));

    folder_.Write("empty.p3d", "");
    folder_.Write("unknown.p3d", VarintField(6, 1) + Bytes(9, "x"));
    folder_.Write("nameless.p3d", namelessBytes);
    folder_.Write("opts.p3d", HallFile());
    folder_.Rescan();
    struct Case {
        const char* name;
        uint32_t state;
        int cameras;
        int meshes;
        const char* registered;  // a name the load registers, or null
    };
    const Case cases[] = {
        {"empty.p3d", TAsset::kLoaded, 0, 0, nullptr},
        {"unknown.p3d", TAsset::kLoaded, 0, 0, nullptr},
        {"nameless.p3d", TAsset::kLoadFailed, 0, 0, nullptr},
        {"missing.p3d", TAsset::kLoadFailed, 0, 0, nullptr},
        // The options belong to the asset name: the file opened is opts.p3d.
        {"opts.p3d?x", TAsset::kLoaded, 2, 4, "opts<Chair>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<TContainerFile> container = TContainerFile::Get(c.name, true);
        ASSERT_TRUE(container);
        EXPECT_EQ(manager_.FindAsset(c.name), container);
        EXPECT_EQ(container->GetLoadState(), c.state);
        EXPECT_EQ(container->GetCameras().Size(), c.cameras);
        EXPECT_EQ(container->GetMeshes().Size(), c.meshes);
        EXPECT_EQ(container->GetModels().Size() + container->GetAnimations().Size(), 0);
        if (c.registered) {
            EXPECT_TRUE(manager_.FindAsset(c.registered));
        }
        if (c.state == TAsset::kLoadFailed) {
            EXPECT_FALSE(container->GetAsset("Cam"));
            EXPECT_FALSE(container->GetMesh("Good"));
        }
    }
    EXPECT_FALSE(manager_.FindAsset("nameless<Good>"));
}

TEST_F(Containers, KindAndBaseNameFromTheName) {
    struct Case {
        const char* name;
        const char* className;  // null: no container
        const char* baseName;
    };
    const Case cases[] = {
        {"scenes/hall.p3d", "TP3dFile", "scenes/hall"},
        {"scenes/hall.p3d?x", "TP3dFile", "scenes/hall"},
        {"x.p3d.dae", "TP3dFile", "x"},
        {"x.dae.p3d", "TP3dFile", "x.dae"},
        {"y.dae", "TDaeFile", "y"},
        {"MODEL.P3D", "TP3dFile", "MODEL"},  // extensions compare without case
        {"models/Teapot.DAE", "TDaeFile", "models/Teapot"},
        {"notes.txt", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<TContainerFile> container = TContainerFile::Get(c.name, true);
        if (c.className == nullptr) {
            EXPECT_FALSE(container);
            continue;
        }
        ASSERT_TRUE(container);
        EXPECT_STREQ(container->GetClassName(), c.className);
        EXPECT_EQ(container->GetFileName(), str(c.name));
        auto impl = std::static_pointer_cast<TContainerFileImpl>(container);
        EXPECT_EQ(impl->GetBaseName(), str(c.baseName));
        EXPECT_TRUE(container->IsKindOf(TContainerFile::ClassId()));
        EXPECT_TRUE(container->IsKindOf(TContainerFileImpl::ClassId()));
        EXPECT_TRUE(container->IsKindOf(TAsset::ClassId()));
        EXPECT_FALSE(container->IsKindOf(TMesh::ClassId()));
    }
}

}  // namespace
}  // namespace VR50::model_test
