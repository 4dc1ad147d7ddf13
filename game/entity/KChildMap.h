// The children of one of an entity's trees (display, update, input): a multimap by depth, which
// the walks read (equal depths in the order added), and beside it where each child's entry is,
// so that adding or removing a child finds it without walking its siblings. A map of thousands
// of children (a garden's objects) is built in n log n steps (the multimap's own insertion), not
// in the square of its size.
//
// A child is stored at most once: insert is called only for a child that erase has just taken
// out. Multimap iterators stay valid while other entries come and go, so the index never goes
// stale. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

class KEntityDisplay;

template <class Child>
class KChildMap {
public:
    using Map = std::multimap<int, std::shared_ptr<Child>>;

    KChildMap() : map_(std::make_shared<Map>()) {}

    // The map itself, for the walks; read only, so that every change goes through the index.
    std::shared_ptr<const Map> map() const { return map_; }
    const Map& entries() const { return *map_; }

    // After the entries already stored under the same depth.
    void insert(int depth, std::shared_ptr<Child> child) {
        const KEntityDisplay* key = child.get();
        index_[key] = map_->emplace(depth, std::move(child));
    }

    // Takes the child's entry out and answers what it held; empty when the child is not here.
    std::shared_ptr<Child> erase(const KEntityDisplay* child) {
        const auto found = index_.find(child);
        if (found == index_.end()) return nullptr;
        std::shared_ptr<Child> held = std::move(found->second->second);
        map_->erase(found->second);
        index_.erase(found);
        return held;
    }

private:
    std::shared_ptr<Map> map_;
    std::unordered_map<const KEntityDisplay*, typename Map::iterator> index_;
};
