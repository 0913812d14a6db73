/*
 * Implements an accessible object in memory whose answers a test scripts: the name, role, state
 * and similar getters record the call, look up the answer set for the child id and return it or a
 * default. The object is also its own enumerator, so Next, Skip and Reset move one shared cursor_
 * over entries_. Stored entries own a reference on their child, taken in AddEntry and given back
 * by ClearEntries, Unlink or the destructor. Constructor and destructor keep a list of live fakes,
 * from which reference counts can be compared before and after a run.
 */
#include "fakeacc.h"

#include <algorithm>

// A prefix match on the "method:label:id" lines that Record writes: "name:" counts every name
// call, while "name:a:1" also counts "name:a:10".
std::size_t CallLog::CountOf(const std::string& prefix) const {
  return static_cast<std::size_t>(std::count_if(
      Calls.begin(), Calls.end(),
      [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

// Takes no reference here; AddEntry takes it when the entry is stored.
FakeEntry FakeEntry::Object(FakeAcc* child) {
  FakeEntry e;
  e.Vt = VT_DISPATCH;
  e.Child = child;
  return e;
}
FakeEntry FakeEntry::Element(LONG id) {
  FakeEntry e;
  e.Vt = VT_I4;
  e.Id = id;
  return e;
}
FakeEntry FakeEntry::OfType(VARTYPE vt) {
  FakeEntry e;
  e.Vt = vt;
  return e;
}

// Built on first use, so a fake made during static initialisation finds it ready. It holds plain
// pointers, so being listed never alters the counts being compared.
std::vector<FakeAcc*>& FakeCensus::All() {
  static std::vector<FakeAcc*> all;
  return all;
}
std::map<FakeAcc*, ULONG> FakeCensus::Snapshot() {
  std::map<FakeAcc*, ULONG> m;
  for (FakeAcc* f : All()) m[f] = f->Refs();
  return m;
}
// Goes through the fakes alive now, so one freed since the snapshot yields no line, and one
// unknown to the snapshot is skipped. The pointers in before serve only as keys and are not
// dereferenced, since they may dangle. A count that went from 1 to 2 reads "label: 1 -> 2".
std::vector<std::string> FakeCensus::Changed(const std::map<FakeAcc*, ULONG>& before) {
  std::vector<std::string> out;
  for (FakeAcc* f : All()) {
    auto it = before.find(f);
    if (it == before.end()) continue;
    if (it->second != f->Refs())
      out.push_back(Utf8(f->Label) + ": " + std::to_string(it->second) + " -> " +
                    std::to_string(f->Refs()));
  }
  return out;
}
long FakeCensus::Alive() { return static_cast<long>(All().size()); }

ComPtr<FakeAcc> FakeAcc::Make(std::wstring label, CallLog* log) {
  return AdoptRef(new FakeAcc(std::move(label), log));
}

FakeAcc::FakeAcc(std::wstring label, CallLog* log) : Label(std::move(label)), Log(log) {
  FakeCensus::All().push_back(this);
}

FakeAcc::~FakeAcc() {
  for (FakeEntry& e : entries_)
    if (e.Child) e.Child->Release();
  auto& all = FakeCensus::All();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// Breaks reference cycles between fakes. Everything owned moves into locals first: if a child's
// entries lead back here, releasing that child can run its destructor, which releases this object
// and may delete it, so the release loops must not touch a member.
void FakeAcc::Unlink() {
  std::vector<FakeEntry> entries;
  entries.swap(entries_);
  cursor_ = 0;
  std::map<LONG, FakeChildAnswer> byId;
  byId.swap(ChildById);
  FakeAcc* hit = HitAnswer.Object;
  HitAnswer.Object = nullptr;
  // Released last: a release may free a fake that points back at this one.
  for (FakeEntry& e : entries)
    if (e.Child) e.Child->Release();
  for (auto& kv : byId)
    if (kv.second.Object) kv.second.Object->Release();
  if (hit) hit->Release();
}

void FakeAcc::Add(FakeAcc* child) { AddEntry(FakeEntry::Object(child)); }

void FakeAcc::AddElement(LONG id, std::wstring name) {
  AddEntry(FakeEntry::Element(id));
  Name[id] = FakeText{S_OK, std::move(name)};
}

// A null child is accepted and stored; Next then delivers a VT_DISPATCH entry with a null pointer.
void FakeAcc::AddEntry(FakeEntry e) {
  if (e.Child) e.Child->AddRef();
  entries_.push_back(e);
}

// cursor_ keeps its position, which may now lie past the end; Next checks the bound and delivers
// nothing there.
void FakeAcc::ClearEntries() {
  std::vector<FakeEntry> entries;
  entries.swap(entries_);
  for (FakeEntry& e : entries)
    if (e.Child) e.Child->Release();
}

// The hooks run even without a log, and before the calling method works out its answer, so a hook
// can still change what this very call returns. A name request for child 0 of "Button" is logged
// as "name:Button:0"; a child that is not VT_I4 is logged as "?".
void FakeAcc::Record(const char* method, const VARIANT* child) {
  if (BeforeCall) BeforeCall(method);
  if (OnCall) OnCall(method, child);
  if (!Log) return;
  std::string s(method);
  s += ':';
  s += Utf8(Label);
  if (child) {
    s += ':';
    s += child->vt == VT_I4 ? std::to_string(child->lVal) : std::string("?");
  }
  Log->Add(s);
}

namespace {

// A child of another type becomes -1, which finds no answer unless a test has set one under that
// key.
LONG IdOf(const VARIANT& child) { return child.vt == VT_I4 ? child.lVal : -1; }

// Text and result code are independent: a scripted failure can still hand out a string, and an
// entry without text gives a null BSTR with its own code. The fallback serves only ids missing
// from the map.
HRESULT AnswerText(const std::map<LONG, FakeText>& m, LONG id, BSTR* out,
                   const std::optional<std::wstring>& fallback, HRESULT fallbackHr) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto it = m.find(id);
  const FakeText t = it != m.end() ? it->second : FakeText{fallbackHr, fallback};
  // Allocated by length, so embedded nulls survive and an empty text gives an empty BSTR, not a
  // null one.
  if (t.Text) *out = SysAllocStringLen(t.Text->data(), static_cast<UINT>(t.Text->size()));
  return t.Hr;
}

HRESULT AnswerValue(const std::map<LONG, FakeValue>& m, LONG id, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  auto it = m.find(id);
  if (it == m.end()) return E_FAIL;
  const FakeValue& v = it->second;
  // Fill builds the whole VARIANT itself, type included, so Vt, I4 and Str are ignored.
  if (v.Fill) {
    v.Fill(*out);
    return v.Hr;
  }
  out->vt = v.Vt;
  if (v.Vt == VT_I4) out->lVal = v.I4;
  if (v.Vt == VT_BSTR)
    out->bstrVal = SysAllocStringLen(v.Str.data(), static_cast<UINT>(v.Str.size()));
  return v.Hr;
}

}  // namespace

HRESULT FakeAcc::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The class reaches IUnknown through two interfaces; COM identity needs the same pointer each
  // time, so the IAccessible side is always used.
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *out = static_cast<IAccessible*>(this);
  } else if (riid == __uuidof(IAccessible)) {
    // Only this interface is refused: the object still answers as IDispatch, like a child that is
    // not accessible.
    if (RefuseAccessible) return E_NOINTERFACE;
    *out = static_cast<IAccessible*>(this);
  } else if (riid == IID_IEnumVARIANT && !NoEnum) {
    *out = static_cast<IEnumVARIANT*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG FakeAcc::AddRef() { return ++refs_; }

ULONG FakeAcc::Release() {
  // The count is copied because refs_ is gone once the object deletes itself.
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT FakeAcc::GetTypeInfoCount(UINT* n) {
  if (n) *n = 0;
  return S_OK;
}
HRESULT FakeAcc::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT FakeAcc::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT FakeAcc::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

HRESULT FakeAcc::get_accParent(IDispatch** out) {
  if (out) *out = nullptr;
  return S_FALSE;
}

// CountValue can make the count disagree with the real entries, and CountHr can fail the call
// while the count is still written.
HRESULT FakeAcc::get_accChildCount(LONG* out) {
  Record("count");
  if (!out) return E_POINTER;
  *out = CountValue ? *CountValue : static_cast<LONG>(entries_.size());
  return CountHr ? *CountHr : S_OK;
}

HRESULT FakeAcc::get_accChild(VARIANT child, IDispatch** out) {
  Record("child", &child);
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only ChildById is consulted, so an object added as an entry is not found here unless it was
  // also set by id.
  auto it = ChildById.find(IdOf(child));
  if (it == ChildById.end()) return S_FALSE;
  if (it->second.Object) {
    it->second.Object->AddRef();
    *out = static_cast<IAccessible*>(it->second.Object);
  }
  return it->second.Hr;
}

// An id without a scripted name answers with the object's own label and S_OK, elements included.
HRESULT FakeAcc::get_accName(VARIANT child, BSTR* out) {
  Record("name", &child);
  return AnswerText(Name, IdOf(child), out, Label, S_OK);
}

HRESULT FakeAcc::get_accValue(VARIANT child, BSTR* out) {
  Record("value", &child);
  return AnswerText(Value, IdOf(child), out, std::nullopt, E_NOTIMPL);
}
HRESULT FakeAcc::get_accDescription(VARIANT child, BSTR* out) {
  Record("description", &child);
  return AnswerText(Description, IdOf(child), out, std::nullopt, E_NOTIMPL);
}

HRESULT FakeAcc::get_accRole(VARIANT child, VARIANT* out) {
  Record("role", &child);
  return AnswerValue(Role, IdOf(child), out);
}

HRESULT FakeAcc::get_accState(VARIANT child, VARIANT* out) {
  Record("state", &child);
  return AnswerValue(State, IdOf(child), out);
}

HRESULT FakeAcc::get_accHelp(VARIANT child, BSTR* out) {
  Record("help", &child);
  return AnswerText(Help, IdOf(child), out, std::nullopt, E_NOTIMPL);
}
HRESULT FakeAcc::get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) {
  if (file) *file = nullptr;
  if (topic) *topic = 0;
  return E_NOTIMPL;
}
HRESULT FakeAcc::get_accKeyboardShortcut(VARIANT child, BSTR* out) {
  Record("shortcut", &child);
  return AnswerText(Shortcut, IdOf(child), out, std::nullopt, E_NOTIMPL);
}
HRESULT FakeAcc::get_accFocus(VARIANT* out) {
  Record("focus");
  if (!out) return E_POINTER;
  if (!Focus) {
    VariantInit(out);
    return S_FALSE;
  }
  // Wrapped as a map with the single id 0 to reuse AnswerValue, Fill and result code included.
  return AnswerValue({{0, *Focus}}, 0, out);
}
HRESULT FakeAcc::get_accSelection(VARIANT* out) {
  Record("selection");
  if (!out) return E_POINTER;
  if (!Selection) {
    VariantInit(out);
    return S_FALSE;
  }
  return AnswerValue({{0, *Selection}}, 0, out);
}

HRESULT FakeAcc::get_accDefaultAction(VARIANT child, BSTR* out) {
  Record("action", &child);
  return AnswerText(DefaultAction, IdOf(child), out, std::nullopt, E_FAIL);
}

HRESULT FakeAcc::accSelect(LONG flags, VARIANT child) {
  Record("select", &child);
  Actions.push_back("accSelect(" + std::to_string(flags) + "," + std::to_string(IdOf(child)) + ")");
  return S_OK;
}

// The outputs are zeroed before the lookup, so an unknown id fails with an empty rectangle, while
// a scripted failure still delivers its numbers.
HRESULT FakeAcc::accLocation(LONG* l, LONG* t, LONG* w, LONG* h, VARIANT child) {
  Record("location", &child);
  if (!l || !t || !w || !h) return E_POINTER;
  *l = *t = *w = *h = 0;
  auto it = Location.find(IdOf(child));
  if (it == Location.end()) return E_FAIL;
  *l = it->second.Left;
  *t = it->second.Top;
  *w = it->second.Width;
  *h = it->second.Height;
  return it->second.Hr;
}

HRESULT FakeAcc::accNavigate(LONG, VARIANT, VARIANT* out) {
  if (out) VariantInit(out);
  return E_NOTIMPL;
}

HRESULT FakeAcc::accHitTest(LONG, LONG, VARIANT* out) {
  Record("hittest");
  if (!out) return E_POINTER;
  VariantInit(out);
  if (HitAnswer.Object) {
    out->vt = VT_DISPATCH;
    HitAnswer.Object->AddRef();
    out->pdispVal = static_cast<IAccessible*>(HitAnswer.Object);
  } else {
    out->vt = VT_I4;
    out->lVal = HitAnswer.Id;
  }
  return HitAnswer.Hr;
}

HRESULT FakeAcc::accDoDefaultAction(VARIANT child) {
  Record("doaction", &child);
  Actions.push_back("accDoDefaultAction(" + std::to_string(IdOf(child)) + ")");
  return S_OK;
}

HRESULT FakeAcc::put_accName(VARIANT, BSTR) { return E_NOTIMPL; }
// The attempt is noted in Actions even when PutValueHr refuses it. Only on S_OK is the text
// stored, so a later get_accValue returns it; a null BSTR is stored as empty text.
HRESULT FakeAcc::put_accValue(VARIANT child, BSTR value) {
  Record("putvalue", &child);
  Actions.push_back("put_accValue(" + std::to_string(IdOf(child)) + ")");
  if (PutValueHr == S_OK)
    Value[IdOf(child)] = {S_OK, std::wstring(value ? value : L"", value ? SysStringLen(value) : 0)};
  return PutValueHr;
}

// Delivers up to n entries from cursor_ on; NextFetched can lower that number but not raise it.
// With three entries, n = 5 and NextFetched = 2, two are delivered, the result is S_FALSE and the
// third waits for the next call.
HRESULT FakeAcc::Next(ULONG n, VARIANT* out, ULONG* fetched) {
  Record("children");
  if (!out) return E_POINTER;
  ULONG limit = NextFetched ? *NextFetched : n;
  ULONG done = 0;
  while (done < n && done < limit && cursor_ < entries_.size()) {
    const FakeEntry& e = entries_[cursor_++];
    VARIANT& v = out[done++];
    VariantInit(&v);
    v.vt = e.Vt;
    if (e.Vt == VT_DISPATCH) {
      v.pdispVal = e.Child ? static_cast<IAccessible*>(e.Child) : nullptr;
      // The caller owns this reference and gives it back through VariantClear.
      if (e.Child) e.Child->AddRef();
    } else if (e.Vt == VT_I4) {
      v.lVal = e.Id;
    } else if (e.Vt == VT_BSTR) {
      v.bstrVal = SysAllocString(L"entry");
    } else if (e.Vt == (VT_I4 | VT_BYREF)) {
      static LONG referenced = 1;  // by-reference entries are not owned by the VARIANT
      v.plVal = &referenced;
    }  // other types keep a zero payload, which VariantClear leaves alone
  }
  if (fetched) *fetched = done;
  // A forced result replaces only the return code: the entries are already filled in and counted,
  // and cursor_ has moved.
  if (NextHr != S_OK) return NextHr;
  return done == n ? S_OK : S_FALSE;
}

HRESULT FakeAcc::Skip(ULONG n) {
  // Clamped to the end, so skipping too far leaves nothing for Next until Reset.
  cursor_ = std::min<std::size_t>(entries_.size(), cursor_ + n);
  return cursor_ < entries_.size() ? S_OK : S_FALSE;
}

HRESULT FakeAcc::Reset() {
  cursor_ = 0;
  return S_OK;
}

HRESULT FakeAcc::Clone(IEnumVARIANT** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
