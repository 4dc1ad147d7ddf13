// The asset library over a temporary assets folder: group matching, one row per step, the first
// entry of a name kept, fresh image entries per request, frame maps and their names, groups
// removed, folders scanned, and frame maps read from their XML.
#include "SpriteTestSupport.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KTextureMap.h"
#include "game/sprite/SpriteFactory.h"

namespace sprite_test {
namespace {

uint32_t Grey(int, int) {
    return 0xFF808080u;
}

class AssetLibrary : public GameSpriteTest {
protected:
    void SetUp() override {
        GameSpriteTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        for (const char* name : {"img/a.png", "img/b.png", "img/c.png", "img/d.png", "img/e.png"}) {
            WritePng(name, 2, 2, Grey);
        }
        library_ = KGameLibrary::getInstance();
    }
    std::shared_ptr<KGameLibrary> library_;
};

TEST_F(AssetLibrary, GroupsLoadStepByStepOneRowPerStep) {
    WriteText("assets.csv",
              "* name,type,flag,group\n"
              "img/a,image,color,level\n"
              "img/b,image\n"
              "img/c,image,,Level\n"
              "img/d,image,,level\n"
              "img/e,image,color\n");
    Scan();
    ASSERT_TRUE(library_->openAssetList("assets.csv"));
    std::vector<size_t> sizes;
    while (library_->loadNextAsset("level")) sizes.push_back(library_->getAssets()->size());
    // Five rows: five steps, then false; only the two rows of "level" (case matters) register.
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 1, 1, 2, 2}));
    EXPECT_FALSE(library_->loadNextAsset("level"));
    EXPECT_TRUE(library_->getAsset("img/a"));
    EXPECT_TRUE(library_->getAsset("img/d"));
    EXPECT_FALSE(library_->getAsset("img/c"));
    EXPECT_EQ(library_->getColourAssets(), (std::list<str>{"img/a"}));

    // The default group: rows of three columns or fewer.
    EXPECT_TRUE(library_->loadAssetList("assets.csv", ""));
    EXPECT_TRUE(library_->getAsset("img/b"));
    EXPECT_TRUE(library_->getAsset("img/e"));
    EXPECT_EQ(library_->getAsset("img/b")->getType(), KGameAsset::kImage);
    EXPECT_EQ(library_->getColourAssets(), (std::list<str>{"img/a", "img/e"}));

    // Removing a group leaves the others; an entry still held stays usable.
    const auto held = std::dynamic_pointer_cast<KGameAssetImage>(library_->getAsset("img/a"));
    library_->removeGroup("level");
    EXPECT_FALSE(library_->getAsset("img/a"));
    EXPECT_FALSE(library_->getAsset("img/d"));
    EXPECT_TRUE(library_->getAsset("img/b"));
    EXPECT_EQ(library_->getColourAssets(), (std::list<str>{"img/e"}));
    ASSERT_TRUE(held);
    EXPECT_TRUE(WaitLoaded(held->getTexture()));
}

TEST_F(AssetLibrary, AMissingListRegistersNothing) {
    EXPECT_FALSE(library_->openAssetList("missing.csv"));
    EXPECT_FALSE(library_->loadNextAsset(""));
    EXPECT_FALSE(library_->loadAssetList("missing.csv", ""));
    EXPECT_TRUE(library_->getAssets()->empty());
}

TEST_F(AssetLibrary, ImagesAreFreshEntriesFrameMapsAreShared) {
    WritePng("ui/hud.map.png", 8, 8, Grey);
    WriteText("ui/hud.map.xml",
              "<sequence><img/><framelist>"
              "<frame name=\"ok.png\" regx=\"1\" regy=\"2\" x=\"0\" y=\"0\" w=\"4\" h=\"4\"/>"
              "</framelist></sequence>");
    Scan();
    library_->registerAsset("img/a", "image", "");
    library_->registerAsset("img/a", "image", "second");  // the first entry stays
    library_->registerAsset("ui/hud.map", "map", "");
    library_->registerAsset("img/b", "picture", "");  // an unknown type registers nothing

    EXPECT_EQ(library_->getAssets()->at("img/a")->getGroup(), str(""));
    const auto first = std::dynamic_pointer_cast<KGameAssetImage>(library_->getAsset("img/a"));
    const auto second = std::dynamic_pointer_cast<KGameAssetImage>(library_->getAsset("img/a"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getTexture(), second->getTexture());
    EXPECT_EQ(first->getGroup(), str(""));
    // The catalogue's entry may still wait in the loader's queue; the one handed out is loaded.
    EXPECT_NE(first->getTexture()->GetLoadState(), VR50::TAsset::kNotLoaded);

    // Stored without ".map"; the name as written in the row finds nothing.
    EXPECT_FALSE(library_->getAsset("ui/hud.map"));
    const auto map = std::dynamic_pointer_cast<KGameAssetMap>(library_->getAsset("ui/hud"));
    ASSERT_TRUE(map);
    EXPECT_EQ(library_->getAsset("ui/hud"), map);
    EXPECT_EQ(map->getType(), KGameAsset::kMap);
    EXPECT_FALSE(library_->getAsset("img/b"));

    // The frame sprite of "hud/ok": the frame's spec, at (-512, -384).
    const std::shared_ptr<KGameSprite> ok = CreateSpriteFromAsset("ui/hud/ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->getPosition(), TVec2(-512, -384));
    EXPECT_EQ(ok->getDrawSpec().sourceRect, TRect(0, 0, 4, 4));
    EXPECT_EQ(ok->getDrawSpec().center, TVec2(1, 2));
    EXPECT_EQ(ok->getDrawSpec().flags, kDrawSourceRect | kDrawExplicitCenter);
    EXPECT_EQ(ok->getSprite()->GetTexture(), map->textureMap->getTexture());
    // An unknown frame of a known map gives the whole-map sprite; an unknown name nothing.
    const std::shared_ptr<KGameSprite> whole = CreateSpriteFromAsset("ui/hud/missing");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->getChildren()->size(), 1u);
    EXPECT_FALSE(CreateSpriteFromAsset("ui/none/ok"));
    EXPECT_FALSE(CreateSpriteAt("nothing", TVec2(5, 5)));
    const std::shared_ptr<KGameSprite> empty = CreateSpriteFromAsset("");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->getSprite()->GetTexture());
    EXPECT_EQ(GetAssetTexture("ui/hud/ok"), map->textureMap->getTexture());
    EXPECT_EQ(CreateSpriteAtXY("img/a", 7, 9)->getPosition(), TVec2(7, 9));
}

