// The engine's polymorphic list interface: code walks and edits a collection without knowing
// whether it is a linked list (VR50::TLdLinkList) or a vector (::TLdVectorList).
//
// Positions are iterator objects allocated by the list and owned by the caller, normally through
// the TIterator value handle, which clones them on copy and deletes them on destruction.
// Operations answer true when done and false when the implementation does not support them (or
// cannot do them, e.g. an end position passed to Erase); a false answer changes nothing.
// Misuse never corrupts a list: Get at an end position answers null, pops on an empty list do
// nothing, Front/Back of an empty list answer a default value, iterators of another list are
// refused. A list is not locked.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace VR50 {

namespace detail {
// The iterator data as the given kind when it is exactly that kind, else null. Iterators are
// compared at every step of every loop (a sprite's children at each draw): a type test and a
// static cast, not a dynamic cast. The kinds are final, so "exactly" and "is a" agree.
template <class To, class From>
const To* AsKind(const From* data) {
    return data != nullptr && typeid(*data) == typeid(To) ? static_cast<const To*>(data) : nullptr;
}
}  // namespace detail

template <class T>
class TLdList {
public:
    // Abstract position in a list.
    class TIteratorData {
    public:
        // A new object at the same position, owned by the caller (null when out of memory).
        virtual TIteratorData* Clone() const = 0;
        virtual ~TIteratorData() = default;
        // The element at the position; null at an end position.
        virtual T* Get() = 0;
        virtual const T* Get() const = 0;
        // One step towards the end, or towards the beginning. Stepping past an end position
        // stays there.
        virtual void Next() = 0;
        virtual void Prev() = 0;
        // Same list and same position; false for iterators of different kinds or lists.
        virtual bool Equals(const TIteratorData& other) const = 0;
    };

    // Value handle owning one iterator object (or null).
    class TIterator {
    public:
        TIterator() = default;
        // Takes ownership.
        explicit TIterator(TIteratorData* data) : data_(data) {}
        TIterator(const TIterator& other) : data_(other.data_ ? other.data_->Clone() : nullptr) {}
        TIterator(TIterator&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
        TIterator& operator=(const TIterator& other) {
            if (this != &other) {
                TIteratorData* copy = other.data_ ? other.data_->Clone() : nullptr;
                delete data_;
                data_ = copy;
            }
            return *this;
        }
        TIterator& operator=(TIterator&& other) noexcept {
            if (this != &other) {
                delete data_;
                data_ = other.data_;
                other.data_ = nullptr;
            }
            return *this;
        }
        ~TIterator() { delete data_; }

        bool IsNull() const { return data_ == nullptr; }
        TIteratorData* Data() const { return data_; }
        // Hands the object to the caller, who deletes it.
        TIteratorData* Release() {
            TIteratorData* d = data_;
            data_ = nullptr;
            return d;
        }

        // Null for a null handle or an end position.
        T* Get() const { return data_ ? data_->Get() : nullptr; }
        T& operator*() const { return *Get(); }
        T* operator->() const { return Get(); }

        TIterator& operator++() {
            if (data_) data_->Next();
            return *this;
        }
        TIterator& operator--() {
            if (data_) data_->Prev();
            return *this;
        }
        // The handle returned holds the position before the step.
        TIterator operator++(int) {
            TIterator before(*this);
            ++*this;
            return before;
        }
        TIterator operator--(int) {
            TIterator before(*this);
            --*this;
            return before;
        }

        // Two null handles are equal; a null handle equals no position.
        bool operator==(const TIterator& other) const {
            if (!data_ || !other.data_) return data_ == other.data_;
            return data_->Equals(*other.data_);
        }
        bool operator!=(const TIterator& other) const { return !(*this == other); }

    private:
        TIteratorData* data_ = nullptr;
    };

    TLdList() = default;
    TLdList(const TLdList&) = default;
    TLdList& operator=(const TLdList&) = default;

    // Front and Back of an empty list answer a default-constructed value private to the
    // calling thread, so the mistake cannot corrupt anything.
    virtual T& Front() {
        TIterator it = Begin();
        T* e = it.Get();
        return e ? *e : EmptyElement();
    }
    virtual T& Back() {
        TIterator it = End();
        --it;
        T* e = it.Get();
        return e ? *e : EmptyElement();
    }
    const T& Front() const { return const_cast<TLdList*>(this)->Front(); }
    const T& Back() const { return const_cast<TLdList*>(this)->Back(); }

