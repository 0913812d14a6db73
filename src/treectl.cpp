#include "treectl.h"

#include <new>

void TTreeViewControl::Clear() {
  TreeView_DeleteAllItems(tree_);
  ClearNodes();
}

TTreeNode TTreeViewControl::AddChild(TTreeNode parent, std::wstring_view text,
                                     const std::optional<TAccLocation>& data,
                                     const TAccNodeSource&) {
  const std::size_t up = parent ? Index(parent) : npos;
  const std::size_t index = Add(up, data, [&](TAccLocation* record) {
    std::wstring buffer(text);
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent ? ItemAt(up) : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = buffer.data();
    insert.item.lParam = reinterpret_cast<LPARAM>(record);
    const HTREEITEM item = TreeView_InsertItem(tree_, &insert);
    if (!item) throw std::bad_alloc();  // the control ran out of room
    return item;
  });
  return Handle(index);
}

void TTreeViewControl::BeginUpdate() {
  if (updateDepth_++ == 0) SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
}

void TTreeViewControl::EndUpdate() {
  if (--updateDepth_ == 0) {
    SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree_, nullptr, TRUE);
  }
}

TAccLocation* TTreeViewControl::DataOfItem(HTREEITEM item) const {
  if (!item) return nullptr;
  TVITEMW tv = {};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  if (!TreeView_GetItem(tree_, &tv)) return nullptr;
  return HeldAt(reinterpret_cast<TAccLocation*>(tv.lParam));
}
