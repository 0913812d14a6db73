/*
 * Answers accessibility clients for a window whose content is described as a tree of nodes. Make
 * flattens the description into one vector, and a node's index there is its id; the COM objects
 * hold only such an id and a shared pointer to the tree, so the data lives in one place.
 * GetObjectResult hands out the root, ObjectFor creates further objects on demand, and their
 * methods turn a client's child id into a node through Resolve. Changes made through the tree's
 * setters are announced as WinEvents. Shutdown has to be called at the end, because the served
 * interfaces keep the root and so the tree alive.
 */
#include "accserve.h"

#include "comowners.h"

#include <initializer_list>
#include <new>

namespace {

// No C++ exception may cross a COM method: each body runs under this.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  // The body's own HRESULT passes through unchanged; only an exception is turned into a failure
  // code. Out parameters are therefore cleared before this is entered, so that a throw leaves them
  // defined.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// PtInRect leaves out the right and bottom edges: a rectangle 0,0,10,10 contains 9,9 but not
// 10,10, so two adjoining nodes do not both claim their common edge.
bool Contains(const RECT& r, POINT p) { return PtInRect(&r, p) != FALSE; }

// A BSTR for an out parameter; an empty text still gets a (zero-length) string.
HRESULT OutText(const std::wstring& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // SysAllocStringLen returns null only when it cannot allocate, as a zero length still yields a
  // string.
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A fixed list of child VARIANTs with its own cursor: what Clone and a multiple selection
// hand out.
class TVariantEnum final : public IEnumVARIANT {
public:
  // The cursor is a parameter so that a clone continues where its source stands; a fresh selection
  // starts at 0.
  TVariantEnum(std::vector<Variant> items, ULONG cursor)
      : items_(std::move(items)), cursor_(cursor) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
      *out = static_cast<IEnumVARIANT*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied to a local because the member is gone once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    // The COM enumerator contract lets the caller leave out the fetched count only when asking for
    // exactly one item.
    if (!out || (!fetched && count != 1)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && cursor_ < items_.size(); ++n, ++cursor_) {
      // VariantCopy clears its destination first, so the caller's uninitialized memory has to
      // become a valid empty VARIANT before it.
      VariantInit(&out[n]);
      const HRESULT hr = VariantCopy(&out[n], &items_[cursor_].Ref());
      if (FAILED(hr)) {
        // Up to and including n: the slot that failed was initialized above, so clearing it is
        // harmless, and the caller is left with nothing to free.
        for (ULONG i = 0; i <= n; ++i) VariantClear(&out[i]);
        if (fetched) *fetched = 0;
        return hr;
      }
    }
    if (fetched) *fetched = n;
    // With three items, the cursor at 2 and a count of 2, one item is delivered and the answer is
    // S_FALSE, which tells the client that the end was reached.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // The count is compared with what is left instead of being added to the cursor first, so a
    // huge count cannot wrap around. With five items and the cursor at 3, Skip(4) finds 2 left,
    // stops at 5 and returns S_FALSE.
    const std::size_t left = items_.size() - cursor_;
    if (count > left) {
      cursor_ = static_cast<ULONG>(items_.size());
      return S_FALSE;
    }
    cursor_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    cursor_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guarded([&] {
      std::vector<Variant> copy(items_.size());
      for (std::size_t i = 0; i < items_.size(); ++i) {
        // VariantCopy takes a new reference on an object item, so the clone does not depend on the
        // lifetime of this list.
        const HRESULT hr = VariantCopy(copy[i].Out(), &items_[i].Ref());
        if (FAILED(hr)) return hr;
      }
      *out = new TVariantEnum(std::move(copy), cursor_);
      return S_OK;
    });
  }

private:
  // Private, so that the object can end only through Release and cannot be placed on the stack.
  ~TVariantEnum() = default;
  // The creator owns the first reference; code that stores a new enumerator in an out parameter
  // passes that one on without calling AddRef.
  ULONG refs_ = 1;
  std::vector<Variant> items_;
  ULONG cursor_;
};

}  // namespace