    virtual TIterator Begin() = 0;
    virtual TIterator Begin() const = 0;
    virtual TIterator End() = 0;
    virtual TIterator End() const = 0;
    virtual TIterator RBegin() = 0;
    virtual TIterator RBegin() const = 0;
    virtual TIterator REnd() = 0;
    virtual TIterator REnd() const = 0;

    // Inserts before the iterator's position (a reverse iterator's stored forward position).
    virtual bool Insert(const TIterator& position, const T& value) = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool PushBack(const T& value) = 0;
    virtual bool PushFront(const T& value) = 0;
    virtual bool PopBack() = 0;
    virtual bool PopFront() = 0;
    // Removes the element the iterator stands on; the iterator may then only be deleted.
    virtual bool Erase(const TIterator& position) = 0;
    virtual bool Clear() = 0;
    virtual bool Sort() = 0;

    // PushBacks every element of the other list in order; stops with false at the first
    // PushBack that answers false. Appending a list to itself copies its original elements once.
    virtual bool AppendList(const TLdList& other) {
        if (&other == this) {
            std::vector<T> copy;
            for (TIterator it = other.Begin(), end = other.End(); it != end; ++it) {
                if (it.Get() == nullptr) break;
                copy.push_back(*it);
            }
            for (const T& v : copy) {
                if (!PushBack(v)) return false;
            }
            return true;
        }
        for (TIterator it = other.Begin(), end = other.End(); it != end; ++it) {
            if (it.Get() == nullptr) break;
            if (!PushBack(*it)) return false;
        }
        return true;
    }

    virtual int Size() const = 0;
    virtual bool IsVectorList() const = 0;
    virtual ~TLdList() = default;

protected:
    static T& EmptyElement() {
        if constexpr (std::is_default_constructible_v<T> && std::is_copy_assignable_v<T>) {
            thread_local T empty{};
            empty = T{};
            return empty;
        } else {
            std::abort();
        }
    }
};

template <class T>
class TLdLinkList;

namespace detail {

template <class T, class = void>
struct THasLess : std::false_type {};
template <class T>
struct THasLess<T, std::void_t<decltype(std::declval<const T&>() < std::declval<const T&>())>>
    : std::true_type {};

struct TLdLinkNodeBase {
    TLdLinkNodeBase* next;
    TLdLinkNodeBase* prev;
};

template <class T>
struct TLdLinkNode : TLdLinkNodeBase {
    T value;
    explicit TLdLinkNode(const T& v) : TLdLinkNodeBase{nullptr, nullptr}, value(v) {}
};

}  // namespace detail

template <class T>
class TLdLinkListIter final : public TLdList<T>::TIteratorData {
public:
    using Base = typename TLdList<T>::TIteratorData;

    TLdLinkListIter(const TLdLinkList<T>* list, detail::TLdLinkNodeBase* node)
        : list_(list), node_(node) {}

    Base* Clone() const override { return new (std::nothrow) TLdLinkListIter(list_, node_); }
    T* Get() override { return list_->ValueOf(node_); }
    const T* Get() const override { return list_->ValueOf(node_); }
    void Next() override {
        if (node_ != list_->Head()) node_ = node_->next;
    }
    void Prev() override {
        if (node_ != list_->Head()->next) node_ = node_->prev;
    }
    bool Equals(const Base& other) const override {
        const auto* o = VR50::detail::AsKind<TLdLinkListIter>(&other);
        return o && o->list_ == list_ && o->node_ == node_;
    }
    const TLdLinkList<T>* List() const { return list_; }
    detail::TLdLinkNodeBase* Node() const { return node_; }

private:
    const TLdLinkList<T>* list_;
    detail::TLdLinkNodeBase* node_;
};

// Stores the forward position just after the element it stands for.
template <class T>
class TLdLinkListReverseIter final : public TLdList<T>::TIteratorData {
public:
    using Base = typename TLdList<T>::TIteratorData;

    TLdLinkListReverseIter(const TLdLinkList<T>* list, detail::TLdLinkNodeBase* node)
        : list_(list), node_(node) {}

