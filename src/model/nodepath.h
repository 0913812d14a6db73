// A node of the walk's tree led back to its live object: the node keeps only its place (the
// index among its parent's children at each level, as the walk added them), and the lookup
// follows that place down from the window's client object, making the walk's own calls
// along the one path. So the walk holds no reference per node and costs nothing more.
#pragma once

#include "nodestore.h"

#include <cstddef>
#include <vector>

using TNodePath = std::vector<std::size_t>;

// The place of the node at index in store (empty for npos). Nodes come depth first, so at
// each level the node lies under the last sibling that was added before it or is it.
template <class Item>
TNodePath NodePathOf(const TNodeStore<Item>& store, std::size_t index) {
  TNodePath path;
  if (index == TNodeStore<Item>::npos || index >= store.Count()) return path;
  std::size_t first = store.FirstTopIndex();
  for (;;) {
    std::size_t at = TNodeStore<Item>::npos, place = 0, n = 0;
    for (std::size_t s = first; s != TNodeStore<Item>::npos && s <= index;
         s = store.NextIndex(s), ++n) {
      at = s;
      place = n;
    }
    if (at == TNodeStore<Item>::npos) return {};
    path.push_back(place);
    if (at == index) return path;
    first = store.FirstChildIndex(at);
  }
}

// What a node names: a simple element (its parent and its id) or an object (CHILDID_SELF).
// The reference is let go of as a marked call.
struct TNodeObject {
  ComPtr<IAccessible> Acc;
  LONG ChildId = CHILDID_SELF;

  TNodeObject() = default;
  TNodeObject(TNodeObject&&) = default;
  TNodeObject& operator=(TNodeObject&&) = default;
  ~TNodeObject();
};

// Follows path from client. False where the tree no longer has such a node, or the node is
// a child that refused IAccessible (nothing to ask).
bool ResolveNodePath(IAccessible* client, const TNodePath& path, TNodeObject& out);
