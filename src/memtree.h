// A tree view held in memory: what the tests inspect and what accdump prints.
#pragma once

#include "acctree.h"

#include <vector>

// Handles are not pointers but the node's index plus one, so that null can mean no node: index 0
// is handle 1. After Clear, older handles no longer name their nodes.
class TMemTree : public TAccTreeView {
public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  struct Node {
    std::wstring Text;
    TAccLocation* Data = nullptr;
    std::size_t Parent = npos;
    std::size_t FirstChild = npos;
    // Kept so that a new child is linked in without walking its siblings.
    std::size_t LastChild = npos;
    std::size_t Next = npos;
  };

  TTreeNode FirstTop() override { return Handle(firstTop_); }
  TTreeNode FirstChild(TTreeNode node) override { return Handle(At(node).FirstChild); }
  TTreeNode NextSibling(TTreeNode node) override { return Handle(At(node).Next); }
  bool HasChildren(TTreeNode node) override { return At(node).FirstChild != npos; }
  TAccLocation* Data(TTreeNode node) override { return At(node).Data; }
  void Clear() override;
  TTreeNode AddChild(TTreeNode parent, std::wstring_view text, std::unique_ptr<TAccLocation> data,
                     const TAccNodeSource& source) override;
  void BeginUpdate() override { ++updateDepth_; }
  void EndUpdate() override { --updateDepth_; }

  // Nodes in the order they were added (depth first, as the walk adds them).
  const std::vector<Node>& Nodes() const { return nodes_; }
  // The handle must not be null: 0 - 1 wraps round to npos, which is no valid place in the vector.
  std::size_t Index(TTreeNode node) const { return reinterpret_cast<std::uintptr_t>(node) - 1; }
  TTreeNode Handle(std::size_t index) const {
    return index == npos ? nullptr : reinterpret_cast<TTreeNode>(index + 1);
  }
  // Zero when each BeginUpdate has been matched by an EndUpdate.
  int UpdateDepth() const { return updateDepth_; }

private:
  Node& At(TTreeNode node) { return nodes_[Index(node)]; }

  std::vector<Node> nodes_;
  std::size_t firstTop_ = npos;
  std::size_t lastTop_ = npos;
  int updateDepth_ = 0;
};