    Base* Clone() const override { return new (std::nothrow) TLdLinkListReverseIter(list_, node_); }
    T* Get() override { return list_->ValueOf(node_->prev); }
    const T* Get() const override { return list_->ValueOf(node_->prev); }
    void Next() override {
        if (node_ != list_->Head()->next) node_ = node_->prev;
    }
    void Prev() override {
        if (node_ != list_->Head()) node_ = node_->next;
    }
    bool Equals(const Base& other) const override {
        const auto* o = VR50::detail::AsKind<TLdLinkListReverseIter>(&other);
        return o && o->list_ == list_ && o->node_ == node_;
    }
    const TLdLinkList<T>* List() const { return list_; }
    detail::TLdLinkNodeBase* Node() const { return node_; }

private:
    const TLdLinkList<T>* list_;
    detail::TLdLinkNodeBase* node_;
};

// Doubly linked list with a sentinel head and an element count. Elements are held by value, so
// a list of shared pointers holds one reference per element until it is removed.
template <class T>
class TLdLinkList : public TLdList<T> {
public:
    using TIterator = typename TLdList<T>::TIterator;
    using Node = detail::TLdLinkNode<T>;
    using NodeBase = detail::TLdLinkNodeBase;

    TLdLinkList() { head_.next = head_.prev = &head_; }
    TLdLinkList(const TLdLinkList& other) : TLdList<T>() {
        head_.next = head_.prev = &head_;
        for (const NodeBase* n = other.head_.next; n != &other.head_; n = n->next) {
            if (!PushBack(static_cast<const Node*>(n)->value)) break;
        }
    }
    TLdLinkList& operator=(const TLdLinkList& other) {
        if (this != &other) {
            TLdLinkList copy(other);
            Swap(copy);
        }
        return *this;
    }
    ~TLdLinkList() override { Clear(); }

    TIterator Begin() override { return Make<TLdLinkListIter<T>>(head_.next); }
    TIterator Begin() const override { return Make<TLdLinkListIter<T>>(head_.next); }
    TIterator End() override { return Make<TLdLinkListIter<T>>(Head()); }
    TIterator End() const override { return Make<TLdLinkListIter<T>>(Head()); }
    TIterator RBegin() override { return Make<TLdLinkListReverseIter<T>>(Head()); }
    TIterator RBegin() const override { return Make<TLdLinkListReverseIter<T>>(Head()); }
    TIterator REnd() override { return Make<TLdLinkListReverseIter<T>>(head_.next); }
    TIterator REnd() const override { return Make<TLdLinkListReverseIter<T>>(head_.next); }

    bool Insert(const TIterator& position, const T& value) override {
        NodeBase* at = StoredNode(position);
        if (!at) return false;
        return LinkBefore(at, value);
    }
    bool IsEmpty() const override { return count_ == 0; }
    bool PushBack(const T& value) override { return LinkBefore(&head_, value); }
    bool PushFront(const T& value) override { return LinkBefore(head_.next, value); }
    bool PopBack() override {
        if (count_ > 0) Unlink(head_.prev);
        return true;
    }
    bool PopFront() override {
        if (count_ > 0) Unlink(head_.next);
        return true;
    }
    bool Erase(const TIterator& position) override {
        NodeBase* n = ElementNode(position);
        if (!n) return false;
        Unlink(n);
        return true;
    }
    bool Clear() override {
        while (count_ > 0) Unlink(head_.next);
        return true;
    }
    // Stable merge sort by the element type's less-than (for pointers: the objects' addresses).
    // An element type without one cannot be sorted: false.
    bool Sort() override {
        if constexpr (!detail::THasLess<T>::value) {
            return false;
        } else {
            if (count_ < 2) return true;
            head_.prev->next = nullptr;
            NodeBase* first = MergeSort(head_.next, count_);
            NodeBase* prev = &head_;
            for (NodeBase* n = first; n; n = n->next) {
                n->prev = prev;
                prev->next = n;
                prev = n;
            }
            prev->next = &head_;
            head_.prev = prev;
            return true;
        }
    }
    int Size() const override { return count_; }
    bool IsVectorList() const override { return false; }

private:
    friend class TLdLinkListIter<T>;
    friend class TLdLinkListReverseIter<T>;

    NodeBase* Head() const { return const_cast<NodeBase*>(&head_); }
    T* ValueOf(NodeBase* n) const { return n == &head_ ? nullptr : &static_cast<Node*>(n)->value; }

