#include "memtree.h"

TTreeNode TMemTree::AddChild(TTreeNode parent, std::wstring_view text,
                             const std::optional<TAccLocation>& data, const TAccNodeSource&) {
  const std::size_t up = parent ? Index(parent) : npos;
  return Handle(Add(up, data, [&](const TAccLocation*) {
    return TMemTreeItem{std::wstring(text), up};
  }));
}
