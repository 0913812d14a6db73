// A scriptable fake IAccessible for tests: every answer can be set per child id, every
// call is recorded, and references are counted so a test can see that none leaked.
#pragma once

#include "oleacc.hpp"
#include "utf.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class FakeAcc;

// The calls of all fakes, in order: "name:Root:0", "count:Panel", "children:Root", ...
struct CallLog {
  std::vector<std::string> Calls;
  void Add(const std::string& s) { Calls.push_back(s); }
  std::size_t CountOf(const std::string& prefix) const;
};

// One entry of the object's children as AccessibleChildren hands it out.
struct FakeEntry {
  static FakeEntry Object(FakeAcc* child);  // VT_DISPATCH
  static FakeEntry Element(LONG id);        // VT_I4
  static FakeEntry OfType(VARTYPE vt);      // anything else, for the odd cases
  VARTYPE Vt = VT_EMPTY;
  LONG Id = 0;
  FakeAcc* Child = nullptr;  // the fake holds a reference while it is listed
};

struct FakeText {
  HRESULT Hr = S_OK;
  std::optional<std::wstring> Text;  // nullopt: a null BSTR
};

struct FakeRect {
  HRESULT Hr = S_OK;
  LONG Left = 0, Top = 0, Width = 0, Height = 0;
};

// A VARIANT answer for role or state.
struct FakeValue {
  HRESULT Hr = S_OK;
  VARTYPE Vt = VT_I4;
  LONG I4 = 0;
  std::wstring Str;  // for VT_BSTR
  // When set, writes the whole answer in place of Vt/I4/Str: payloads those cannot carry
  // (by-reference, VT_R8, ...). The VARIANT comes set up by VariantInit.
  std::function<void(VARIANT&)> Fill;
};

// What get_accChild answers for one id; Object is handed out with a new reference. The
// fake does not own Object (nor HitAnswer.Object): the test keeps them alive.
struct FakeChildAnswer {
  HRESULT Hr = S_FALSE;
  FakeAcc* Object = nullptr;
};

class FakeAcc : public IAccessible, public IEnumVARIANT {
public:
  // Starts with one reference, owned by the returned pointer.
  static ComPtr<FakeAcc> Make(std::wstring label, CallLog* log = nullptr);

  // ---- the script ----
  std::wstring Label;  // names the fake in the call log
  CallLog* Log = nullptr;
  std::map<LONG, FakeText> Name;           // default for an id not listed: S_OK, the label
  std::map<LONG, FakeRect> Location;       // default: E_FAIL (no rectangle)
  std::map<LONG, FakeValue> Role;          // default: E_FAIL
  std::map<LONG, FakeValue> State;         // default: E_FAIL
  std::map<LONG, FakeText> DefaultAction;  // default: E_FAIL
  std::map<LONG, FakeText> Value;          // default: E_NOTIMPL; put_accValue sets it
  std::map<LONG, FakeText> Description;    // default: E_NOTIMPL
  std::map<LONG, FakeText> Help;           // default: E_NOTIMPL
  std::map<LONG, FakeText> Shortcut;       // default: E_NOTIMPL
  std::optional<FakeValue> Focus;          // default: S_FALSE, VT_EMPTY
  std::optional<FakeValue> Selection;      // default: S_FALSE, VT_EMPTY
  HRESULT PutValueHr = S_OK;               // what put_accValue answers
  std::map<LONG, FakeChildAnswer> ChildById;
  std::optional<HRESULT> CountHr;    // default S_OK
  std::optional<LONG> CountValue;    // default: the number of entries
  HRESULT NextHr = S_OK;             // what IEnumVARIANT::Next returns (S_FALSE: fewer)
  std::optional<ULONG> NextFetched;  // default: all entries asked for
  bool RefuseAccessible = false;     // QueryInterface(__uuidof(IAccessible)) fails
  bool NoEnum = false;               // no IEnumVARIANT, so the platform asks get_accChild
  std::function<void(const char* method)> BeforeCall;  // may throw, to inject failures
  // Sees each logged call with its child id (null for calls without one) before the answer
  // is made, so a generator can count what it answers or script a fake on first use.
  std::function<void(const char* method, const VARIANT* child)> OnCall;

  void Add(FakeAcc* child);                     // a VT_DISPATCH entry
  void AddElement(LONG id, std::wstring name);  // a VT_I4 simple element with a name
  void AddEntry(FakeEntry e);
  void ClearEntries();  // drops the references the entries hold (to break a test's cycle)
  const std::vector<FakeEntry>& Entries() const { return entries_; }
  // Drops the references this fake holds to others (entries, get_accChild and hit-test
  // answers), so trees whose fakes list their own ancestors can still be freed.
  void Unlink();
  ULONG Refs() const { return refs_; }

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // ---- IDispatch ----
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override;
  // ---- IAccessible ----
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override;
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override;
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override;
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override;
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override;
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accLocation(LONG* l, LONG* t, LONG* w, LONG* h, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accNavigate(LONG dir, VARIANT start, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override;
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override;
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override;
  // ---- IEnumVARIANT ----
  HRESULT STDMETHODCALLTYPE Next(ULONG n, VARIANT* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override;

  // What the fake did on each call: "accSelect(2,0)", "accDoDefaultAction(3)".
  std::vector<std::string> Actions;

  // A hit test answer: the object or element under any point.
  struct Hit {
    HRESULT Hr = S_OK;
    FakeAcc* Object = nullptr;  // VT_DISPATCH when set
    LONG Id = CHILDID_SELF;     // else VT_I4
  } HitAnswer;

private:
  explicit FakeAcc(std::wstring label, CallLog* log);
  virtual ~FakeAcc();
  void Record(const char* method, const VARIANT* child = nullptr);

  ULONG refs_ = 1;
  std::vector<FakeEntry> entries_;
  std::size_t cursor_ = 0;
};

// Every fake created since the last Reset, for checking that references come back.
struct FakeCensus {
  static std::vector<FakeAcc*>& All();
  // The reference counts now, to compare with later.
  static std::map<FakeAcc*, ULONG> Snapshot();
  // Fakes whose count differs from the snapshot: "Label: 3 -> 4".
  static std::vector<std::string> Changed(const std::map<FakeAcc*, ULONG>& before);
  static long Alive();
};