    template <class Iter>
    TIterator Make(NodeBase* n) const {
        return TIterator(new (std::nothrow) Iter(this, const_cast<NodeBase*>(n)));
    }

    // The forward position an iterator of this list stores; null for anything else.
    NodeBase* StoredNode(const TIterator& it) const {
        if (const auto* f = VR50::detail::AsKind<TLdLinkListIter<T>>(it.Data())) {
            return f->List() == this ? f->Node() : nullptr;
        }
        if (const auto* r = VR50::detail::AsKind<TLdLinkListReverseIter<T>>(it.Data())) {
            return r->List() == this ? r->Node() : nullptr;
        }
        return nullptr;
    }
    // The element node an iterator of this list stands on; null at an end position.
    NodeBase* ElementNode(const TIterator& it) const {
        NodeBase* n = StoredNode(it);
        if (n && VR50::detail::AsKind<TLdLinkListReverseIter<T>>(it.Data())) n = n->prev;
        return n == &head_ ? nullptr : n;
    }

    bool LinkBefore(NodeBase* at, const T& value) {
        Node* n = new (std::nothrow) Node(value);
        if (!n) return false;
        n->next = at;
        n->prev = at->prev;
        at->prev->next = n;
        at->prev = n;
        ++count_;
        return true;
    }
    void Unlink(NodeBase* n) {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        --count_;
        delete static_cast<Node*>(n);
    }
    void Swap(TLdLinkList& other) {
        std::swap(head_, other.head_);
        std::swap(count_, other.count_);
        FixSentinel(other);
        FixSentinel(*this);
    }
    static void FixSentinel(TLdLinkList& l) {
        if (l.count_ == 0) {
            l.head_.next = l.head_.prev = &l.head_;
        } else {
            l.head_.next->prev = &l.head_;
            l.head_.prev->next = &l.head_;
        }
    }

    // Sorts a null-terminated chain of n nodes through next pointers only.
    static NodeBase* MergeSort(NodeBase* first, int n) {
        if (n < 2) {
            if (first) first->next = nullptr;
            return first;
        }
        const int half = n / 2;
        NodeBase* mid = first;
        for (int i = 1; i < half; ++i) mid = mid->next;
        NodeBase* second = mid->next;
        mid->next = nullptr;
        NodeBase* a = MergeSort(first, half);
        NodeBase* b = MergeSort(second, n - half);
        NodeBase start{nullptr, nullptr};
        NodeBase* tail = &start;
        std::less<T> less;
        while (a && b) {
            // Take from the right run only when strictly smaller: keeps equal elements in order.
            if (less(static_cast<Node*>(b)->value, static_cast<Node*>(a)->value)) {
                tail->next = b;
                b = b->next;
            } else {
                tail->next = a;
                a = a->next;
            }
            tail = tail->next;
        }
        tail->next = a ? a : b;
        return start.next;
    }

    NodeBase head_{nullptr, nullptr};
    int count_ = 0;
};

}  // namespace VR50

template <class T>
class TLdVectorList;

// Vector positions are element indexes, so they survive the array growing.
template <class T>
class TLdVectorListIter final : public VR50::TLdList<T>::TIteratorData {
public:
    using Base = typename VR50::TLdList<T>::TIteratorData;

    TLdVectorListIter(const TLdVectorList<T>* list, int index) : list_(list), index_(index) {}

    Base* Clone() const override { return new (std::nothrow) TLdVectorListIter(list_, index_); }
    T* Get() override { return list_->At(index_); }
    const T* Get() const override { return list_->At(index_); }
    void Next() override {
        if (index_ < list_->Size()) ++index_;
    }
    void Prev() override {
        if (index_ > 0) --index_;
    }
    bool Equals(const Base& other) const override {
        const auto* o = VR50::detail::AsKind<TLdVectorListIter>(&other);
        return o && o->list_ == list_ && o->index_ == index_;
    }
    const TLdVectorList<T>* List() const { return list_; }
    int Index() const { return index_; }

private:
    const TLdVectorList<T>* list_;
    int index_;
};

// Stores the forward index just after the element it stands for.
template <class T>
class TLdVectorListReverseIter final : public VR50::TLdList<T>::TIteratorData {
public:
    using Base = typename VR50::TLdList<T>::TIteratorData;