// One object of the tree. It is also the enumerator of its own children, because
// AccessibleChildren asks the object itself for IEnumVARIANT.
class TServeAcc final : public IAccessible, public IEnumVARIANT {
public:
  TServeAcc(std::shared_ptr<TServeTree> tree, TServeId id) : tree_(std::move(tree)), id_(id) {
    // The entry keeps a plain pointer, not a reference: it lets ObjectFor find the living object
    // without keeping it alive. The destructor takes it out again. The member tree_ is used here
    // because the parameter has been moved from.
    tree_->entries_[static_cast<std::size_t>(id_)].Live = this;
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Both base interfaces contain an IUnknown, at different addresses. COM compares objects by
    // their IUnknown pointer, so that request is always answered through the IAccessible side.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
    } else if (iid == IID_IEnumVARIANT) {
      *out = static_cast<IEnumVARIANT*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      // The callback runs while the object and its tree still exist; the entry's Live pointer is
      // cleared only afterwards, by the destructor. Whatever the callback throws is swallowed,
      // since it may not leave a COM method.
      if (tree_->OnLastRelease) {
        try {
          tree_->OnLastRelease(id_);
        } catch (...) {
        }
      }
      delete this;
    }
    return left;
  }

  // IDispatch: clients of this server use the vtable; there is no type information.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guarded([&] {
      // Calls are reported before any work is done, so those that fail or find nothing are
      // reported too.
      Note("get_accParent", 0);
      TServeId parent = tree_->Parent(id_);
      // A node marked WrongParent names its grandparent. With the path 0, 2, 5 node 5 answers 0
      // instead of 2; a direct child of the root has no grandparent and keeps its true parent.
      if (parent >= 0 && tree_->Node(id_).WrongParent && tree_->Parent(parent) >= 0)
        parent = tree_->Parent(parent);
      // QueryInterface gives the client its own reference before the temporary one from ObjectFor
      // is released. ObjectFor cannot return null here, as Flatten puts nothing beneath a simple
      // element.
      if (parent >= 0) return tree_->ObjectFor(parent)->QueryInterface(IID_PPV_ARGS(out));
      // The root's parent is its window's own object, as for any client area.
      if (!tree_->Window()) return S_FALSE;
      return AccessibleObjectFromWindow(tree_->Window(), static_cast<DWORD>(OBJID_WINDOW),
                                        IID_IDispatch, reinterpret_cast<void**>(out));
    });
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return Guarded([&] {
      Note("get_accChildCount", 0);
      // A node may be described with a count that differs from its real children. Only this method
      // uses it; enumeration and child ids still go by the actual list.
      const TServeNode& self = tree_->Node(id_);
      *count = self.ChildCountAnswer ? *self.ChildCountAnswer
                                     : static_cast<long>(tree_->Children(id_).size());
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guarded([&] {
      Note("get_accChild", child);
      const TServeId target = tree_->Resolve(id_, child);
      // CHILDID_SELF resolves to this very node, which is not a child of itself and is refused
      // like an unknown id.
      if (target < 0 || target == id_) return E_INVALIDARG;
      // A simple element exists but has no object of its own; the client goes on asking this
      // object with the child id.
      if (tree_->Node(target).Simple) return S_FALSE;
      return tree_->ObjectFor(target)->QueryInterface(IID_PPV_ARGS(out));
    });
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guarded([&] {
      Note("get_accName", child);
      const TServeId target = tree_->Resolve(id_, child);
      if (target < 0) return E_INVALIDARG;
      const TServeNode& node = tree_->Node(target);
      // A node can be described as failing to give its name. Without such a result even an empty
      // name is returned as a zero-length string with S_OK, unlike the optional texts, which
      // answer S_FALSE.
      if (node.NameResult != S_OK) return node.NameResult;
      return OutText(node.Name, out);
    });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    return OptionalText("get_accValue", child, out, &TServeNode::Value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return OptionalText("get_accDescription", child, out, &TServeNode::Description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    return NumberProperty("get_accRole", child, out, &TServeNode::Role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    return NumberProperty("get_accState", child, out, &TServeNode::State);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return OptionalText("get_accHelp", child, out, &TServeNode::Help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    if (!file || !topic) return E_POINTER;
    *file = nullptr;
    *topic = 0;
    return Guarded([&] {
      Note("get_accHelpTopic", child);
      // No help topic is kept, so a valid child gets S_FALSE with the cleared outputs and only a
      // bad id is an error.
      return tree_->Resolve(id_, child) < 0 ? E_INVALIDARG : S_FALSE;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return OptionalText("get_accKeyboardShortcut", child, out, &TServeNode::Shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    return StateQuery("get_accFocus", out, STATE_SYSTEM_FOCUSED);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    return StateQuery("get_accSelection", out, STATE_SYSTEM_SELECTED);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    return OptionalText("get_accDefaultAction", child, out, &TServeNode::DefAction);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    return Guarded([&] {
      Note("accSelect", child, std::to_wstring(flags));
      const TServeId target = tree_->Resolve(id_, child);
      if (target < 0) return E_INVALIDARG;
      // S_FALSE means that no flag could be applied, for example a selection flag on a node that
      // is not selectable.
      return tree_->Select(target, flags) ? S_OK : S_FALSE;
    });
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    return Guarded([&] {
      Note("accLocation", child);
      const TServeId target = tree_->Resolve(id_, child);
      if (target < 0) return E_INVALIDARG;
      RECT r;
      // Without a rectangle or a living window the four outputs stay zero and S_FALSE tells the
      // client not to use them.
      if (!tree_->ScreenRect(target, r)) return S_FALSE;
      *left = r.left;
      *top = r.top;
      *width = r.right - r.left;
      *height = r.bottom - r.top;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long dir, VARIANT start, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return Guarded([&] {
      Note("accNavigate", start, std::to_wstring(dir));
      const TServeId from = tree_->Resolve(id_, start);
      if (from < 0) return E_INVALIDARG;
      return Navigate(dir, from, *out);
    });
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    return Guarded([&] {
      Note("accHitTest", 0, std::to_wstring(x) + L"," + std::to_wstring(y));
      HWND wnd = tree_->Window();
      if (!wnd) return E_FAIL;
      POINT p = {x, y};
      // Clients pass screen coordinates while the nodes' rectangles are relative to the window's
      // client area.
      ScreenToClient(wnd, &p);
      const TServeNode& self = tree_->Node(id_);
      // Outside this object's own rectangle, or without one, the answer is S_FALSE with an empty
      // VARIANT, even if a child would contain the point.
      if (!self.HasRect || !Contains(self.Rect, p)) return S_FALSE;
      const std::vector<TServeId>& children = tree_->Children(id_);
      // Later siblings are painted over earlier ones.
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const TServeNode& node = tree_->Node(*it);
        // Only the direct children are tested. A client that gets an object back calls accHitTest
        // on that one to go deeper, whereas NodeAt walks down to the end by itself.
        if (node.HasRect && Contains(node.Rect, p)) return ChildVariant(*it, false, *out);
      }
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return Guarded([&] {
      Note("accDoDefaultAction", child);
      const TServeId target = tree_->Resolve(id_, child);
      if (target < 0) return E_INVALIDARG;
      // A node without an action text counts as having no default action.
      return tree_->DoDefaultAction(target) ? S_OK : DISP_E_MEMBERNOTFOUND;
    });
  }
  // Names and values are the program's to set; clients may not.
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return Guarded([&] {
      // A null BSTR is a valid empty string in COM. The length comes from the BSTR itself, so
      // embedded zero characters are kept.
      const std::wstring text(value ? std::wstring_view(value, SysStringLen(value))
                                    : std::wstring_view());
      Note("put_accValue", child, text);
      const TServeId target = tree_->Resolve(id_, child);
      if (target < 0) return E_INVALIDARG;
      const TServeNode& node = tree_->Node(target);
      // A prepared answer goes first: it is returned even for an editable node, and the value then
      // stays as it was.
      if (const TServeAnswer* a = AnswerFor(node, "put_accValue")) return a->Result;
      if (!node.ValueEditable) return E_NOTIMPL;
      tree_->SetValue(target, text);
      // The callback follows once the new value is stored. It also runs when a client sets the
      // value the node already had, although SetValue raises no event then.
      if (tree_->OnValueSet) tree_->OnValueSet(target);
      return S_OK;
    });
  }

  // IEnumVARIANT over the children: objects as VT_DISPATCH, simple elements (and objects
  // listed by id) as VT_I4.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (!out || (!fetched && count != 1)) return E_POINTER;
    // Set before anything can fail, so each failure below reports zero items.
    if (fetched) *fetched = 0;
    return Guarded([&] {
      Note("Next", static_cast<LONG>(count));
      const std::vector<TServeId>& children = tree_->Children(id_);
      // All slots become valid empty VARIANTs first, so those beyond the delivered items can be
      // cleared by the client without harm.
      for (ULONG i = 0; i < count; ++i) VariantInit(&out[i]);
      // A node can be described as failing its enumeration; success codes in this field have no
      // effect.
      if (FAILED(tree_->Node(id_).NextResult)) return tree_->Node(id_).NextResult;
      ULONG n = 0;
      while (n < count && cursor_ < children.size()) {
        const HRESULT hr = ChildVariant(children[cursor_], true, out[n]);
        if (FAILED(hr)) {
          // Only the slots before n hold something: ChildVariant writes nothing when it fails, so
          // slot n is still empty.
          for (ULONG i = 0; i < n; ++i) VariantClear(&out[i]);
          return hr;
        }
        ++n;
        ++cursor_;
      }
      if (fetched) *fetched = n;
      return n == count ? S_OK : S_FALSE;
    });
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    return Guarded([&] {
      Note("Skip", static_cast<LONG>(count));
      const std::size_t size = tree_->Children(id_).size();
      // The cursor never passes the end of the list, so the subtraction cannot wrap; comparing
      // with the rest also avoids an overflow in the sum.
      if (count > size - cursor_) {
        cursor_ = size;
        return S_FALSE;
      }
      cursor_ += count;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    return Guarded([&] {
      Note("Reset", 0);
      cursor_ = 0;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guarded([&] {
      Note("Clone", 0);
      // The clone is a snapshot of the children with this object's current position. It is a plain
      // TVariantEnum, so calls on it are not reported through Note and NextResult does not affect
      // it.
      const std::vector<TServeId>& children = tree_->Children(id_);
      std::vector<Variant> items(children.size());
      for (std::size_t i = 0; i < children.size(); ++i) {
        const HRESULT hr = ChildVariant(children[i], true, items[i].Ref());
        if (FAILED(hr)) return hr;
      }
      *out = new TVariantEnum(std::move(items), static_cast<ULONG>(cursor_));
      return S_OK;
    });
  }

private:
  // The body runs before the members are destroyed, so the tree is still there even if this object
  // was its last owner.
  ~TServeAcc() { tree_->entries_[static_cast<std::size_t>(id_)].Live = nullptr; }

  void Note(const char* member, LONG child, std::wstring detail = std::wstring()) {
    // Reporting is optional; the node's id and the child id as the client passed it go out
    // together, before the child is resolved.
    if (tree_->OnCall) tree_->OnCall({member, id_, child, std::move(detail)});
  }
  void Note(const char* member, const VARIANT& child, std::wstring detail = std::wstring()) {
    // A child of another type has no usable id and is reported as 0 with its type in the detail: a
    // VT_BSTR child, type 8, together with the detail 5 gives "vt=8 5".
    if (child.vt == VT_I4)
      Note(member, child.lVal, std::move(detail));
    else
      Note(member, 0, L"vt=" + std::to_wstring(child.vt) + (detail.empty() ? L"" : L" ") + detail);
  }

  // A child as a client sees it: an object as VT_DISPATCH, a simple element by its id.
  // For enumeration an object described as listed by id stays an id too.
  HRESULT ChildVariant(TServeId child, bool enumerating, VARIANT& out) {
    // The output is overwritten without being cleared, so callers pass an empty VARIANT. On
    // failure it is left untouched.
    const TServeNode& node = tree_->Node(child);
    if (node.Simple || (enumerating && node.ById)) {
      out.vt = VT_I4;
      out.lVal = tree_->ChildId(child);
      return S_OK;
    }
    IDispatch* dispatch = nullptr;
    const HRESULT hr = tree_->ObjectFor(child)->QueryInterface(IID_PPV_ARGS(&dispatch));
    if (FAILED(hr)) return hr;
    // The reference taken by QueryInterface passes to the VARIANT, whose owner releases it with
    // VariantClear.
    out.vt = VT_DISPATCH;
    out.pdispVal = dispatch;
    return S_OK;
  }

  HRESULT OptionalText(const char* member, const VARIANT& child, BSTR* out,
                       std::wstring TServeNode::*field) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Guarded([&] {
      Note(member, child);
      const TServeId target = tree_->Resolve(id_, child);
      if (target < 0) return E_INVALIDARG;
      const TServeNode& node = tree_->Node(target);
      // Prepared answers override the node's text. One marked EmptyText gives a zero-length string
      // with S_OK, a case a plain empty field cannot express, since that answers S_FALSE;
      // otherwise its result is returned with a null string.
      if (const TServeAnswer* a = AnswerFor(node, member)) {
        if (!a->EmptyText) return a->Result;
        *out = SysAllocString(L"");
        return *out ? S_OK : E_OUTOFMEMORY;
      }
      const std::wstring& text = node.*field;
      // No text of this kind: S_FALSE, as the platform documents for absent properties.
      if (text.empty()) return S_FALSE;
      return OutText(text, out);
    });
  }
  static const TServeAnswer* AnswerFor(const TServeNode& node, const char* member) {
    // The first entry for a member wins, so a later duplicate has no effect.
    for (const TServeAnswer& a : node.Answers)
      if (a.Member == member) return &a;
    return nullptr;
  }
  HRESULT NumberProperty(const char* member, const VARIANT& child, VARIANT* out,
                         LONG TServeNode::*field) {
    if (!out) return E_POINTER;
    VariantInit(out);
    return Guarded([&] {
      Note(member, child);
      const TServeId target = tree_->Resolve(id_, child);
      if (target < 0) return E_INVALIDARG;
      out->vt = VT_I4;
      // Role and state share this path through the member pointer. Both are returned as plain
      // numbers, and prepared answers are not consulted for them.
      out->lVal = tree_->Node(target).*field;
      return S_OK;
    });
  }
  // Focus and selection: the object itself or those of its children that carry the bit.
  HRESULT StateQuery(const char* member, VARIANT* out, LONG bit) {
    if (!out) return E_POINTER;
    VariantInit(out);
    return Guarded([&] {
      Note(member, 0);
      // Only direct children are searched, listed ones first and then unlisted ones. A focused
      // node further down is not found from here; the client has to ask the object closer to it.
      std::vector<TServeId> found;
      for (TServeId child : tree_->Children(id_))
        if (tree_->Node(child).State & bit) found.push_back(child);
      // What the object does not list it may still name as focused or selected.
      for (TServeId child : tree_->entries_[static_cast<std::size_t>(id_)].Unlisted)
        if (tree_->Node(child).State & bit) found.push_back(child);
      // The object names itself only when none of its children carries the bit, so a child takes
      // precedence over its parent.
      if (found.empty()) {
        if (tree_->Node(id_).State & bit) {
          out->vt = VT_I4;
          out->lVal = CHILDID_SELF;
          return S_OK;
        }
        return S_FALSE;
      }
      // A single match is returned directly, as an object even if enumeration would list it by id.
      if (found.size() == 1) return ChildVariant(found[0], false, *out);
      // Several matches need an enumerator: with the second and fourth child selected, the client
      // receives an IEnumVARIANT over those two, positioned at the first.
      std::vector<Variant> items(found.size());
      for (std::size_t i = 0; i < found.size(); ++i) {
        const HRESULT hr = ChildVariant(found[i], false, items[i].Ref());
        if (FAILED(hr)) return hr;
      }
      out->vt = VT_UNKNOWN;
      out->punkVal = new TVariantEnum(std::move(items), 0);
      return S_OK;
    });
  }
  // Logical navigation among siblings and into children; spatial directions are not kept.
  HRESULT Navigate(long dir, TServeId from, VARIANT& out) {
    const bool self = from == id_;
    switch (dir) {
    case NAVDIR_FIRSTCHILD:
    case NAVDIR_LASTCHILD: {
      // First and last child are asked of an object about itself; a start given by a child id is
      // refused.
      if (!self) return E_INVALIDARG;
      const std::vector<TServeId>& children = tree_->Children(id_);
      if (children.empty()) return S_FALSE;
      // The inequality acts as an exclusive or: a node marked NavigationSwapped answers
      // NAVDIR_FIRSTCHILD with its last child and NAVDIR_LASTCHILD with its first.
      const bool first = (dir == NAVDIR_FIRSTCHILD) != tree_->Node(id_).NavigationSwapped;
      return ChildVariant(first ? children.front() : children.back(), false, out);
    }
    case NAVDIR_NEXT:
    case NAVDIR_PREVIOUS: {
      const TServeId parent = tree_->Parent(from);
      if (parent < 0) return S_FALSE;
      const std::vector<TServeId>& siblings = tree_->Children(parent);
      const long step = dir == NAVDIR_NEXT ? 1 : -1;
      // Child ids count from 1 and the list from 0. From child id 3 the own index is 2, so the
      // search starts at 3 for the next and at 1 for the previous sibling, and it ends when it
      // leaves the list.
      for (long i = tree_->ChildId(from) - 1 + step; i >= 0 && i < long(siblings.size());
           i += step) {
        const TServeId s = siblings[static_cast<std::size_t>(i)];
        // From the object itself a simple sibling has no id a client could use here.
        if (self && tree_->Node(s).Simple) continue;
        return ChildVariant(s, false, out);
      }
      return S_FALSE;
    }
    default: return DISP_E_MEMBERNOTFOUND;
    }
  }

  ULONG refs_ = 1;
  // A strong reference: a client that still holds an object keeps the tree's data valid after the
  // program has dropped its own pointer.
  std::shared_ptr<TServeTree> tree_;
  TServeId id_;
  // ObjectFor returns the one living object of a node, so clients enumerating the same node share
  // this position. Clone gives a client a position of its own.
  std::size_t cursor_ = 0;
};

TServeNode TServeNode::Object(std::wstring name, LONG role, RECT rect) {
  TServeNode n;
  n.Name = std::move(name);
  n.Role = role;
  n.Rect = rect;
  return n;
}

// Like Object, but without a COM object of its own: it is reached through its parent by child id,
// and Flatten ignores any children added to it.
TServeNode TServeNode::Element(std::wstring name, LONG role, RECT rect) {
  TServeNode n = Object(std::move(name), role, rect);
  n.Simple = true;
  return n;
}

TServeNode& TServeNode::Add(TServeNode child) {
  // The returned reference points into the vector and holds only until the next Add to the same
  // node, which may move the stored children.
  Children.push_back(std::move(child));
  return Children.back();
}

TServeNode& TServeNode::WithState(LONG state) {
  // Replaces the whole state mask; bits set earlier have to be passed again.
  State = state;
  return *this;
}

TServeNode& TServeNode::WithAction(std::wstring action) {
  DefAction = std::move(action);
  return *this;
}

TServeNode& TServeNode::WithValue(std::wstring value, bool editable) {
  Value = std::move(value);
  // Only an editable node accepts put_accValue from a client; the program itself can use SetValue
  // on either kind.
  ValueEditable = editable;
  return *this;
}

TServeNode& TServeNode::WithDescription(std::wstring description) {
  Description = std::move(description);
  return *this;
}

TServeNode& TServeNode::WithHelp(std::wstring help) {
  Help = std::move(help);
  return *this;
}

TServeNode& TServeNode::WithShortcut(std::wstring shortcut) {
  Shortcut = std::move(shortcut);
  return *this;
}

TServeNode& TServeNode::WithKey(std::wstring key) {
  Key = std::move(key);
  return *this;
}

TServeNode& TServeNode::WithoutRect() {
  // The node then has no location and is passed over by hit tests along with what lies beneath it,
  // except that a root without a rectangle accepts any point in NodeAt.
  HasRect = false;
  return *this;
}

std::shared_ptr<TServeTree> TServeTree::Make(const TServeNode& root) {
  // The tree has to be owned by a shared_ptr from the start, because ObjectFor calls
  // shared_from_this.
  std::shared_ptr<TServeTree> tree(new TServeTree());
  tree->Flatten(root, -1, L"root");
  return tree;
}

TServeTree::~TServeTree() = default;

void TServeTree::Flatten(const TServeNode& node, TServeId parent, const std::wstring& path) {
  // Ids are given in the order of the walk, a node before its descendants: the root is 0, its
  // first child 1, and that child's first child 2. Entries are not added or removed later, so an
  // id stays valid for the tree's life.
  const TServeId id = static_cast<TServeId>(entries_.size());
  Entry entry;
  entry.Data = node;
  // The structure is kept as id lists in the entries; leaving the nested copies in would store
  // each subtree again at every level above it.
  entry.Data.Children.clear();
  entry.Parent = parent;
  entry.Path = path;
  // An unlisted node knows its parent but gets no child id, and the parent's count and enumeration
  // leave it out. It can still be named as focused or selected.
  if (parent >= 0 && node.Unlisted) {
    entries_[static_cast<std::size_t>(parent)].Unlisted.push_back(id);
  } else if (parent >= 0) {
    // This reference into entries_ is good only until the push_back below, which may move the
    // vector.
    std::vector<TServeId>& siblings = entries_[static_cast<std::size_t>(parent)].Children;
    siblings.push_back(id);
    // Taken after the insertion, so the first listed child gets id 1; 0 is CHILDID_SELF.
    entry.ChildId = static_cast<LONG>(siblings.size());
  }
  entries_.push_back(std::move(entry));
  if (node.Simple) return;  // a simple element has no children of its own
  // The root's own path is not a prefix: its second child is "2" and that one's first child "2.1".
  // Paths count unlisted children too, so with the second of three unlisted the third has path "3"
  // but child id 2.
  const std::wstring prefix = parent < 0 ? std::wstring() : path + L".";
  for (std::size_t i = 0; i < node.Children.size(); ++i)
    Flatten(node.Children[i], id, prefix + std::to_wstring(i + 1));
}

LRESULT TServeTree::GetObjectResult(WPARAM wp, LPARAM lp) noexcept {
  // The object id is a signed 32-bit value. The cast drops the upper half of a 64-bit LPARAM, so
  // OBJID_CLIENT matches whether it arrived sign-extended or zero-extended. Other ids get 0,
  // meaning not answered here.
  if (static_cast<LONG>(lp) != OBJID_CLIENT) return 0;
  KeepInterfacesServed();
  try {
    ComPtr<IAccessible> root = ObjectFor(0);
    // LresultFromObject keeps what it needs for the client, so the local reference may be released
    // on return.
    return LresultFromObject(__uuidof(IAccessible), wp, root.Get());
  } catch (...) {
    return 0;
  }
}

void TServeTree::KeepInterfacesServed() noexcept {
  if (servedKept_) return;
  servedKept_ = true;  // once: a failure now would fail again
  try {
    const ComPtr<IAccessible> root = ObjectFor(0);
    // A table-strong marshal keeps the stub of an interface, and with it the root object, after
    // the last client has let go. That object owns the tree and the tree owns these streams, a
    // circle that Shutdown breaks.
    for (const IID& iid : {IID_IUnknown, IID_IDispatch, __uuidof(IAccessible), IID_IEnumVARIANT}) {
      ComPtr<IStream> stream;
      // Failing to create a stream ends the attempt, while an interface that cannot be marshaled
      // is merely left out and the next one tried.
      if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return;
      if (FAILED(CoMarshalInterface(stream.Get(), iid, root.Get(), MSHCTX_LOCAL, nullptr,
                                    MSHLFLAGS_TABLESTRONG)))
        continue;
      served_.push_back(stream);
    }
  } catch (...) {
    // Without memory for the list the interfaces go with their last stubs, as before.
  }
}

void TServeTree::Shutdown() noexcept {
  // Cleared first, so that from here on no events are raised and screen positions are no longer
  // given, even if a client still calls in.
  wnd_ = nullptr;
  for (ComPtr<IStream>& stream : served_) {
    const LARGE_INTEGER start = {};
    // Marshaling left the position behind the written data; CoReleaseMarshalData has to read it
    // from the beginning.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    CoReleaseMarshalData(stream.Get());
  }
  served_.clear();
  try {
    // Disconnecting releases the stubs' references, which may end an object: hold each
    // one first.
    std::vector<ComPtr<IAccessible>> alive;
    for (Entry& e : entries_)
      if (e.Live) alive.emplace_back(e.Live);
    // Clients that still hold a proxy get an error from now on instead of reaching the object.
    // Objects held only by the list end with it and clear their Live pointers.
    for (ComPtr<IAccessible>& a : alive) CoDisconnectObject(a.Get(), 0);
  } catch (...) {
    // Without memory for the list the stubs go when the process ends.
  }
}

TServeId TServeTree::Find(std::wstring_view key) const {
  // If a key was given twice the lowest id wins, which is the node that comes first in the walk.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Data.Key == key) return static_cast<TServeId>(i);
  return -1;
}

TServeId TServeTree::NodeAt(POINT client) const {
  if (entries_.empty()) return -1;
  const TServeNode& root = entries_[0].Data;
  if (root.HasRect && !Contains(root.Rect, client)) return -1;
  TServeId at = 0;
  // Each round goes down one level, to the last sibling that contains the point, and the loop ends
  // when no child does. The choice is not undone: a deeper match under another sibling is not
  // looked for.
  for (bool deeper = true; deeper;) {
    deeper = false;
    const std::vector<TServeId>& children = Children(at);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const TServeNode& node = Node(*it);
      if (node.HasRect && Contains(node.Rect, client)) {
        at = *it;
        deeper = true;
        break;
      }
    }
  }
  return at;
}

bool TServeTree::ScreenRect(TServeId id, RECT& out) const {
  const TServeNode& node = Node(id);
  if (!node.HasRect || !wnd_ || !IsWindow(wnd_)) return false;
  out = node.Rect;
  // Mapping two points at once makes the call treat them as a rectangle, which keeps left below
  // right in a mirrored window.
  MapWindowPoints(wnd_, nullptr, reinterpret_cast<POINT*>(&out), 2);
  return true;
}

bool TServeTree::DoDefaultAction(TServeId id) {
  if (Node(id).DefAction.empty()) return false;
  // The answer is true for a node with an action text even when no callback is set.
  if (OnDefaultAction) OnDefaultAction(id);
  return true;
}

bool TServeTree::Select(TServeId id, LONG flags) {
  TServeNode& node = Node(id);
  // Focus is independent of the selection flags below: a focusable node that is not selectable can
  // still take it.
  bool applied = (flags & SELFLAG_TAKEFOCUS) && Focus(id);
  if (node.State & STATE_SYSTEM_SELECTABLE) {
    const bool was = (node.State & STATE_SYSTEM_SELECTED) != 0;
    if (flags & SELFLAG_TAKESELECTION) {
      // Tracks whether the selection really differs afterwards. With nodes 1 and 2 selected,
      // taking the selection with 2 clears 1 and raises one event for 2; repeating it changes
      // nothing and raises none.
      bool changed = !was;
      const TServeId parent = Parent(id);
      if (parent >= 0) {
        for (TServeId s : Children(parent)) {
          if (s == id || !(Node(s).State & STATE_SYSTEM_SELECTED)) continue;
          Node(s).State &= ~STATE_SYSTEM_SELECTED;
          changed = true;
        }
      }
      node.State |= STATE_SYSTEM_SELECTED;
      // One event for the new single selection: it tells clients the others went.
      if (changed) Raise(EVENT_OBJECT_SELECTION, id);
      applied = true;
    } else if (flags & (SELFLAG_ADDSELECTION | SELFLAG_EXTENDSELECTION)) {
      node.State |= STATE_SYSTEM_SELECTED;
      if (!was) Raise(EVENT_OBJECT_SELECTIONADD, id);
      applied = true;
    }
    // Not an else branch: combined with an adding flag the node is first selected and then
    // deselected.
    if (flags & SELFLAG_REMOVESELECTION) {
      const bool selected = (node.State & STATE_SYSTEM_SELECTED) != 0;
      node.State &= ~STATE_SYSTEM_SELECTED;
      if (selected) Raise(EVENT_OBJECT_SELECTIONREMOVE, id);
      applied = true;
    }
  }
  // Applied means that a flag was accepted, not that something changed, so the callback also runs
  // when the node was already in the requested state.
  if (applied && OnSelect) OnSelect(id, flags);
  return applied;
}

TServeId TServeTree::Resolve(TServeId object, const VARIANT& child) const {
  if (child.vt != VT_I4) return -1;
  if (child.lVal == CHILDID_SELF) return object;
  if (child.lVal < 0) {
    // An event's id for a node below the root's own children.
    if (object != 0) return -1;
    // Widened before negation, because the smallest LONG has no positive counterpart in 32 bits.
    // The child id -7 stands for node 7.
    const long long index = -static_cast<long long>(child.lVal);
    return index < static_cast<long long>(entries_.size()) ? static_cast<TServeId>(index) : -1;
  }
  const std::vector<TServeId>& children = Children(object);
  // Positive ids count from 1, so an id equal to the size is still the last child.
  if (static_cast<std::size_t>(child.lVal) > children.size()) return -1;
  return children[static_cast<std::size_t>(child.lVal) - 1];
}

LONG TServeTree::EventChildId(TServeId id) const {
  // Clients open an event's child id on the window's client object, which is the root, so ids have
  // to make sense there. The root's own children use their ordinary child ids; a deeper node 7 is
  // sent as -7, which Resolve turns back.
  if (id == 0) return CHILDID_SELF;
  if (Parent(id) == 0) return ChildId(id);
  return -static_cast<LONG>(id);
}

void TServeTree::Raise(DWORD event, TServeId id) {
  // Without a window nobody can be notified; the change itself has already been made by the
  // caller.
  if (!wnd_) return;
  NotifyWinEvent(event, wnd_, OBJID_CLIENT, EventChildId(id));
}

void TServeTree::SetName(TServeId id, std::wstring name) {
  TServeNode& node = Node(id);
  // A node whose name was failing is announced even if the text is the same, since clients can now
  // read it.
  if (node.Name == name && node.NameResult == S_OK) return;
  node.Name = std::move(name);
  node.NameResult = S_OK;
  Raise(EVENT_OBJECT_NAMECHANGE, id);
}

void TServeTree::SetState(TServeId id, LONG state) {
  TServeNode& node = Node(id);
  // Takes the complete new mask, and a change raises only a state change event even if the focused
  // or selected bit differs; Focus and Select raise the specific ones.
  if (node.State == state) return;
  node.State = state;
  Raise(EVENT_OBJECT_STATECHANGE, id);
}

void TServeTree::SetDefAction(TServeId id, std::wstring action) {
  TServeNode& node = Node(id);
  if (node.DefAction == action) return;
  node.DefAction = std::move(action);
  Raise(EVENT_OBJECT_DEFACTIONCHANGE, id);
}

void TServeTree::SetValue(TServeId id, std::wstring value) {
  TServeNode& node = Node(id);
  // Serves both the program and put_accValue; an equal value raises no event.
  if (node.Value == value) return;
  node.Value = std::move(value);
  Raise(EVENT_OBJECT_VALUECHANGE, id);
}

bool TServeTree::Focus(TServeId id) {
  TServeNode& node = Node(id);
  if (!(node.State & STATE_SYSTEM_FOCUSABLE)) return false;
  const TServeId before = Focused();
  // Already focused counts as success, without a second event.
  if (before == id) return true;
  // The bit is cleared in the whole tree, not just among siblings, so at most one node has it
  // afterwards.
  for (Entry& e : entries_) e.Data.State &= ~STATE_SYSTEM_FOCUSED;
  node.State |= STATE_SYSTEM_FOCUSED;
  Raise(EVENT_OBJECT_FOCUS, id);
  return true;
}

TServeId TServeTree::Focused() const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Data.State & STATE_SYSTEM_FOCUSED) return static_cast<TServeId>(i);
  return -1;
}

ComPtr<IAccessible> TServeTree::ObjectFor(TServeId id) {
  Entry& entry = entries_[static_cast<std::size_t>(id)];
  // Simple elements have no object, so callers that may meet one test Simple before using the
  // result.
  if (entry.Data.Simple) return nullptr;
  ComPtr<IAccessible> object;
  if (entry.Live) {
    object = entry.Live;  // a new reference to the one alive
  } else {
    // AdoptRef takes over the count of 1 that the new object starts with. Its constructor has
    // entered it as Live, so the next call finds it.
    object = AdoptRef<IAccessible>(new TServeAcc(shared_from_this(), id));
  }
  return object;
}
