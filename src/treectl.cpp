/*
 * Builds the tree by appending: each insert goes to the control first, then to nodes_ and texts_,
 * which grow in step and are emptied together. Nodes link to each other by index, and a handle is
 * that index plus one, so null can mean no node.
 */
#include "treectl.h"

#include <algorithm>

// Deletes no record: nodes_ holds plain pointers, so whoever needs them freed must do it before
// this call.
void TTreeViewControl::Clear() {
  TreeView_DeleteAllItems(tree_);
  nodes_.clear();
  texts_.clear();
  firstTop_ = lastTop_ = kNone;
}

TTreeNode TTreeViewControl::AddChild(TTreeNode parent, std::wstring_view text,
                                     std::unique_ptr<TAccLocation> data, const TAccNodeSource&) {
  // So nothing below can throw once the item exists; grown by doubling, since reserve
  // gives exactly what is asked and one more each time would copy the shadow per insert.
  if (nodes_.size() == nodes_.capacity()) nodes_.reserve(nodes_.size() * 2 + 64);
  // The larger of the two covers a text longer than doubling gives: an empty pool and 10
  // characters reserve 1034.
  if (texts_.capacity() - texts_.size() < text.size())
    texts_.reserve(std::max(texts_.capacity() * 2, texts_.size() + text.size()) + 1024);
  std::wstring buffer(text);
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent ? At(parent).Item : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = buffer.data();
  insert.item.lParam = reinterpret_cast<LPARAM>(data.get());
  const HTREEITEM item = TreeView_InsertItem(tree_, &insert);
  // data still owns the record here, so the throw frees it and the shadow stays unchanged.
  if (!item) throw std::bad_alloc();  // the control ran out of room

  const std::uint32_t index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({item, data.release(), kNone, kNone, kNone, texts_.size()});
  texts_.insert(texts_.end(), text.begin(), text.end());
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
  // Calls nest: only the outermost pair switches redrawing.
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

TTreeNode TTreeViewControl::NodeOfItem(HTREEITEM item) const {
  if (!item) return nullptr;
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].Item == item) return Handle(static_cast<std::uint32_t>(i));
  return nullptr;
}

// Texts "ab" and "cde" start at 0 and 2 in a pool of 5, giving lengths 2 and 3.
std::wstring_view TTreeViewControl::Text(TTreeNode node) const {
  const std::size_t i = Index(node);
  const std::size_t end = i + 1 < nodes_.size() ? nodes_[i + 1].TextStart : texts_.size();
  return std::wstring_view(texts_.data() + nodes_[i].TextStart, end - nodes_[i].TextStart);
}
