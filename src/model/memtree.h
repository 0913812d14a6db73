// A tree view held in memory: what the tests inspect and what accdump prints.
#pragma once

#include "nodestore.h"

#include <string>

struct TMemTreeItem {
  std::wstring Text;
  std::size_t Parent = static_cast<std::size_t>(-1);
};

class TMemTree : public TNodeStore<TMemTreeItem> {
public:
  // One node as read: its text, its rect (null for none) and its neighbours by index.
  struct Node {
    const std::wstring& Text;
    const TAccLocation* Rect;
    std::size_t Parent;
    std::size_t FirstChild;
    std::size_t Next;
  };
  // The nodes in the order they were added (depth first, as the walk adds them).
  class NodeList {
  public:
    explicit NodeList(const TMemTree& tree) : tree_(tree) {}
    std::size_t size() const { return tree_.Count(); }
    bool empty() const { return size() == 0; }
    Node operator[](std::size_t index) const { return tree_.NodeAt(index); }
    Node back() const { return tree_.NodeAt(size() - 1); }
    class iterator {
    public:
      iterator(const TMemTree& tree, std::size_t index) : tree_(&tree), index_(index) {}
      Node operator*() const { return tree_->NodeAt(index_); }
      iterator& operator++() {
        ++index_;
        return *this;
      }
      bool operator!=(const iterator& o) const { return index_ != o.index_; }

    private:
      const TMemTree* tree_;
      std::size_t index_;
    };
    iterator begin() const { return {tree_, 0}; }
    iterator end() const { return {tree_, size()}; }

  private:
    const TMemTree& tree_;
  };

  void Clear() override { ClearNodes(); }
  TTreeNode AddChild(TTreeNode parent, std::wstring_view text,
                     const std::optional<TAccLocation>& rect,
                     const TAccNodeSource& source) override;
  void BeginUpdate() override { ++updateDepth_; }
  void EndUpdate() override { --updateDepth_; }

  NodeList Nodes() const { return NodeList(*this); }
  Node NodeAt(std::size_t index) const {
    const TMemTreeItem& item = ItemAt(index);
    return {item.Text, RectAt(index), item.Parent, FirstChildIndex(index), NextIndex(index)};
  }
  int UpdateDepth() const { return updateDepth_; }

private:
  int updateDepth_ = 0;
};