    TLdVectorListReverseIter(const TLdVectorList<T>* list, int index)
        : list_(list), index_(index) {}

    Base* Clone() const override {
        return new (std::nothrow) TLdVectorListReverseIter(list_, index_);
    }
    T* Get() override { return list_->At(index_ - 1); }
    const T* Get() const override { return list_->At(index_ - 1); }
    void Next() override {
        if (index_ > 0) --index_;
    }
    void Prev() override {
        if (index_ < list_->Size()) ++index_;
    }
    bool Equals(const Base& other) const override {
        const auto* o = VR50::detail::AsKind<TLdVectorListReverseIter>(&other);
        return o && o->list_ == list_ && o->index_ == index_;
    }
    const TLdVectorList<T>* List() const { return list_; }
    int Index() const { return index_; }

private:
    const TLdVectorList<T>* list_;
    int index_;
};

// The list interface over a growable array. It cannot push or pop at the front, nor sort:
// those answer false and change nothing.
template <class T>
class TLdVectorList : public VR50::TLdList<T> {
public:
    using TIterator = typename VR50::TLdList<T>::TIterator;

    TLdVectorList() = default;
    TLdVectorList(const TLdVectorList& other) : VR50::TLdList<T>(), items_(other.items_) {}
    TLdVectorList& operator=(const TLdVectorList& other) {
        if (this != &other) items_ = other.items_;
        return *this;
    }
    ~TLdVectorList() override = default;

    TIterator Begin() override { return Make<TLdVectorListIter<T>>(0); }
    TIterator Begin() const override { return Make<TLdVectorListIter<T>>(0); }
    TIterator End() override { return Make<TLdVectorListIter<T>>(Size()); }
    TIterator End() const override { return Make<TLdVectorListIter<T>>(Size()); }
    TIterator RBegin() override { return Make<TLdVectorListReverseIter<T>>(Size()); }
    TIterator RBegin() const override { return Make<TLdVectorListReverseIter<T>>(Size()); }
    TIterator REnd() override { return Make<TLdVectorListReverseIter<T>>(0); }
    TIterator REnd() const override { return Make<TLdVectorListReverseIter<T>>(0); }

    bool Insert(const TIterator& position, const T& value) override {
        const int at = StoredIndex(position);
        if (at < 0) return false;
        items_.insert(items_.begin() + at, value);
        return true;
    }
    bool IsEmpty() const override { return items_.empty(); }
    bool PushBack(const T& value) override {
        items_.push_back(value);
        return true;
    }
    bool PushFront(const T&) override { return false; }
    bool PopBack() override {
        if (!items_.empty()) items_.pop_back();
        return true;
    }
    bool PopFront() override { return false; }
    bool Erase(const TIterator& position) override {
        int at = StoredIndex(position);
        if (at >= 0 && VR50::detail::AsKind<TLdVectorListReverseIter<T>>(position.Data())) --at;
        if (at < 0 || at >= Size()) return false;
        items_.erase(items_.begin() + at);
        return true;
    }
    bool Clear() override {
        items_.clear();
        return true;
    }
    bool Sort() override { return false; }
    int Size() const override { return static_cast<int>(items_.size()); }
    bool IsVectorList() const override { return true; }

    // A second factory of a forward iterator at the first element (same as Begin).
    virtual TIterator BeginForward() { return Begin(); }

private:
    friend class TLdVectorListIter<T>;
    friend class TLdVectorListReverseIter<T>;

    // The element at an index, null outside the array.
    T* At(int index) const {
        if (index < 0 || index >= Size()) return nullptr;
        return const_cast<T*>(&items_[static_cast<size_t>(index)]);
    }

    template <class Iter>
    TIterator Make(int index) const {
        return TIterator(new (std::nothrow) Iter(this, index));
    }
    // The forward index an iterator of this list stores, clamped to the array; -1 otherwise.
    int StoredIndex(const TIterator& it) const {
        int index = -1;
        if (const auto* f = VR50::detail::AsKind<TLdVectorListIter<T>>(it.Data())) {
            if (f->List() == this) index = f->Index();
        } else if (const auto* r = VR50::detail::AsKind<TLdVectorListReverseIter<T>>(it.Data())) {
            if (r->List() == this) index = r->Index();
        }
        return index > Size() ? -1 : index;
    }

    std::vector<T> items_;
};
