/*
 * Fills a tree view control and reads it back, while the base class answers for the nodes by
 * index. AddChild hands the control each name and, as the item's parameter, the address of the
 * node's rectangle, which RectOfItem reads back. Name looks in walkNames_ before it asks the
 * control, so a name the control holds differently must have an entry there.
 */
#include "treectl.h"

#include <cwchar>
#include <new>

void TTreeViewControl::Clear() {
  TreeView_DeleteAllItems(tree_);
  ClearNodes();
  walkNames_.clear();
}

TTreeNode TTreeViewControl::AddChild(TTreeNode parent, std::wstring_view text,
                                     const std::optional<TAccLocation>& rect,
                                     const TAccNodeSource&) {
  const std::size_t up = parent ? Index(parent) : npos;
  const std::size_t index = Count();
  const std::size_t added = Add(up, rect, [&](TAccLocation* rect) {
    std::wstring buffer = ItemText(text);
    // The control ends a text at its first NUL: a name of 5 characters with a NUL third is held as
    // 2, so the whole name is kept.
    const bool keep = std::wcslen(buffer.c_str()) != text.size();
    if (keep) walkNames_.emplace(index, text);
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent ? ItemAt(up) : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = buffer.data();
    insert.item.lParam = reinterpret_cast<LPARAM>(rect);
    const HTREEITEM item = TreeView_InsertItem(tree_, &insert);
    if (!item) {
      // Left behind, the entry would name the next node given this index, since emplace replaces
      // nothing.
      if (keep) walkNames_.erase(index);
      throw std::bad_alloc();  // the control ran out of room
    }
    return item;
  });
  return Handle(added);
}

void TTreeViewControl::BeginUpdate() {
  // Calls may nest: only the outermost pair switches redrawing, so each BeginUpdate needs its
  // EndUpdate.
  if (updateDepth_++ == 0) SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
}

void TTreeViewControl::EndUpdate() {
  if (--updateDepth_ == 0) {
    SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree_, nullptr, TRUE);
  }
}

TAccLocation* TTreeViewControl::RectOfItem(HTREEITEM item) const {
  if (!item) return nullptr;
  TVITEMW tv = {};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  if (!TreeView_GetItem(tree_, &tv)) return nullptr;
  return HeldAt(reinterpret_cast<TAccLocation*>(tv.lParam));
}

TTreeNode TTreeViewControl::NodeOfItem(HTREEITEM item) const {
  if (!item) return nullptr;
  // Compares the handles in the store, at a cost that grows with the number of nodes.
  for (std::size_t i = 0; i < Count(); ++i)
    if (ItemAt(i) == item) return Handle(i);
  return nullptr;
}

std::wstring TTreeViewControl::Name(TTreeNode node) {
  const std::size_t index = Index(node);
  if (!walkNames_.empty()) {
    const auto kept = walkNames_.find(index);
    if (kept != walkNames_.end()) return kept->second;
  }
  return ControlText(ItemAt(index));
}

void TTreeViewControl::LabelEdited(HTREEITEM item) {
  const TTreeNode node = NodeOfItem(item);
  // After a first edit the control holds typed text, so an entry already there must stay.
  if (node && !walkNames_.count(Index(node))) walkNames_.emplace(Index(node), ControlText(item));
}

std::wstring TTreeViewControl::ControlText(HTREEITEM item) {
  // No message tells a text's length: one that fills the buffer may have been cut, so it is
  // read again into a buffer twice the size.
  if (readBuffer_.size() < 256) readBuffer_.resize(256);
  for (;;) {
    readBuffer_[0] = L'\0';
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = readBuffer_.data();
    tv.cchTextMax = static_cast<int>(readBuffer_.size());
    if (!TreeView_GetItem(tree_, &tv)) return std::wstring();
    const std::size_t length = std::wcslen(readBuffer_.data());
    // A buffer of 256 accepts up to 254 characters; 255 fill it together with the NUL, so the text
    // is read again into 512.
    if (length + 1 < readBuffer_.size()) return std::wstring(readBuffer_.data(), length);
    readBuffer_.resize(readBuffer_.size() * 2);
  }
}