TEST_F(AssetLibrary, FoldersRegisterTheFilesFoundBelowThem) {
    WritePng("pics/one.png", 2, 2, Grey);
    WritePng("pics/deep/two.png", 2, 2, Grey);
    WritePng("pics/hud.map.png", 4, 4, Grey);
    WriteText("pics/hud.map.xml", "<sequence><img/><framelist/></sequence>");
    WriteText("pics/notes.txt", "not an asset");
    WritePng("picsx/three.png", 2, 2, Grey);
    Scan();
    library_->registerAsset("pics/", "folder", "f");
    std::vector<str> names;
    for (const auto& entry : *library_->getAssets()) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<str>{"pics/deep/two", "pics/hud", "pics/one"}));
    EXPECT_EQ(library_->getAssets()->at("pics/hud")->getType(), KGameAsset::kMap);
    EXPECT_EQ(library_->getAssets()->at("pics/one")->getGroup(), str("f"));
    // Without the trailing slash a sibling folder of the same beginning comes along.
    library_->registerAsset("pics", "folder", "f");
    EXPECT_TRUE(library_->getAssets()->count("picsx/three"));

    WritePng("anim/rose.png", 2, 2, Grey);
    WriteText("anim/rose.xml", "<x/>");
    Scan();
    const struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"anim/rose.png", "animation"}, {"pics/hud.map.png", "map"}, {"pics/one.png", "image"},
        {"sfx/click.ogg", "sound"},     {"anim/rose.xml", ""},       {"pics/notes.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(KGameLibrary::assetTypeForFile(c.file), str(c.type));
    }
}

TEST_F(AssetLibrary, FrameMapsReadTheirFramesInFileOrder) {
    WritePng("maps/ui.png", 8, 8, Grey);
    WriteText("maps/ui.xml",
              "<sequence><framelist>"
              "<frame name=\"button.png\" x=\"1\" y=\"2\" w=\"3\" h=\"4\"/>"
              "<frame name=\"button.png\" x=\"5\" y=\"5\" w=\"1\" h=\"1\"/>"
              "<frame name=\"pin.png\" regx=\"-2\" regy=\"x\" x=\"0\" y=\"0\" w=\"2\" h=\"2\"/>"
              "</framelist><img name=\"elsewhere\"/></sequence>");
    Scan();
    KTextureMap map("maps/ui.xml");
    EXPECT_EQ(map.getImageName(), str("maps/ui"));
    EXPECT_TRUE(map.getTexture());
    EXPECT_TRUE(map.findFrame("button"));
    EXPECT_FALSE(map.findFrame("button.png"));
    EXPECT_EQ(map.getFrameSpec("button").sourceRect, TRect(1, 2, 4, 6));
    EXPECT_EQ(map.getFrameSpec("button").center, TVec2(0, 0));
    EXPECT_EQ(map.getFrameSpec("pin").center, TVec2(-2, 0));
    EXPECT_EQ(map.getFrameSpecs().size(), 3u);
    EXPECT_EQ(map.getFrameSpec("none").flags, 0);

    KTextureMap missing("maps/none.xml");
    EXPECT_FALSE(missing.getTexture());
    EXPECT_TRUE(missing.getFrameSpecs().empty());
}

// Documents without their parts give a map with what is there; none is read past.
TEST_F(AssetLibrary, FrameMapsWithoutTheirPartsHoldWhatIsThere) {
    WritePng("maps/part.png", 8, 8, Grey);
    const struct {
        const char* xml;
        bool texture;
        size_t frames;
    } cases[] = {
        {"<other><framelist><frame name=\"a.png\"/></framelist></other>", false, 0},
        {"<sequence/>", true, 0},
        {"<sequence><img/></sequence>", true, 0},
        {"<sequence><framelist/></sequence>", true, 0},
        {"<sequence><framelist><frame/><frame name=\"b.pn\"/></framelist></sequence>", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        WriteText("maps/part.xml", c.xml);
        Scan();
        KTextureMap map("maps/part.xml");
        EXPECT_EQ(bool(map.getTexture()), c.texture);
        EXPECT_EQ(map.getFrameSpecs().size(), c.frames);
        // Names of four characters or fewer leave an empty name.
        EXPECT_EQ(map.findFrame(""), c.frames > 0);
    }
}

}  // namespace
}  // namespace sprite_test
