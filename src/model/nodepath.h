// Paths: a node's place in the walk's tree, the index of each node among its parent's
// children in the walk's order from the top level ("2/0/5"; the window's client object,
// above them, has the empty path, written "-"), and the lookup that follows one path down
// a live tree making only the walk's own calls along that path. So a walk holds no
// reference per node, and every node it shows, in the window's tree or in accdump's
// output, is led back to its object the same way.
#pragma once

#include "acctree.h"
#include "nodestore.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using TAccPath = std::vector<std::size_t>;

// The path the window's client object is written with: no child's path looks like it.
inline constexpr char kRootPathText[] = "-";

// "2/0/5", or "-" for the client object; false for anything else (empty parts, signs,
// spaces, numbers past 1e9).
bool ParseAccPath(std::wstring_view text, TAccPath& out);
std::string AccPathText(const TAccPath& path);
std::wstring AccPathWide(const TAccPath& path);

// The place of the node at index in store (empty for npos). Nodes come depth first, so at
// each level the node lies under the last sibling that was added before it or is it.
template <class Item>
TAccPath NodePathOf(const TNodeStore<Item>& store, std::size_t index) {
  TAccPath path;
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

// One node of the walk as the walk met it: Acc and ChildId are what the walk asked for its
// name (a simple element: its parent and its id); Acc is null for a child that refused
// IAccessible. Window is the child window whose client object the walk showed in place of
// the list's child (AccWindowClient).
struct TAccElement {
  TTargetRef<IAccessible> Acc;
  LONG ChildId = CHILDID_SELF;
  HWND Window = nullptr;
  bool Simple() const { return ChildId != CHILDID_SELF; }
};

enum class TPathResult { Found, NoClientObject, NoSuchNode };

struct TPathLookup {
  TPathResult Result = TPathResult::NoSuchNode;
  TAccElement Element;        // Found: the node at the path (the client object for "-")
  std::size_t Resolved = 0;   // NoSuchNode: how many parts resolved
  std::wstring ResolvedName;  // the walk's name of the last node that resolved
  std::size_t Children = 0;   // how many children that node has in the walk
  bool Leaf = false;          // that node is one the walk does not descend into
  HRESULT CountHr = S_OK;     // Leaf: its child count failed with this
  // The windows a walk below the element does not walk into: the window looked in and the
  // ones walked into on the way (TAccWalk::SkipWindow).
  std::vector<HWND> Windows;
};

// Follows path from the window's client object (or from client, where the caller holds
// it; wnd may then be null). Each level costs what the walk spends on that object's list
// (the count, AccessibleChildren, get_accChild of the entries up to the one wanted, and
// the wanted one's name), nothing of the siblings' subtrees. A window object is followed
// into its window as the walk shows it, though a window listed twice, which the walk walks
// into only where it meets it first, is followed into wherever the path meets it.
TPathLookup ResolveAccPath(HWND wnd, const TAccPath& path);
TPathLookup ResolveAccPath(IAccessible* client, HWND wnd, const TAccPath& path);
// The message for a lookup that found nothing, naming the last part that resolved.
std::wstring PathLookupError(const TAccPath& path, const TPathLookup& lookup);

// The walk's name of a node: the name, or the walk's failure texts.
std::wstring ElementName(const TAccElement& element);
