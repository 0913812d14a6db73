// TAccTreeView over a real SysTreeView32 control.
//
// The control only ever receives inserts, one clear and the redraw switch. Structure and
// records are answered from a shadow kept here, because Wine validates every item handle
// passed to the control by a scan of all items: reading a big tree back through the
// control would cost O(n^2). The user can edit labels but cannot add or remove items, so
// the shadow stays exact. It keeps the texts the walk gave as well (the tree's text form
// is made of them), in one pool rather than a string per node.
#pragma once

#include "acctree.h"

#include <commctrl.h>

#include <new>
#include <string_view>
#include <vector>

class TTreeViewControl : public TAccTreeView {
public:
  explicit TTreeViewControl(HWND tree) : tree_(tree) {}

  TTreeNode FirstTop() override { return Handle(firstTop_); }
  TTreeNode FirstChild(TTreeNode node) override { return Handle(At(node).FirstChild); }
  TTreeNode NextSibling(TTreeNode node) override { return Handle(At(node).Next); }
  bool HasChildren(TTreeNode node) override { return At(node).FirstChild != kNone; }
  TAccLocation* Data(TTreeNode node) override { return At(node).Data; }
  void Clear() override;
  TTreeNode AddChild(TTreeNode parent, std::wstring_view text, std::unique_ptr<TAccLocation> data,
                     const TAccNodeSource& source) override;
  void BeginUpdate() override;
  void EndUpdate() override;

  HWND Window() const { return tree_; }
  HTREEITEM Item(TTreeNode node) { return At(node).Item; }
  // The record of an item of the control (the selected one, say), or null.
  TAccLocation* DataOfItem(HTREEITEM item) const;
  // The node of an item of the control, or null.
  TTreeNode NodeOfItem(HTREEITEM item) const;
  // The text the walk gave the node (not what the user may have typed over it).
  std::wstring_view Text(TTreeNode node) const;
  std::size_t Count() const { return nodes_.size(); }

private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Node {
    HTREEITEM Item;
    TAccLocation* Data;
    std::uint32_t FirstChild;
    std::uint32_t LastChild;
    std::uint32_t Next;
    std::size_t TextStart;  // in texts_; the text ends where the next node's starts
  };
  Node& At(TTreeNode node) { return nodes_[Index(node)]; }
  static std::size_t Index(TTreeNode node) { return reinterpret_cast<std::uintptr_t>(node) - 1; }
  static TTreeNode Handle(std::uint32_t index) {
    return index == kNone ? nullptr : reinterpret_cast<TTreeNode>(std::uintptr_t(index) + 1);
  }

  HWND tree_;
  std::vector<Node> nodes_;
  std::vector<wchar_t> texts_;
  std::uint32_t firstTop_ = kNone;
  std::uint32_t lastTop_ = kNone;
  int updateDepth_ = 0;
};
