/*
 * Builds trees of accessible objects and hands a root to other processes through a window that
 * answers WM_GETOBJECT. A parent owns its children through references in children_, and a child's
 * position there plus one is its id for both the enumerator and the id lookups. Trees are filled
 * first and then queried, since the enumeration cursor is an index into that same vector. The two
 * builders also report the tree's size and depth through shape.
 */
#include "benchacc.h"

#include "windowclass.h"

#include <deque>
#include <utility>

ComPtr<TBenchAcc> TBenchAcc::Make(std::wstring name) {
  // refs_ starts at 1, so the raw pointer goes straight into the empty slot and takes over that
  // count. Ordinary assignment would add a second reference and the object would outlive its last
  // owner.
  ComPtr<TBenchAcc> p;
  *p.GetAddressOf() = new TBenchAcc(std::move(name));
  return p;
}

void TBenchAcc::AddObject(ComPtr<TBenchAcc> child, bool byId) {
  Child c;
  c.Object = std::move(child);
  c.ById = byId;
  children_.push_back(std::move(c));
}

void TBenchAcc::AddElement(std::wstring name, RECT rect) {
  Child c;
  c.Name = std::move(name);
  c.Rect = rect;
  children_.push_back(std::move(c));
}

HRESULT TBenchAcc::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  // Both bases derive from IUnknown, so identity is answered through the IAccessible one: COM
  // requires the same IUnknown pointer whichever interface is asked.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(IAccessible)) {
    *out = static_cast<IAccessible*>(this);
  } else if (riid == IID_IEnumVARIANT) {
    *out = static_cast<IEnumVARIANT*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG TBenchAcc::Release() {
  // The count is copied out because refs_ is gone once the object deletes itself.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT TBenchAcc::GetTypeInfoCount(UINT* n) {
  if (n) *n = 0;
  return S_OK;
}

HRESULT TBenchAcc::None(BSTR* out) {
  if (out) *out = nullptr;
  return S_FALSE;
}

// Ids are 1-based, so id 3 yields children_[2]. A null result with self false means a bad id or a
// variant other than VT_I4.
const TBenchAcc::Child* TBenchAcc::Find(const VARIANT& child, bool& self) const {
  self = false;
  if (child.vt != VT_I4) return nullptr;
  if (child.lVal == CHILDID_SELF) {
    self = true;
    return nullptr;
  }
  if (child.lVal < 1 || static_cast<std::size_t>(child.lVal) > children_.size()) return nullptr;
  return &children_[static_cast<std::size_t>(child.lVal) - 1];
}

// Children hold no link upwards, which also keeps parent and child from forming a reference cycle.
HRESULT TBenchAcc::get_accParent(IDispatch** out) {
  if (out) *out = nullptr;
  return S_FALSE;
}

HRESULT TBenchAcc::get_accChildCount(LONG* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LONG>(children_.size());
  return S_OK;
}

HRESULT TBenchAcc::get_accChild(VARIANT child, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  bool self = false;
  const Child* c = Find(child, self);
  if (!c) return E_INVALIDARG;
  // A simple element has no object of its own; S_FALSE with a null pointer tells the caller to
  // keep asking this object with the id.
  if (!c->Object) return S_FALSE;
  c->Object->AddRef();
  *out = static_cast<IAccessible*>(c->Object.Get());
  return S_OK;
}

HRESULT TBenchAcc::get_accName(VARIANT child, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  bool self = false;
  const Child* c = Find(child, self);
  // A child with its own object is refused here, as it gives its name itself under CHILDID_SELF.
  // Past this check c is non-null whenever self is false.
  if (!self && (!c || c->Object)) return E_INVALIDARG;
  const std::wstring& text = self ? name_ : c->Name;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The child id is ignored, so a simple element reports the role of the object that holds it.
HRESULT TBenchAcc::get_accRole(VARIANT, VARIANT* out) {
  if (!out) return E_POINTER;
  out->vt = VT_I4;
  out->lVal = Role;
  return S_OK;
}

HRESULT TBenchAcc::get_accState(VARIANT, VARIANT* out) {
  if (!out) return E_POINTER;
  out->vt = VT_I4;
  out->lVal = State;
  return S_OK;
}

HRESULT TBenchAcc::get_accFocus(VARIANT* out) {
  if (out) VariantInit(out);
  return S_FALSE;
}

HRESULT TBenchAcc::get_accSelection(VARIANT* out) {
  if (out) VariantInit(out);
  return S_FALSE;
}

HRESULT TBenchAcc::get_accDefaultAction(VARIANT, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(DefAction.data(), static_cast<UINT>(DefAction.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT TBenchAcc::accLocation(LONG* l, LONG* t, LONG* w, LONG* h, VARIANT child) {
  if (!l || !t || !w || !h) return E_POINTER;
  bool self = false;
  const Child* c = Find(child, self);
  if (!self && (!c || c->Object)) return E_INVALIDARG;
  const RECT& r = self ? Rect : c->Rect;
  *l = r.left;
  *t = r.top;
  *w = r.right - r.left;
  *h = r.bottom - r.top;
  return S_OK;
}

HRESULT TBenchAcc::accNavigate(LONG, VARIANT, VARIANT* out) {
  if (out) VariantInit(out);
  return E_NOTIMPL;
}

HRESULT TBenchAcc::accHitTest(LONG, LONG, VARIANT* out) {
  if (!out) return E_POINTER;
  out->vt = VT_I4;
  out->lVal = CHILDID_SELF;
  return S_OK;
}

HRESULT TBenchAcc::Next(ULONG n, VARIANT* out, ULONG* fetched) {
  // fetched may be null only when a single item is requested, as the IEnumVARIANT contract allows.
  if (!out || (!fetched && n != 1)) return E_POINTER;
  ULONG got = 0;
  // The cursor belongs to the object, so all holders of its enumerator share it and a fresh walk
  // needs Reset. With 3 children and n = 10 the first call returns 3 items and S_FALSE.
  for (; got < n && cursor_ < children_.size(); ++got, ++cursor_) {
    const Child& c = children_[cursor_];
    VARIANT& v = out[got];
    if (c.Object && !c.ById) {
      v.vt = VT_DISPATCH;
      c.Object->AddRef();
      v.pdispVal = static_cast<IAccessible*>(c.Object.Get());
    } else {
      v.vt = VT_I4;
      // The cursor is 0-based, so adding one gives the id that Find maps back to this child.
      v.lVal = static_cast<LONG>(cursor_ + 1);
    }
  }
  if (fetched) *fetched = got;
  return got == n ? S_OK : S_FALSE;
}

HRESULT TBenchAcc::Skip(ULONG n) {
  // Comparing with what is left avoids overflow in cursor_ + n. With 5 children and the cursor at
  // 3, Skip(4) stops at 5 and returns S_FALSE.
  if (n > children_.size() - cursor_) {
    cursor_ = children_.size();
    return S_FALSE;
  }
  cursor_ += n;
  return S_OK;
}

HRESULT TBenchAcc::Clone(IEnumVARIANT** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

// ---- trees ----

namespace {

// A small fixed generator, so every run and every build walks the same tree.
class TLcg {
public:
  explicit TLcg(unsigned seed) : s_(seed) {}
  unsigned Next(unsigned n) {
    s_ = s_ * 1664525u + 1013904223u;
    // The low bits of such a generator repeat with short periods, so they are dropped before the
    // modulo. n must not be zero.
    return (s_ >> 8) % n;
  }

private:
  unsigned s_;
};

// Lays cells out 40 to a row and 30 rows high, then starts over: i = 85 gives {100, 40, 118, 58},
// and i = 1200 lands on cell 0 again.
RECT Cell(int i) {
  const LONG x = (i % 40) * 20, y = (i / 40 % 30) * 20;
  return {x, y, x + 18, y + 18};
}

}  // namespace

ComPtr<TBenchAcc> MakeBenchTree(int nodes, TBenchShape& shape, int maxDepth) {
  shape = {};
  TLcg rng(12345);
  ComPtr<TBenchAcc> root = TBenchAcc::Make(L"Клиент");
  root->Role = ROLE_SYSTEM_CLIENT;
  // The raw pointers stay valid because each object is owned by its parent, and root is held until
  // the return.
  std::deque<std::pair<TBenchAcc*, int>> queue;  // objects still to fill, with their level
  queue.push_back({root.Get(), 0});
  while (!queue.empty() && shape.Nodes < nodes) {
    auto [object, level] = queue.front();
    queue.pop_front();
    if (level >= maxDepth) continue;
    // The client is a wide fan-out, as a real window's usually is.
    const unsigned fanOut = level == 0 ? 12 : 1 + rng.Next(5);
    const unsigned elements = rng.Next(50) == 0 ? 200 : rng.Next(9);
    // Objects stop one level early, so the deepest level holds only simple elements.
    unsigned objectsLeft = level + 1 >= maxDepth ? 0 : fanOut, elementsLeft = elements;
    while ((objectsLeft || elementsLeft) && shape.Nodes < nodes) {
      const int i = shape.Nodes++;
      // Mixes both kinds in proportion to what remains: 3 objects and 1 element left give an
      // object 3 times in 4. A number is drawn only while both kinds remain, so adding or
      // reordering draws changes the whole tree.
      const bool asObject =
          objectsLeft && (!elementsLeft || rng.Next(objectsLeft + elementsLeft) < objectsLeft);
      if (asObject) {
        --objectsLeft;
        ComPtr<TBenchAcc> child = TBenchAcc::Make(L"Объект " + std::to_wstring(i + 1));
        child->Rect = Cell(i);
        // Taken before the move below empties child.
        TBenchAcc* raw = child.Get();
        object->AddObject(std::move(child), rng.Next(5) == 0);
        queue.push_back({raw, level + 1});
        ++shape.Objects;
      } else {
        --elementsLeft;
        object->AddElement(L"Элемент списка " + std::to_wstring(i + 1), Cell(i));
      }
      if (level + 1 > shape.Depth) shape.Depth = level + 1;
    }
  }
  return root;
}

ComPtr<TBenchAcc> MakeFlatTree(int elements, TBenchShape& shape) {
  ComPtr<TBenchAcc> root = TBenchAcc::Make(L"Клиент");
  root->Role = ROLE_SYSTEM_CLIENT;
  ComPtr<TBenchAcc> list = TBenchAcc::Make(L"Список");
  list->Role = ROLE_SYSTEM_LIST;
  for (int i = 0; i < elements; ++i)
    list->AddElement(L"Элемент списка " + std::to_wstring(i + 1), Cell(i));
  root->AddObject(std::move(list));
  // The list itself counts as a node: 100 elements give 101 nodes, 1 object and depth 2.
  shape = {elements + 1, 1, 2};
  return root;
}

// ---- the serving window ----

TServerWindow::TServerWindow(IAccessible* root, RECT rect, bool visible) : root_(root) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterWindowClass(instance, {.Name = L"DirectUIHWND",
                                 .Proc = Proc,
                                 .Background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))});
  // root_ is already set, so messages sent during creation can use it. The last argument reaches
  // Proc inside the CREATESTRUCT of the creation messages.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"DirectUIHWND", L"bench target",
                          WS_POPUP | (visible ? WS_VISIBLE : 0), rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                          instance, this);
}

TServerWindow::~TServerWindow() {
  // Runs before the members are destroyed, so root_ is still valid for messages sent during
  // destruction.
  if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK TServerWindow::Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = WindowObject<TServerWindow>(wnd, msg, lp);
  // Both sides are cut to 32 bits because OBJID_CLIENT is negative and lp may arrive without sign
  // extension in a 64-bit process.
  if (msg == WM_GETOBJECT && self && self->root_ &&
      static_cast<LONG>(lp) == static_cast<LONG>(OBJID_CLIENT))
    return LresultFromObject(__uuidof(IAccessible), wp, self->root_.Get());
  return DefWindowProcW(wnd, msg, wp, lp);
}
