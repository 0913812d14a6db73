/*
 * Adds nodes that own a copy of their text; a null parent means the top level.
 */
#include "memtree.h"

TTreeNode TMemTree::AddChild(TTreeNode parent, std::wstring_view text,
                             const std::optional<TAccLocation>& rect, const TAccNodeSource&) {
  const std::size_t up = parent ? Index(parent) : npos;
  return Handle(Add(up, rect, [&](const TAccLocation*) {
    return TMemTreeItem{std::wstring(text), up};
  }));
}
