#include "treectl.h"
#include "textcut.h"

void TTreeViewControl::Clear() {
  TreeView_DeleteAllItems(tree_);
  nodes_.clear();
  firstTop_ = lastTop_ = kNone;
}

TTreeNode TTreeViewControl::AddChild(TTreeNode parent, std::wstring_view text,
                                     std::unique_ptr<TAccLocation> data, const TAccNodeSource&) {
  // So nothing below can throw once the item exists; grown by doubling, since reserve
  // gives exactly what is asked and one more each time would copy the shadow per insert.
  if (nodes_.size() == nodes_.capacity()) nodes_.reserve(nodes_.size() * 2 + 64);
  // Cut for the control alone: a megabyte name would cost it seconds to lay out.
  std::wstring buffer = ShownText(text);
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent ? At(parent).Item : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = buffer.data();
  insert.item.lParam = reinterpret_cast<LPARAM>(data.get());
  const HTREEITEM item = TreeView_InsertItem(tree_, &insert);
  if (!item) throw std::bad_alloc();  // the control ran out of room

  const std::uint32_t index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({item, data.release(), kNone, kNone, kNone});
  std::uint32_t& first = parent ? At(parent).FirstChild : firstTop_;
  std::uint32_t& last = parent ? At(parent).LastChild : lastTop_;
  if (last == kNone)
    first = index;
  else
    nodes_[last].Next = index;
  last = index;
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
  return reinterpret_cast<TAccLocation*>(tv.lParam);
}
