// Paths: a node's place in a dump, the index of each node among its parent's children in
// the walk's order from the top level ("2/0/5"), and the lookup that follows one path down
// a live tree making only the calls the walk makes along that path.
#pragma once

#include "session.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using TAccPath = std::vector<std::size_t>;

// "2/0/5"; false for anything else (empty parts, signs, spaces, numbers past 1e9).
bool ParseAccPath(std::wstring_view text, TAccPath& out);
std::string AccPathText(const TAccPath& path);
std::wstring AccPathWide(const TAccPath& path);

// The path of a node of a dump tree (its PathBase for the top-level node, if set).
TAccPath DumpNodePath(const TDumpTree& tree, std::size_t index);
std::string DumpNodePathText(const TDumpTree& tree, std::size_t index);

// One node of the walk as the walk met it: Acc and ChildId are what the walk asked for its
// name (a simple element: its parent and its id); Acc is null for a child that refused
// IAccessible.
struct TAccElement {
  TTargetRef<IAccessible> Acc;
  LONG ChildId = CHILDID_SELF;
  bool Simple() const { return ChildId != CHILDID_SELF; }
};

enum class TPathResult { Found, NoClientObject, NoSuchNode };

struct TPathLookup {
  TPathResult Result = TPathResult::NoSuchNode;
  TAccElement Element;        // Found: the node at the path
  std::size_t Resolved = 0;   // NoSuchNode: how many parts resolved
  std::wstring ResolvedName;  // the walk's name of the last node that resolved
  std::size_t Children = 0;   // how many children that node has in the walk
  bool Leaf = false;          // that node is one the walk does not descend into
  HRESULT CountHr = S_OK;     // Leaf: its child count failed with this
};

// Follows path from the window's client object. Each level costs what the walk spends on
// that object's list (the count, AccessibleChildren, get_accChild of the entries up to the
// one wanted), nothing of the siblings' subtrees.
TPathLookup ResolveAccPath(HWND wnd, const TAccPath& path);
// The message for a lookup that found nothing, naming the last part that resolved.
std::wstring PathLookupError(const TAccPath& path, const TPathLookup& lookup);

// The walk's name of a node: the name, or the walk's failure texts.
std::wstring ElementName(const TAccElement& element);
// Adds the element to tree as a top-level node (read out as the walk's nodes are) and, for
// an object, its whole subtree as the walk finds it. The tree's PathBase becomes path.
TAccWalkResult WalkElement(const TAccElement& element, const TAccPath& path, TDumpTree& tree,
                           TAccWalkHost& host, bool subtree);
