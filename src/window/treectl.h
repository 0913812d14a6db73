// TAccTreeView over a real SysTreeView32 control.
//
// The walk gives the control only inserts, one clear and the redraw switch. Structure and
// rects are answered from the node store, because Wine validates every item handle
// passed to the control by a scan of all items: reading a big tree back through the
// control would cost O(n^2). The user can edit labels but cannot add or remove items, so
// the store stays exact.
//
// Each name is kept once, by the control. Items whose text the control asks for
// (LPSTR_TEXTCALLBACKW) would leave the names to the store, but Wine's control gives every
// such item a buffer of 260 characters: 668 bytes an item against 190 with its text. So the
// tree's text form (Ctrl+C) reads the names back from the control, at the cost of that scan
// per node under Wine (100,000 nodes in about 1.6 s), and only the walk's names the control
// does not hold as they are (one with a NUL in it, which the control ends there, one cut to
// kMaxShownText, and one whose label the user typed over) are kept aside.
#pragma once

#include "nodestore.h"
#include "textcut.h"

#include <commctrl.h>

#include <string>
#include <unordered_map>
#include <vector>

class TTreeViewControl : public TNodeStore<HTREEITEM> {
public:
  explicit TTreeViewControl(HWND tree) : tree_(tree) {}

  void Clear() override;
  TTreeNode AddChild(TTreeNode parent, std::wstring_view text,
                     const std::optional<TAccLocation>& rect,
                     const TAccNodeSource& source) override;
  void BeginUpdate() override;
  void EndUpdate() override;

  // The rect of an item of the control (the selected one, say), or null.
  TAccLocation* RectOfItem(HTREEITEM item) const;
  // The node of an item of the control, or null.
  TTreeNode NodeOfItem(HTREEITEM item) const;
  // The name the walk gave the node, not what the user may have typed over it.
  std::wstring Name(TTreeNode node);
  // The user is done typing over an item's label and the control is about to take the new
  // text: the walk's name, still the control's, is kept aside (the first time only).
  void LabelEdited(HTREEITEM item);

private:
  // The one place a name becomes the text the control holds (the control ends it at a NUL).
  // Cut for the control alone: a megabyte name would cost it seconds to lay out.
  static std::wstring ItemText(std::wstring_view name) { return ShownText(name); }
  std::wstring ControlText(HTREEITEM item);

  HWND tree_;
  int updateDepth_ = 0;
  // By node index: the walk's names the control does not hold as they are.
  std::unordered_map<std::size_t, std::wstring> walkNames_;
  std::vector<wchar_t> readBuffer_;  // ControlText's, kept for the next item
};
