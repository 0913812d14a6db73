// The floor a walk is measured against: the calls into the inspected objects that the walk
// must make, in the walk's order, made bare, and optionally the bare inserts of the same
// nodes into a tree view control (same texts, same order, a record as each item's lParam).
#pragma once

#include "acctree.h"

#include <commctrl.h>

#include <vector>

class TFloorWalk {
public:
  // tree null: no inserts and no records, only the calls.
  explicit TFloorWalk(HWND tree) : tree_(tree) {}
  // The calls accdump's dump must make besides the walk's: the client object's name and
  // place, then for it and each node with an object behind it state, role, default action,
  // value, description, help and shortcut, each once, the answers dropped.
  void WithReadout(bool on) { readout_ = on; }
  // AccessibleObjectFromWindow for the client object, then its children. False if none.
  bool Run(HWND wnd);
  // Clears the control (TVM_DELETEITEM TVI_ROOT) alone; FreeRecords frees what it held.
  void ClearControl();
  void FreeRecords();
  // Where the records' pointers go, so they can be freed without asking the control
  // (which Wine answers by a scan of all items per handle). Reserve it to keep it out of a
  // memory figure.
  std::vector<TAccLocation*>& Records() { return records_; }
  long Nodes() const { return nodes_; }

private:
  void Children(IAccessible* object, HTREEITEM parent);
  void Object(IDispatch* object, HTREEITEM parent);
  HTREEITEM Insert(HTREEITEM parent, const wchar_t* text, const LONG* rect);
  void Readout(IAccessible* acc, const VARIANT& child);
  bool readout_ = false;

  HWND tree_;
  std::vector<TAccLocation*> records_;
  std::size_t used_ = 0;
  long nodes_ = 0;
};
