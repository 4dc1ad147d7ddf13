/*
 * Checks the entity tree that the game draws, updates and takes input through. The tests build
 * small trees of named entities, link them with addChild, and then compare the recorded draw
 * order, the parent links or the positions with expected values. Children are kept in three trees,
 * for display, update and input, which have to agree after adding and removing. A parent owns its
 * children while a child only points back, and much of what is checked here follows from that. The
 * last test repeats the ordering and link rules on a very large family, against a time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EntityProbe.h"
#include "core/files/File.h"
#include "game/core/SceneLoader.h"
#include "game/entity/KEntityDisplay.h"

namespace {

// One addChild call. A case runs its adds in the listed order, and naming the same child twice is
// how it tests adding again.
struct Add {
    const char* parent;
    const char* child;
    int depth;
};

TEST(EntityDisplay, DrawOrder) {
    struct Case {
        const char* what;
        std::vector<Add> adds;
        Trace drawn;
    };
    // Depth compares siblings only. In the last case y has depth -9, yet it draws after its parent
    // a and before b, because a's whole subtree comes before b's.
    const Case cases[] = {
        {"a negative depth still draws after the parent",
         {{"root", "a", -5}},
         {"root:draw", "a:draw"}},
        {"siblings in ascending depth",
         {{"root", "a", 10}, {"root", "b", -3}, {"root", "c", 0}},
         {"root:draw", "b:draw", "c:draw", "a:draw"}},
        {"equal depths in the order added",
         {{"root", "a", 1}, {"root", "b", 1}, {"root", "c", 1}},
         {"root:draw", "a:draw", "b:draw", "c:draw"}},
        {"adding again at the same depth moves behind",
         {{"root", "a", 1}, {"root", "b", 1}, {"root", "a", 1}},
         {"root:draw", "b:draw", "a:draw"}},
        {"adding again at another depth moves, never doubles",
         {{"root", "a", 5}, {"root", "b", 3}, {"root", "a", 1}},
         {"root:draw", "a:draw", "b:draw"}},
        {"a subtree draws whole before the next sibling",
         {{"root", "a", 1}, {"root", "b", 2}, {"a", "x", 9}, {"a", "y", -9}},
         {"root:draw", "a:draw", "y:draw", "x:draw", "b:draw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeTree tree;
        for (const Add& add : c.adds) tree[add.parent]->addChild(tree[add.child], add.depth);
        // Drops whatever was recorded while the tree was built, so the comparison below sees the
        // draw alone.
        tree.take();
        tree["root"]->draw(0.5f);
        EXPECT_EQ(tree.take(), c.drawn);
    }
}

TEST(EntityDisplay, InvisibleEntityHidesItsSubtreeButStaysSearchable) {
    ProbeTree tree;
    tree["root"]->addChild(tree["a"], 0);
    tree["a"]->addChild(tree["b"], 0);
    tree["root"]->addChild(tree["c"], 1);
    tree["a"]->setPosition(VR50::TVec2(10, 20));
    tree["b"]->setPosition(VR50::TVec2(1, 2));
    tree["a"]->setVisible(false);
    tree.take();

    tree["root"]->draw(0.0f);
    // Neither a nor b appears: b is visible itself, but drawing stops at its hidden parent.
    EXPECT_EQ(tree.take(), (Trace{"root:draw", "c:draw"}));
    EXPECT_EQ(tree["root"]->findChild("b", -1), tree["b"]);
    // Hiding a does not take it out of the position sum: 10 + 1 and 20 + 2.
    EXPECT_EQ(tree["b"]->getWorldPosition(), VR50::TVec2(11, 22));
}

TEST(EntityDisplay, FindChildCountsTheEntityAsTheFirstLevel) {
    ProbeTree tree;
    tree["root"]->addChild(tree["a"], 0);
    tree["a"]->addChild(tree["b"], 0);
    struct Case {
        const char* name;
        int levels;
        const char* found;  // null: nothing
    };
    // The entity searched from uses up the first level, so 0 finds nothing and b, two links below
    // root, needs 3. A negative count searches to any depth, and names match by exact case.
    const Case cases[] = {
        {"root", 0, nullptr}, {"root", 1, "root"},   {"a", 1, nullptr}, {"a", 2, "a"},
        {"b", 2, nullptr},    {"b", 3, "b"},         {"b", -1, "b"},    {"b", -7, "b"},
        {"B", -1, nullptr},   {"none", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.levels));
        const auto found = tree["root"]->findChild(c.name, c.levels);
        if (c.found == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, tree[c.found]);
        }
    }
}

TEST(EntityDisplay, RemoveChildByNameRemovesOnlyOwnChildren) {
    ProbeTree tree;
    tree["root"]->addChild(tree["a"], 0);
    tree["a"]->addChild(tree["b"], 0);

    // b is a grandchild of root, so the call has to leave it alone, although findChild reaches it
    // from the same entity.
    tree["root"]->removeChildByName("b");
    EXPECT_EQ(tree["root"]->findChild("b", -1), tree["b"]);
    EXPECT_EQ(tree["b"]->getParent(), tree["a"]);

    tree["root"]->removeChildByName("a");
    EXPECT_EQ(tree["root"]->findChild("a", -1), nullptr);
    EXPECT_EQ(tree["a"]->getParent(), nullptr);
    EXPECT_TRUE(tree["root"]->getChildren()->empty());
}

TEST(EntityDisplay, ChildGivenToAnotherParentKeepsThatLink) {
    ProbeTree tree;
    tree["p1"]->addChild(tree["c"], 0);
    tree["p2"]->addChild(tree["c"], 0);
    // A child has one parent link, and the latest addChild sets it.
    EXPECT_EQ(tree["c"]->getParent(), tree["p2"]);

    // The old parent still holds it until it removes it, which leaves the new link alone.
    EXPECT_EQ(tree["p1"]->getChildren()->size(), 1u);
    // Removal may clear the child's link only if it still points to the parent doing the removing;
    // otherwise c would lose p2 here.
    tree["p1"]->removeChild(tree["c"]);
    EXPECT_TRUE(tree["p1"]->getChildren()->empty());
    EXPECT_EQ(tree["c"]->getParent(), tree["p2"]);
}

TEST(EntityDisplay, WorldPositionFollowsLiveParentsOnly) {
    auto root = std::make_shared<KEntityDisplay>(VR50::TVec2(10, 20));
    auto mid = std::make_shared<KEntityDisplay>(VR50::TVec2(5, 5));
    auto leaf = std::make_shared<KEntityDisplay>();
    root->addChild(mid, 0);
    mid->addChild(leaf, 0);

    leaf->setWorldPosition(VR50::TVec2(100, 100));
    // The local position is the world position less those of both ancestors: 100 - 10 - 5 = 85 and
    // 100 - 20 - 5 = 75.
    EXPECT_EQ(leaf->getPosition(), VR50::TVec2(85, 75));
    EXPECT_EQ(leaf->getWorldPosition(), VR50::TVec2(100, 100));

    // A released parent goes away although its child is still held; the child becomes a root.
    std::weak_ptr<KEntityDisplay> watchRoot = root;
    root.reset();
    // mid is still held here, so this fails if a child's link to its parent ever becomes an owning
    // one.
    EXPECT_TRUE(watchRoot.expired());
    // With root gone only mid's offset is added: 5 + 85 = 90 and 5 + 75 = 80. The local position
    // itself does not change.
    EXPECT_EQ(leaf->getWorldPosition(), VR50::TVec2(90, 80));
    mid.reset();
    EXPECT_EQ(leaf->getParent(), nullptr);
    EXPECT_EQ(leaf->getWorldPosition(), VR50::TVec2(85, 75));
}

TEST(EntityDisplay, RemoveAllChildrenEmptiesEveryTree) {
    ProbeTree tree;
    tree["root"]->addChild(tree["a"], 1);
    tree["root"]->addChild(tree["b"], 2);
    tree["root"]->removeAllChildren();
    EXPECT_TRUE(tree["root"]->getChildren()->empty());
    EXPECT_TRUE(tree["root"]->getUpdateChildren()->empty());
    EXPECT_TRUE(tree["root"]->getInputChildren()->empty());
    EXPECT_EQ(tree["a"]->getParent(), nullptr);
    EXPECT_EQ(tree["b"]->getUpdateParent(), nullptr);
}

TEST(EntityDisplay, BuildTakesThePlacementOfItsName) {
    namespace fs = std::filesystem;
    const fs::path assets = fs::path(VR50_TEST_DIR) / "fixtures";
    // The order matters: the path table is emptied and filled from the fixtures before load() is
    // given a bare file name.
    VR50::ClearPathTable();
    VR50::SetAssetsFolder(assets.string().c_str());
    VR50::ScanFolder(assets.string().c_str(), "");
    SceneLoader::getInstance()->load("placements.xml", true);

    auto placed = std::make_shared<KEntityDisplay>(VR50::TVec2(1, 1));
    placed->setName("logo");
    EXPECT_FALSE(placed->isBuilt());
    placed->build();
    EXPECT_TRUE(placed->isBuilt());
    // The placement replaces the constructor's position; added to it, the result would be (121,
    // -39).
    EXPECT_EQ(placed->getPosition(), VR50::TVec2(120, -40));

    auto unplaced = std::make_shared<KEntityDisplay>(VR50::TVec2(1, 1));
    // applySpec names and builds the entity in one call. A name without a placement still counts
    // as built and keeps its position.
    unplaced->applySpec("nobody");
    EXPECT_TRUE(unplaced->isBuilt());
    EXPECT_EQ(unplaced->getName(), "nobody");
    EXPECT_EQ(unplaced->getPosition(), VR50::TVec2(1, 1));

    auto nameless = std::make_shared<KEntityDisplay>(VR50::TVec2(1, 1));
    nameless->build();
    EXPECT_TRUE(nameless->isBuilt());
    EXPECT_EQ(nameless->getPosition(), VR50::TVec2(1, 1));
}

// An entity released through a base pointer, not the shared pointer of its own class, is still
// destroyed whole: its own destructor runs.
TEST(EntityDisplay, ReleasedThroughItsBaseItIsDestroyedWhole) {
    // The counter lives outside the object, so it can be read after the object is gone.
    struct Counted : KEntityDisplay {
        explicit Counted(int* destroyed) : destroyed_(destroyed) {}
        ~Counted() override { ++*destroyed_; }
        int* destroyed_;
    };
    int destroyed = 0;
    // unique_ptr deletes through the base type, which needs a virtual destructor in
    // KEntityDisplay.
    std::unique_ptr<KEntityDisplay> owned(new Counted(&destroyed));
    owned.reset();
    EXPECT_EQ(destroyed, 1);
    // The cast is essential: a shared_ptr made from a Counted* remembers that type and would
    // destroy it correctly even without a virtual destructor.
    std::shared_ptr<KEntityDisplay> shared(static_cast<KEntityDisplay*>(new Counted(&destroyed)));
    shared.reset();
    EXPECT_EQ(destroyed, 2);
}

// A garden of thousands of objects is one parent's children: adding a child must not walk its
// siblings (each of 10,000 saved pots walked every one before it, three maps deep, and a level's
// load took 81 s). 100,000 children are added, moved and removed in well under the bound, and
// the trees keep their order: ascending depth, equal depths in the order added, a child added
// again behind the others of its new depth, one given to another parent still held by the first.
TEST(EntityDisplay, ManyChildrenAreAddedAndRemovedWithoutWalkingTheirSiblings) {
    constexpr int kChildren = 100000;
    constexpr int kDepths = 7;
    const auto trace = std::make_shared<Trace>();
    const auto parent = std::make_shared<ProbeEntity>("parent", trace);
    std::vector<std::shared_ptr<ProbeEntity>> children;
    children.reserve(kChildren);
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(std::make_shared<ProbeEntity>(std::to_string(i), trace));
    }
    // Creating the entities stays outside the measured time; the adds, the moves and the handover
    // to another parent are inside it.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChildren; ++i) parent->addChild(children[size_t(i)], i % kDepths);
    // Moved: behind the others of depth 3, from whatever depth it had.
    for (int i = 0; i < kChildren; i += 1000) parent->addChild(children[size_t(i)], 3);
    const auto other = std::make_shared<ProbeEntity>("other", trace);
    // parent keeps child 1 in its trees at depth 1, so the expected order below still includes it.
    other->addChild(children[1], 0);
    const double addSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(addSeconds, 2.0) << "adding walks the siblings";

    // Each tree in ascending depth, equal depths in the order added, the moved ones last of 3.
    std::vector<std::vector<int>> expected(kDepths);
    for (int i = 0; i < kChildren; ++i) {
        if (i % 1000 != 0) expected[size_t(i % kDepths)].push_back(i);
    }
    // Appended after the loop above because moving puts them last. Child 1000 came from depth 6,
    // while child 4000 was already at depth 3 and still goes behind the others.
    for (int i = 0; i < kChildren; i += 1000) expected[3].push_back(i);
    std::vector<int> order;
    for (const auto& depth : expected) order.insert(order.end(), depth.begin(), depth.end());
    // Each entity's name is its index, so walking a tree in its own order gives back a list of
    // indices to compare.
    const auto names = [](const auto& map) {
        std::vector<int> seen;
        for (const auto& entry : map) seen.push_back(std::stoi(entry.second->getName().c_str()));
        return seen;
    };
    EXPECT_EQ(names(*parent->getChildren()), order);
    EXPECT_EQ(names(*parent->getUpdateChildren()), order);
    EXPECT_EQ(names(*parent->getInputChildren()), order);
    EXPECT_EQ(children[1]->getParent(), other) << "the new parent's link";
    EXPECT_EQ(children[1000]->getDepth(), 3);

    const auto stranger = std::make_shared<ProbeEntity>("stranger", trace);
    parent->removeChild(stranger);
    EXPECT_EQ(parent->getChildren()->size(), size_t(kChildren)) << "a non-child changes nothing";
    const auto removal = std::chrono::steady_clock::now();
    // Going backwards takes the latest added of a depth first, apart from the moved ones, so a
    // search from the front would have to pass nearly all its siblings.
    for (int i = kChildren - 1; i >= 0; --i) parent->removeChild(children[size_t(i)]);
    const double removeSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - removal).count();
    EXPECT_LT(removeSeconds, 2.0) << "removing walks the siblings";
    EXPECT_TRUE(parent->getChildren()->empty());
    EXPECT_TRUE(parent->getUpdateChildren()->empty());
    EXPECT_TRUE(parent->getInputChildren()->empty());
    EXPECT_EQ(children[1]->getParent(), other) << "a child given to another keeps that link";
    // Child 2 had no other parent, so its link is cleared, unlike that of child 1.
    EXPECT_EQ(children[2]->getParent(), nullptr);
    EXPECT_EQ(other->getChildren()->size(), 1u);
    // Nothing was drawn, and adding, moving and removing must leave no entries of their own.
    EXPECT_TRUE(trace->empty());
}

}  // namespace
