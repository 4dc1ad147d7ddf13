/*
 * Tests a list interface that has two implementations, one linked and one kept in an array. The
 * typed tests run the same steps on both and branch on IsVectorList where the array version
 * refuses an operation, such as pushing or popping at the front and sorting. The contents are read
 * back through iterators in both directions, which checks the order as well as the size. Later
 * tests cover what belongs to one implementation: stable sorting and the release of shared
 * elements for the linked list, and index positions for the array.
 */
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "core/base/LdList.h"

using VR50::TLdLinkList;
using VR50::TLdList;

namespace {

using IntList = TLdList<int>;
using Iter = IntList::TIterator;

// Takes the common base type, so the same helper reads both implementations through their
// iterators.
std::vector<int> Forward(const IntList& l) {
    std::vector<int> out;
    for (Iter it = l.Begin(), end = l.End(); it != end; ++it) out.push_back(*it);
    return out;
}

// A reverse iterator also advances with ++, which moves it towards the front.
std::vector<int> Backward(const IntList& l) {
    std::vector<int> out;
    for (Iter it = l.RBegin(), end = l.REnd(); it != end; ++it) out.push_back(*it);
    return out;
}

// The same behaviour is checked on both implementations; each case says what differs.
template <class L>
class ListTest : public testing::Test {};

using Implementations = testing::Types<TLdLinkList<int>, TLdVectorList<int>>;
// The trailing comma passes an empty last argument, which keeps strict compilers from warning
// about a variadic macro called without one.
TYPED_TEST_SUITE(ListTest, Implementations, );

// A value that is not in the list gives End(). Erase refuses that position, but Insert accepts it
// and appends.
Iter Find(IntList& l, int value) {
    for (Iter it = l.Begin(), end = l.End(); it != end; ++it) {
        if (*it == value) return it;
    }
    return l.End();
}

TYPED_TEST(ListTest, NewListIsEmpty) {
    TypeParam l;
    EXPECT_EQ(l.Size(), 0);
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_TRUE(l.Begin() == l.End());
    EXPECT_TRUE(l.RBegin() == l.REnd());
    EXPECT_EQ(l.Begin().Get(), nullptr);  // nothing to read at an end position
    // The extra parentheses keep the comma in the template arguments from splitting the macro call
    // into more arguments.
    EXPECT_EQ(l.IsVectorList(), (std::is_same_v<TypeParam, TLdVectorList<int>>));
}

TYPED_TEST(ListTest, WalksForwardAndBackward) {
    TypeParam l;
    for (int v : {1, 2, 3}) EXPECT_TRUE(l.PushBack(v));
    const bool vector = l.IsVectorList();
    if (vector) {
        // The vector cannot push at the front; the list stays as it was.
        EXPECT_FALSE(l.PushFront(0));
        EXPECT_EQ(Forward(l), (std::vector<int>{1, 2, 3}));
        Iter begin = l.Begin();
        // Inserting before the first element is how the array version gets a new front, so both
        // branches end with 0, 1, 2, 3.
        ASSERT_TRUE(l.Insert(begin, 0));
    } else {
        EXPECT_TRUE(l.PushFront(0));
    }
    EXPECT_EQ(Forward(l), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Backward(l), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(l.Front(), 0);
    EXPECT_EQ(l.Back(), 3);
    // The const reference selects the const overloads of Front and Back. The assignment to Front
    // below works because the non-const version returns a reference to the element.
    const IntList& cl = l;
    EXPECT_EQ(cl.Front(), 0);
    EXPECT_EQ(cl.Back(), 3);
    l.Front() = 10;
    EXPECT_EQ(Forward(l).front(), 10);
}

TYPED_TEST(ListTest, InsertEraseClear) {
    TypeParam l;
    for (int v : {0, 1, 2, 3}) ASSERT_TRUE(l.PushBack(v));
    // Insert places the new element before the iterator's position, so 9 lands in front of 2.
    ASSERT_TRUE(l.Insert(Find(l, 2), 9));
    EXPECT_EQ(Forward(l), (std::vector<int>{0, 1, 9, 2, 3}));
    ASSERT_TRUE(l.Erase(Find(l, 1)));
    EXPECT_EQ(Forward(l), (std::vector<int>{0, 9, 2, 3}));
    EXPECT_EQ(l.Size(), 4);
    ASSERT_TRUE(l.Insert(l.End(), 7));  // before the end: appended
    EXPECT_EQ(l.Back(), 7);

    // A reverse iterator erases the element it stands on.
    Iter r = l.RBegin();
    // The list is 0, 9, 2, 3, 7 here, so one step back from 7 stands on 3. Erase removes that
    // element itself, with no offset by one as in the base() of a standard reverse iterator.
    ++r;
    EXPECT_EQ(*r, 3);
    ASSERT_TRUE(l.Erase(r));
    EXPECT_EQ(Forward(l), (std::vector<int>{0, 9, 2, 7}));

    // Nothing stands at the end, and another list's iterator is refused.
    EXPECT_FALSE(l.Erase(l.End()));
    EXPECT_FALSE(l.Erase(l.REnd()));
    // Both lists have the same type, so the iterator has to be refused because of the list it
    // belongs to. A default-constructed handle, which has no position, is refused as well.
    TypeParam other;
    ASSERT_TRUE(other.PushBack(5));
    EXPECT_FALSE(l.Erase(other.Begin()));
    EXPECT_FALSE(l.Insert(other.Begin(), 5));
    EXPECT_FALSE(l.Erase(Iter()));
    EXPECT_EQ(Forward(l), (std::vector<int>{0, 9, 2, 7}));

    EXPECT_TRUE(l.Clear());
    EXPECT_EQ(l.Size(), 0);
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_TRUE(l.Begin() == l.End());
}

// A pop returns false when the implementation does not support it, as with PopFront on the array,
// and true when the list is merely empty. Looping on the result of a pop would therefore not end.
TYPED_TEST(ListTest, PopsNeverCorruptAnEmptyList) {
    TypeParam l;
    for (int v : {1, 2, 3}) ASSERT_TRUE(l.PushBack(v));
    EXPECT_TRUE(l.PopBack());
    EXPECT_EQ(Forward(l), (std::vector<int>{1, 2}));
    if (l.IsVectorList()) {
        EXPECT_FALSE(l.PopFront());
        EXPECT_EQ(Forward(l), (std::vector<int>{1, 2}));
    } else {
        EXPECT_TRUE(l.PopFront());
        EXPECT_EQ(Forward(l), (std::vector<int>{2}));
    }
    while (!l.IsEmpty()) ASSERT_TRUE(l.PopBack());
    EXPECT_TRUE(l.PopBack());  // nothing to remove: done
    EXPECT_EQ(l.Size(), 0);
    if (!l.IsVectorList()) {
        EXPECT_TRUE(l.PopFront());
    }
    EXPECT_EQ(l.Front(), 0);  // a default value, not a read of freed memory
    EXPECT_EQ(l.Back(), 0);
    // Pushing after the list has run empty shows that both of its ends were reset properly.
    ASSERT_TRUE(l.PushBack(4));
    EXPECT_EQ(Forward(l), (std::vector<int>{4}));
}

TYPED_TEST(ListTest, SortIsSupportedOnlyByTheLinkedList) {
    TypeParam l;
    for (int v : {3, 1, 2}) ASSERT_TRUE(l.PushBack(v));
    if (l.IsVectorList()) {
        EXPECT_FALSE(l.Sort());
        EXPECT_EQ(Forward(l), (std::vector<int>{3, 1, 2}));
    } else {
        EXPECT_TRUE(l.Sort());
        EXPECT_EQ(Forward(l), (std::vector<int>{1, 2, 3}));
        // The backward walk checks that sorting also left the links towards the front in order.
        EXPECT_EQ(Backward(l), (std::vector<int>{3, 2, 1}));
    }
}

// The source may be of either implementation, whatever the type of the target, and keeps its own
// elements. The array source holds 6, 7 and 8, so the sizes go from 2 to 5 to 8.
TYPED_TEST(ListTest, AppendListAddsTheOtherElementsLast) {
    TypeParam l;
    TLdLinkList<int> linked;
    TLdVectorList<int> vector;
    for (int v : {1, 2}) ASSERT_TRUE(l.PushBack(v));
    for (int v : {3, 4, 5}) {
        ASSERT_TRUE(linked.PushBack(v));
        ASSERT_TRUE(vector.PushBack(v + 3));
    }
    EXPECT_TRUE(l.AppendList(linked));
    EXPECT_EQ(Forward(l), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(l.AppendList(vector));
    EXPECT_EQ(l.Size(), 8);
    EXPECT_EQ(Forward(linked), (std::vector<int>{3, 4, 5}));
    // The elements to copy have to be settled before the first one is added, otherwise the end
    // would move away with each push and the loop would never finish. Eight elements become 16.
    EXPECT_TRUE(l.AppendList(l));  // onto itself: the original elements once
    EXPECT_EQ(l.Size(), 16);
    EXPECT_EQ(l.Back(), 8);
}

TYPED_TEST(ListTest, IteratorHandlesAreIndependentPositions) {
    TypeParam l;
    for (int v : {0, 1, 2, 3}) ASSERT_TRUE(l.PushBack(v));
    Iter a = l.Begin();
    // Copying a handle gives it a position of its own, so moving b leaves a on the first element.
    Iter b = a;
    ++b;
    EXPECT_EQ(*a, 0);
    EXPECT_EQ(*b, 1);
    EXPECT_TRUE(a != b);
    Iter before = b++;  // post-increment answers the old position
    EXPECT_EQ(*before, 1);
    EXPECT_EQ(*b, 2);
    --b;
    EXPECT_TRUE(b == before);

    // A forward and a reverse iterator never compare equal, even over the same node.
    EXPECT_FALSE(l.Begin() == l.REnd());

    // Iterator objects can be taken from the handle and deleted by the caller.
    Iter e = l.End();
    // Release passes ownership to the caller and leaves the handle null, so the object has to be
    // deleted by hand, and so does the one returned by Clone.
    IntList::TIteratorData* raw = e.Release();
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(e.IsNull());
    IntList::TIteratorData* clone = raw->Clone();
    // Stepping back from the end reaches the last element, 3, while the clone stays at the end.
    raw->Prev();
    EXPECT_EQ(*raw->Get(), 3);
    EXPECT_EQ(clone->Get(), nullptr);
    clone->Next();  // stepping past the end stays there
    EXPECT_EQ(clone->Get(), nullptr);
    EXPECT_FALSE(raw->Equals(*clone));
    delete raw;
    delete clone;

    Iter copyOfNull(e);
    EXPECT_TRUE(copyOfNull.IsNull());
    EXPECT_TRUE(copyOfNull == e);
}

TYPED_TEST(ListTest, CopiesHoldTheSameElements) {
    TypeParam l;
    for (int v : {5, 6, 7}) ASSERT_TRUE(l.PushBack(v));
    TypeParam copy(l);
    // The original is changed after the copy was made, so a copy that shared its elements would
    // lose the 7.
    ASSERT_TRUE(l.PopBack());
    EXPECT_EQ(Forward(copy), (std::vector<int>{5, 6, 7}));
    TypeParam assigned;
    ASSERT_TRUE(assigned.PushBack(1));
    assigned = copy;
    EXPECT_EQ(Forward(assigned), (std::vector<int>{5, 6, 7}));
    // Assigning an empty list must drop the old elements and leave a list that still accepts new
    // ones, which the push and the backward walk confirm.
    assigned = TypeParam();
    EXPECT_TRUE(assigned.IsEmpty());
    ASSERT_TRUE(assigned.PushBack(2));
    EXPECT_EQ(Backward(assigned), (std::vector<int>{2}));
}

// The comparison looks only at the key, and the tag records the input order. Equal keys must keep
// that order, so key 1 gives tags 1, 3 and key 2 gives 0, 2, 5.
TEST(LinkList, SortIsStableAndOrdersPointersByAddress) {
    struct Item {
        int key, tag;
        bool operator<(const Item& o) const { return key < o.key; }
    };
    TLdLinkList<Item> items;
    const Item input[] = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}, {2, 5}};
    for (const Item& i : input) ASSERT_TRUE(items.PushBack(i));
    ASSERT_TRUE(items.Sort());
    std::vector<int> tags;
    for (auto it = items.Begin(), end = items.End(); it != end; ++it) tags.push_back(it->tag);
    EXPECT_EQ(tags, (std::vector<int>{4, 1, 3, 0, 2, 5}));

    // Only the addresses of these elements are used and their values are never read. They are
    // pushed in the order 2, 0, 3, 1 and must come out from the lowest address to the highest.
    int storage[4];
    TLdLinkList<int*> ptrs;
    for (int i : {2, 0, 3, 1}) ASSERT_TRUE(ptrs.PushBack(&storage[i]));
    ASSERT_TRUE(ptrs.Sort());
    int expected = 0;
    for (auto it = ptrs.Begin(), end = ptrs.End(); it != end; ++it) {
        EXPECT_EQ(*it, &storage[expected++]);
    }

    // An element type without a less-than cannot be sorted: false, order kept.
    struct Plain {
        int v;
    };
    // Sort has to compile for this type even though it has no operator<, and reports the missing
    // order through its result.
    TLdLinkList<Plain> plain;
    ASSERT_TRUE(plain.PushBack({2}));
    ASSERT_TRUE(plain.PushBack({1}));
    EXPECT_FALSE(plain.Sort());
    EXPECT_EQ(plain.Front().v, 2);
}

TEST(LinkList, ReleasesSharedPointerReferences) {
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    {
        // The count includes the local variable: a is in the list twice, which makes 3, and
        // popping the front one leaves 2.
        TLdLinkList<std::shared_ptr<int>> l;
        ASSERT_TRUE(l.PushBack(a));
        ASSERT_TRUE(l.PushBack(b));
        ASSERT_TRUE(l.PushBack(a));
        EXPECT_EQ(a.use_count(), 3);
        ASSERT_TRUE(l.PopFront());
        EXPECT_EQ(a.use_count(), 2);
        // The copy holds references of its own, so b is counted for the local variable, the list
        // and the copy. Clearing the copy gives back only its own reference, and leaving the block
        // gives back the rest.
        TLdLinkList<std::shared_ptr<int>> copy(l);
        EXPECT_EQ(b.use_count(), 3);
        ASSERT_TRUE(copy.Clear());
        EXPECT_EQ(b.use_count(), 2);
        EXPECT_EQ(l.Front(), b);
    }
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(b.use_count(), 1);

    // An empty list answers an empty pointer for Front.
    TLdLinkList<std::shared_ptr<int>> empty;
    EXPECT_EQ(empty.Front(), nullptr);
}

// BeginForward gives a position that compares equal to the one from Begin and reads the same first
// element.
TEST(VectorList, ExtraFactoryStartsAtTheFirstElement) {
    TLdVectorList<int> l;
    ASSERT_TRUE(l.PushBack(4));
    ASSERT_TRUE(l.PushBack(5));
    TLdVectorList<int>::TIterator it = l.BeginForward();
    EXPECT_TRUE(it == l.Begin());
    EXPECT_EQ(*it, 4);
    // Positions are indexes: growing the array does not invalidate them.
    Iter second = l.Begin();
    ++second;
    // The list grows from 2 to 1002 elements while the iterator stays at index 1, where the value
    // is still 5.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(l.PushBack(i));
    EXPECT_EQ(*second, 5);
}

}  // namespace
