/*
 * Walks a window's accessible tree depth first, counting its nodes and, given a tree view,
 * inserting them. Run gets the client object and hands it to Children, which enumerates. A child
 * with an object goes to Object, which inserts it and calls Children again, while a simple element
 * is inserted on the spot. An item's lParam is null or points at a record held in the first used_
 * slots of records_, so ClearControl comes before FreeRecords, or the items would keep dangling
 * pointers.
 */
#include "floorwalk.h"

#include "messageloop.h"

namespace {

// The result may point into name, so it must be used while that Bstr lives. S_FALSE counts as a
// failure here, not as an empty name.
const wchar_t* NameText(HRESULT hr, const Bstr& name) {
  if (hr != S_OK) return kNameFailedText;
  if (name.View().empty()) return kNameEmptyText;
  return name.Get();
}

}  // namespace

bool TFloorWalk::Run(HWND wnd) {
  // The node count starts again with each run, but used_ does not: records of an earlier run stay
  // owned until FreeRecords.
  nodes_ = 0;
  ComPtr<IAccessible> client;
  if (AccessibleObjectFromWindow(wnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                 reinterpret_cast<void**>(client.GetAddressOf())) != S_OK)
    return false;
  // Redrawing is off during the inserts, so the control does not repaint for each one; the code
  // after the walk turns it on and repaints once.
  if (tree_) SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
  if (readout_) {
    Variant self(CHILDID_SELF);
    Bstr name;
    client->get_accName(self.Get(), name.Out());
    LONG r[4] = {};
    client->accLocation(&r[0], &r[1], &r[2], &r[3], self.Get());
    Readout(client.Get(), self.Get());
  }
  Children(client.Get(), TVI_ROOT);
  if (tree_) {
    SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree_, nullptr, TRUE);
  }
  return true;
}

HTREEITEM TFloorWalk::Insert(HTREEITEM parent, const wchar_t* text, const LONG* rect) {
  // Counted before the test for a control, so Nodes() gives the same figure with and without
  // inserts.
  ++nodes_;
  if (!tree_) return nullptr;
  TAccLocation* record = nullptr;
  if (rect) {
    record = new TAccLocation{rect[0], rect[1], rect[2], rect[3]};
    // FreeRecords keeps the vector's size, so its nulled slots are filled first. After three
    // records are freed, the next three reuse slots 0 to 2 and the fourth is pushed.
    if (used_ < records_.size())
      records_[used_] = record;
    else
      records_.push_back(record);
    ++used_;
  }
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(text);
  insert.item.lParam = reinterpret_cast<LPARAM>(record);
  return TreeView_InsertItem(tree_, &insert);
}

void TFloorWalk::Readout(IAccessible* acc, const VARIANT& child) {
  if (!readout_) return;
  Variant state, role;
  acc->get_accState(child, state.Out());
  acc->get_accRole(child, role.Out());
  for (auto ask : {&IAccessible::get_accDefaultAction, &IAccessible::get_accValue,
                   &IAccessible::get_accDescription, &IAccessible::get_accHelp,
                   &IAccessible::get_accKeyboardShortcut}) {
    Bstr text;
    (acc->*ask)(child, text.Out());
  }
}

void TFloorWalk::Children(IAccessible* object, HTREEITEM parent) {
  LONG count = 0;
  if (object->get_accChildCount(&count) != S_OK) return;
  PumpPending();
  // A negative count would turn into a huge size in the cast below.
  if (count < 0) count = 0;
  // The identity the walk keeps on its path against trees that loop.
  ComPtr<IUnknown> identity;
  object->QueryInterface(IID_PPV_ARGS(&identity));

  VariantArray children(static_cast<std::size_t>(count));
  LONG obtained = 0;
  if (AccessibleChildren(object, 0, count, children.Data(), &obtained) != S_OK) return;
  // obtained may fall short of count, and count is the size of the array, so both bound the loop.
  for (LONG i = 0; i < obtained && i < count; ++i) {
    const VARIANT& entry = children[static_cast<std::size_t>(i)];
    if (entry.vt == VT_DISPATCH) {
      if (entry.pdispVal) Object(entry.pdispVal, parent);
    } else if (entry.vt == VT_I4) {
      ComPtr<IDispatch> child;
      const HRESULT hr = object->get_accChild(entry, child.GetAddressOf());
      // S_FALSE means a simple element with no object of its own: its parent answers for it, by
      // child id.
      if (hr == S_FALSE) {
        Variant id(entry.lVal);
        Bstr name;
        const HRESULT nameHr = object->get_accName(id.Get(), name.Out());
        LONG r[4] = {};
        const bool located = object->accLocation(&r[0], &r[1], &r[2], &r[3], id.Get()) == S_OK;
        Insert(parent, NameText(nameHr, name), located ? r : nullptr);
        Readout(object, id.Get());
      } else if (child) {
        Object(child.Get(), parent);
      }
    }
  }
}

void TFloorWalk::Object(IDispatch* object, HTREEITEM parent) {
  ComPtr<IAccessible> acc;
  object->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(acc.GetAddressOf()));
  if (!acc) {
    Insert(parent, kNameFailedText, nullptr);
    return;
  }
  Variant self(CHILDID_SELF);
  Bstr name;
  const HRESULT nameHr = acc->get_accName(self.Get(), name.Out());
  LONG r[4] = {};
  const bool located = acc->accLocation(&r[0], &r[1], &r[2], &r[3], self.Get()) == S_OK;
  const HTREEITEM item = Insert(parent, NameText(nameHr, name), located ? r : nullptr);
  Readout(acc.Get(), self.Get());
  LONG count = 0;
  // A leaf stops here, which spares it the message pump and the enumeration in Children.
  if (acc->get_accChildCount(&count) != S_OK || count <= 0) return;
  Children(acc.Get(), item);
}

void TFloorWalk::ClearControl() {
  if (tree_) TreeView_DeleteAllItems(tree_);
}

void TFloorWalk::FreeRecords() {
  for (std::size_t i = 0; i < used_; ++i) {
    delete records_[i];
    records_[i] = nullptr;
  }
  used_ = 0;
}
