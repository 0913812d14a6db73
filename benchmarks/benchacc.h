// Lightweight accessible objects for the benchmarks: a tree of thousands of them must cost
// next to nothing to answer, so what is measured is the caller. No logging, no scripting:
// each object answers from its own fields, its children through IEnumVARIANT.
#pragma once

#include "oleacc.hpp"

#include <string>
#include <vector>

class TBenchAcc final : public IAccessible, public IEnumVARIANT {
public:
  static ComPtr<TBenchAcc> Make(std::wstring name);

  // A child object, listed as VT_DISPATCH or (byId) as a VT_I4 id that get_accChild resolves.
  void AddObject(ComPtr<TBenchAcc> child, bool byId = false);
  // A simple element, answered by this object with its 1-based child id.
  void AddElement(std::wstring name, RECT rect);
  std::size_t ChildCount() const { return children_.size(); }

  RECT Rect = {0, 0, 10, 10};
  LONG Role = ROLE_SYSTEM_GROUPING;
  LONG State = 0;
  std::wstring DefAction = L"Нажать";

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  // ---- IDispatch ----
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  // ---- IAccessible ----
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override;
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override;
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override;
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR* out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override { return None(out); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG*) override {
    return None(file);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override {
    return None(out);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override;
  HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* l, LONG* t, LONG* w, LONG* h, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accNavigate(LONG, VARIANT, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }
  // ---- IEnumVARIANT ----
  HRESULT STDMETHODCALLTYPE Next(ULONG n, VARIANT* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override;
  HRESULT STDMETHODCALLTYPE Reset() override {
    cursor_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override;

private:
  explicit TBenchAcc(std::wstring name) : name_(std::move(name)) {}
  ~TBenchAcc() = default;
  static HRESULT None(BSTR* out);
  // The child an id names, or null for CHILDID_SELF or an id out of range (self says which).
  struct Child;
  const Child* Find(const VARIANT& child, bool& self) const;

  struct Child {
    ComPtr<TBenchAcc> Object;  // null for a simple element
    bool ById = false;
    std::wstring Name;
    RECT Rect = {};
  };
  ULONG refs_ = 1;
  std::wstring name_;
  std::vector<Child> children_;
  std::size_t cursor_ = 0;
};

struct TBenchShape {
  int Nodes = 0;    // objects and simple elements, the client object not counted
  int Objects = 0;  // of them, objects
  int Depth = 0;    // deepest level (the client's children are level 1)
};

// A client object with about `nodes` nodes below it: objects of fan-out 1 to 5 and up to 8
// simple elements each, now and then a list of 200 elements, some objects listed by id,
// filled level by level and never deeper than maxDepth. The same seed gives the same tree.
ComPtr<TBenchAcc> MakeBenchTree(int nodes, TBenchShape& shape, int maxDepth = 12);
// A client object with one list object holding `elements` simple elements.
ComPtr<TBenchAcc> MakeFlatTree(int elements, TBenchShape& shape);

// A window of class "DirectUIHWND" in this process serving root as its client object.
class TServerWindow {
public:
  TServerWindow(IAccessible* root, RECT rect, bool visible);
  ~TServerWindow();
  TServerWindow(const TServerWindow&) = delete;
  TServerWindow& operator=(const TServerWindow&) = delete;
  HWND Hwnd() const { return hwnd_; }
  void SetRoot(IAccessible* root) { root_ = root; }

private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
  ComPtr<IAccessible> root_;
};
