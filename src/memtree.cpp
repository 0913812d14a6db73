/*
 * Builds the tree in one vector whose nodes link to each other by index, so the links survive the
 * vector's growth.
 */
#include "memtree.h"

void TMemTree::Clear() {
  nodes_.clear();
  firstTop_ = lastTop_ = npos;
}

TTreeNode TMemTree::AddChild(TTreeNode parent, std::wstring_view text,
                             std::unique_ptr<TAccLocation> data, const TAccNodeSource&) {
  const std::size_t index = nodes_.size();
  Node node;
  node.Text.assign(text);
  node.Parent = parent ? Index(parent) : npos;
  nodes_.push_back(std::move(node));
  nodes_.back().Data = data.release();

  // Taken after push_back, since growing the vector would leave these references dangling.
  std::size_t& first = parent ? nodes_[Index(parent)].FirstChild : firstTop_;
  std::size_t& last = parent ? nodes_[Index(parent)].LastChild : lastTop_;
  if (last == npos)
    first = index;
  else
    nodes_[last].Next = index;
  last = index;
  return Handle(index);
}
