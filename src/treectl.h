// TAccTreeView over a real SysTreeView32 control.
//
// The control only ever receives inserts, one clear and the redraw switch. Structure and
// records are answered from the node store, because Wine validates every item handle
// passed to the control by a scan of all items: reading a big tree back through the
// control would cost O(n^2). The user can edit labels but cannot add or remove items, so
// the store stays exact.
#pragma once

#include "nodestore.h"

#include <commctrl.h>

class TTreeViewControl : public TNodeStore<HTREEITEM> {
public:
  explicit TTreeViewControl(HWND tree) : tree_(tree) {}

  void Clear() override;
  TTreeNode AddChild(TTreeNode parent, std::wstring_view text,
                     const std::optional<TAccLocation>& data,
                     const TAccNodeSource& source) override;
  void BeginUpdate() override;
  void EndUpdate() override;

  HWND Window() const { return tree_; }
  HTREEITEM Item(TTreeNode node) { return ItemAt(Index(node)); }
  // The record of an item of the control (the selected one, say), or null.
  TAccLocation* DataOfItem(HTREEITEM item) const;

private:
  HWND tree_;
  int updateDepth_ = 0;
};
