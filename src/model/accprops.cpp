#include "accprops.h"

#include "answercheck.h"
#include "callboard.h"
#include "scopeend.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

TPropValue Failed(HRESULT hr) {
  TPropValue v;
  v.Outcome = TPropOutcome::Failure;
  // The code is either the object's own or one chosen here, such as DISP_E_TYPEMISMATCH for an
  // answer of an unusable type.
  v.Hr = hr;
  return v;
}

TPropValue Answered(std::wstring text) {
  TPropValue v;
  // The outcome has to be settled before the next line moves the text away. Hr is left for the
  // caller to set.
  v.Outcome = text.empty() ? TPropOutcome::None : TPropOutcome::Answer;
  v.Text = std::move(text);
  return v;
}

// The texts: S_OK with a text is an answer, S_OK empty or S_FALSE none.
template <class Ask>
TPropValue ReadText(const wchar_t* member, Ask ask) {
  Bstr text;
  HRESULT hr;
  {
    // The inner block ends the TTargetCall as soon as the object has answered, before the answer
    // is processed.
    TTargetCall call(member);
    hr = ask(text.Out());
  }
  // Any other code is a failure here, even one that the SUCCEEDED macro would accept.
  if (hr != S_OK && hr != S_FALSE) return Failed(hr);
  // With S_FALSE the text is ignored, even if the object has filled it in.
  TPropValue v = Answered(hr == S_OK ? text.Str() : std::wstring());
  v.Hr = hr;
  return v;
}

// Role and state: a number's text through numberText, any other type its string form.
template <class Ask, class NumberText>
TPropValue ReadNumber(const wchar_t* member, Ask ask, NumberText numberText) {
  Variant answer;
  HRESULT hr;
  {
    TTargetCall call(member);
    hr = ask(answer.Out());
  }
  if (hr != S_OK && hr != S_FALSE) return Failed(hr);
  TPropValue v;
  v.Hr = hr;
  // Either case is no answer: the record goes back with its code but without a number or a text.
  if (hr == S_FALSE || answer.Type() == VT_EMPTY) return v;
  if (answer.Type() == VT_I4) {
    v.HasNumber = true;
    v.Number = answer.Get().lVal;
    v.Text = numberText(v.Number);
    v.Outcome = TPropOutcome::Answer;  // a number is an answer even where its text is empty
    return v;
  }
  std::wstring text;
  // A type without a text form is the object's fault, kept as such.
  if (!VariantText(answer.Get(), text)) return Failed(DISP_E_TYPEMISMATCH);
  // Answered builds a new record, so the code has to be carried across the assignment.
  const HRESULT kept = v.Hr;
  v = Answered(std::move(text));
  v.Hr = kept;
  return v;
}

// The lambdas in these readers capture child and acc by reference, which holds because the
// template calls them before it returns.
TPropValue ReadName(IAccessible* acc, LONG id) {
  const Variant child(id);
  return ReadText(L"get_accName", [&](BSTR* out) { return acc->get_accName(child.Get(), out); });
}
TPropValue ReadValue(IAccessible* acc, LONG id) {
  const Variant child(id);
  return ReadText(L"get_accValue", [&](BSTR* out) { return acc->get_accValue(child.Get(), out); });
}
TPropValue ReadDescription(IAccessible* acc, LONG id) {
  const Variant child(id);
  return ReadText(L"get_accDescription",
                  [&](BSTR* out) { return acc->get_accDescription(child.Get(), out); });
}
TPropValue ReadHelp(IAccessible* acc, LONG id) {
  const Variant child(id);
  return ReadText(L"get_accHelp", [&](BSTR* out) { return acc->get_accHelp(child.Get(), out); });
}
TPropValue ReadShortcut(IAccessible* acc, LONG id) {
  const Variant child(id);
  return ReadText(L"get_accKeyboardShortcut",
                  [&](BSTR* out) { return acc->get_accKeyboardShortcut(child.Get(), out); });
}
TPropValue ReadDefAction(IAccessible* acc, LONG id) {
  const Variant child(id);
  return ReadText(L"get_accDefaultAction",
                  [&](BSTR* out) { return acc->get_accDefaultAction(child.Get(), out); });
}

// The number is the same on every system, while GetRoleTextW gives its text in the system's
// language; both are kept, one to compare and one to show.
TPropValue ReadRole(IAccessible* acc, LONG id) {
  const Variant child(id);
  return ReadNumber(
      L"get_accRole", [&](VARIANT* out) { return acc->get_accRole(child.Get(), out); },
      [](LONG role) { return FetchPlatformText(GetRoleTextW, static_cast<DWORD>(role)); });
}
TPropValue ReadState(IAccessible* acc, LONG id) {
  const Variant child(id);
  return ReadNumber(
      L"get_accState", [&](VARIANT* out) { return acc->get_accState(child.Get(), out); },
      [](LONG state) { return StateText(state); });
}

TPropValue ReadLocation(IAccessible* acc, LONG id) {
  const Variant child(id);
  TAccLocation r;
  HRESULT hr;
  {
    TTargetCall call(L"accLocation");
    hr = acc->accLocation(&r.Left, &r.Top, &r.Width, &r.Height, child.Get());
  }
  if (hr != S_OK && hr != S_FALSE) return Failed(hr);
  TPropValue v;
  v.Hr = hr;
  if (hr == S_OK) {
    v.Outcome = TPropOutcome::Answer;
    // The rectangle is taken over only on S_OK, so values written by a call that ended in S_FALSE
    // are not shown as a place.
    v.Location = r;
    v.Text = LocationText(r);
  }
  return v;
}

TPropValue ReadChildCount(IAccessible* acc, LONG id) {
  TPropValue v;
  if (id != CHILDID_SELF) {
    // A simple element has no children by definition; its parent's count is not its own.
    v.Outcome = TPropOutcome::Answer;
    v.HasNumber = true;
    v.Text = L"0";
    return v;
  }
  LONG count = 0;
  const HRESULT hr = AccChildCount(acc, count);
  // Stricter than the readers above: S_FALSE is a failure here too.
  if (hr != S_OK) return Failed(hr);
  v.Outcome = TPropOutcome::Answer;
  v.HasNumber = true;
  v.Number = count;
  v.Text = std::to_wstring(count);
  return v;
}

// The id is the caller's own, so the object is not asked and the reader cannot fail.
TPropValue ReadChildId(IAccessible*, LONG id) {
  TPropValue v;
  v.Outcome = TPropOutcome::Answer;
  v.HasNumber = true;
  v.Number = id;
  v.Text = std::to_wstring(id);
  return v;
}

// One focused or selected entry: a child id, or an object (named as the walk names nodes).
// False for a type that names neither.
bool AddTarget(const VARIANT& entry, std::vector<TPropTarget>& targets) {
  TPropTarget t;
  if (entry.vt == VT_I4) {
    t.ChildId = entry.lVal;
  } else if (entry.vt == VT_DISPATCH && entry.pdispVal) {
    IAccessible* raw = nullptr;
    HRESULT hr;
    {
      TTargetCall call(L"QueryInterface");
      hr = entry.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&raw));
    }
    // An object that yields no IAccessible is refused like an unusable type, and targets stays as
    // it was.
    if (FAILED(hr) || !raw) return false;
    t.Object = AdoptRef(raw);
    t.ObjectName = AccNodeName(t.Object.Get(), CHILDID_SELF);
  } else {
    return false;
  }
  targets.push_back(std::move(t));
  return true;
}

// Past this many selected children the list is a server's nonsense, not a selection.
constexpr ULONG kMaxTargets = 4096;

// Several selected children come as an enumerator of child ids and objects.
HRESULT EnumTargets(IUnknown* unknown, std::vector<TPropTarget>& targets) {
  TTargetRef<IEnumVARIANT> items;
  HRESULT hr;
  {
    TTargetCall call(L"QueryInterface");
    hr = unknown->QueryInterface(__uuidof(IEnumVARIANT),
                                 reinterpret_cast<void**>(items.ReleaseAndGetAddressOf()));
  }
  if (FAILED(hr) || !items) return FAILED(hr) ? hr : E_NOINTERFACE;
  {
    TTargetCall call(L"IEnumVARIANT::Reset");
    items->Reset();
  }
  while (targets.size() < kMaxTargets) {
    Variant entry;
    ULONG fetched = 0;
    {
      TTargetCall call(L"IEnumVARIANT::Next");
      hr = items->Next(1, entry.Out(), &fetched);
    }
    if (hr != S_OK || fetched != 1) break;
    AddTarget(entry.Get(), targets);  // a type that names nothing is left out
    TTargetCall call(L"Release");
    entry.Clear();
  }
  return FAILED(hr) ? hr : S_OK;
}

template <class Ask>
TPropValue ReadTargets(const wchar_t* member, Ask ask) {
  Variant answer;
  // An object in the answer is let go of as a call into its program, on every way out.
  const AtScopeEnd release([&answer] {
    TTargetCall call(L"Release");
    answer.Clear();
  });
  HRESULT hr;
  {
    TTargetCall call(member);
    hr = ask(answer.Out());
  }
  if (hr != S_OK && hr != S_FALSE) return Failed(hr);
  TPropValue v;
  v.Hr = hr;
  if (hr == S_OK) {
    const VARIANT& a = answer.Get();
    // An enumerator stands for several children. A single child id or object goes to AddTarget
    // below, as does a null VT_UNKNOWN, which is refused there as a type mismatch.
    if (a.vt == VT_UNKNOWN && a.punkVal) {
      const HRESULT listed = EnumTargets(a.punkVal, v.Targets);
      if (FAILED(listed)) return Failed(listed);
    } else if (a.vt != VT_EMPTY && !AddTarget(a, v.Targets)) {
      return Failed(DISP_E_TYPEMISMATCH);
    }
  }
  // S_FALSE, VT_EMPTY and an enumerator without a usable entry all end here; none of them is a
  // failure.
  if (v.Targets.empty()) return v;
  v.Outcome = TPropOutcome::Answer;
  for (const TPropTarget& t : v.Targets) {
    if (!v.Text.empty()) v.Text += L", ";
    // Child id 3 followed by an object named OK gives "3, «OK»".
    v.Text += t.Object ? L"«" + t.ObjectName + L"»" : std::to_wstring(t.ChildId);
  }
  return v;
}

// The child id goes unused because get_accFocus takes none: the question is put to the whole
// object. The table marks this row and Selection as object only, so neither is read for a simple
// element.
TPropValue ReadFocus(IAccessible* acc, LONG) {
  return ReadTargets(L"get_accFocus", [&](VARIANT* out) { return acc->get_accFocus(out); });
}
TPropValue ReadSelection(IAccessible* acc, LONG) {
  return ReadTargets(L"get_accSelection", [&](VARIANT* out) { return acc->get_accSelection(out); });
}

}  // namespace

// clang-format off
const TPropDef kAccProps[14] = {
  // prop                  call                        label                     line objectOnly {key, source, shape, column, label, compare} reader
  {TAccProp::Name,        L"get_accName",             L"Имя",                   1,  false, {"name", TPropSource::Walk, TPropShape::Shown, TPropColumn::Always, nullptr, TPropCompare::Shown}, ReadName},
  {TAccProp::Role,        L"get_accRole",             L"Роль",                  4,  false, {"role", TPropSource::Read, TPropShape::Role, TPropColumn::Always, nullptr, TPropCompare::Number}, ReadRole},
  {TAccProp::State,       L"get_accState",            L"Состояние",             5,  false, {"state", TPropSource::Read, TPropShape::State, TPropColumn::Always, nullptr, TPropCompare::Number}, ReadState},
  {TAccProp::Flags,       nullptr,                    nullptr,                  0,  false, {"flags", TPropSource::State, TPropShape::Flags, TPropColumn::None, nullptr, TPropCompare::Ignored}, nullptr},
  {TAccProp::DefAction,   L"get_accDefaultAction",    L"Действие по умолчанию", 8,  false, {"default_action", TPropSource::Read, TPropShape::Shown, TPropColumn::Answered, "action", TPropCompare::Shown}, ReadDefAction},
  {TAccProp::Value,       L"get_accValue",            L"Значение",              2,  false, {"value", TPropSource::Read, TPropShape::Answer, TPropColumn::Watched, "value", TPropCompare::Answer}, ReadValue},
  {TAccProp::Description, L"get_accDescription",      L"Описание",              3,  false, {"description", TPropSource::Read, TPropShape::Answer, TPropColumn::Watched, "description", TPropCompare::Answer}, ReadDescription},
  {TAccProp::Help,        L"get_accHelp",             L"Справка",               6,  false, {"help", TPropSource::Read, TPropShape::Answer, TPropColumn::None, nullptr, TPropCompare::Answer}, ReadHelp},
  {TAccProp::Shortcut,    L"get_accKeyboardShortcut", L"Клавиша доступа",       7,  false, {"shortcut", TPropSource::Read, TPropShape::Answer, TPropColumn::Answered, "shortcut", TPropCompare::Answer}, ReadShortcut},
  {TAccProp::ChildId,     nullptr,                    L"Идентификатор потомка", 11, false, {"child_id", TPropSource::Place, TPropShape::Number, TPropColumn::None, nullptr, TPropCompare::Number}, ReadChildId},
  {TAccProp::Location,    L"accLocation",             L"Расположение",          9,  false, {"rect", TPropSource::Place, TPropShape::Rect, TPropColumn::Always, nullptr, TPropCompare::Location}, ReadLocation},
  {TAccProp::ChildCount,  L"get_accChildCount",       L"Число детей",           10, false, {}, ReadChildCount},
  {TAccProp::Focus,       L"get_accFocus",            L"Фокус",                 12, true,  {}, ReadFocus},
  {TAccProp::Selection,   L"get_accSelection",        L"Выделение",             13, true,  {}, ReadSelection},
};
// clang-format on

const TPropDef& PropDef(TAccProp prop) {
  for (const TPropDef& def : kAccProps)
    if (def.Prop == prop) return def;
  return kAccProps[0];  // every enumerator has its row (the table test says so)
}

// Holds back the object-only properties, Focus and Selection, when childId names a simple element.
bool PropApplies(const TPropDef& def, LONG childId) {
  return !def.ObjectOnly || childId == CHILDID_SELF;
}

TPropValue ReadAccProp(IAccessible* acc, LONG childId, TAccProp prop) {
  const TPropDef& def = PropDef(prop);
  TPropValue v;
  if (acc && def.Read && PropApplies(def, childId)) v = def.Read(acc, childId);
  v.Prop = prop;
  return v;
}

std::vector<TPropValue> ReadWindowProps(IAccessible* acc, LONG childId) {
  std::vector<const TPropDef*> shown;
  for (const TPropDef& def : kAccProps)
    if (def.WindowLine > 0 && PropApplies(def, childId)) shown.push_back(&def);
  std::sort(shown.begin(), shown.end(),
            [](const TPropDef* a, const TPropDef* b) { return a->WindowLine < b->WindowLine; });
  std::vector<TPropValue> values;
  for (const TPropDef* def : shown) values.push_back(ReadAccProp(acc, childId, def->Prop));
  return values;
}

// Null for a code not in the list. The text is a literal that the caller must not free.
const wchar_t* HresultConstantName(HRESULT hr) {
  struct Name {
    HRESULT Code;
    const wchar_t* Text;
  };
  // The RPC_S_ constants are plain Win32 error numbers, which reach an HRESULT only in wrapped
  // form, hence HRESULT_FROM_WIN32 in their rows; the RPC_E_ ones are HRESULTs already.
  static const Name names[] = {
      {S_OK, L"S_OK"},
      {S_FALSE, L"S_FALSE"},
      {E_FAIL, L"E_FAIL"},
      {E_INVALIDARG, L"E_INVALIDARG"},
      {E_NOTIMPL, L"E_NOTIMPL"},
      {E_NOINTERFACE, L"E_NOINTERFACE"},
      {E_ACCESSDENIED, L"E_ACCESSDENIED"},
      {E_OUTOFMEMORY, L"E_OUTOFMEMORY"},
      {E_UNEXPECTED, L"E_UNEXPECTED"},
      {E_POINTER, L"E_POINTER"},
      {DISP_E_MEMBERNOTFOUND, L"DISP_E_MEMBERNOTFOUND"},
      {DISP_E_TYPEMISMATCH, L"DISP_E_TYPEMISMATCH"},
      {RPC_E_DISCONNECTED, L"RPC_E_DISCONNECTED"},
      {RPC_E_CALL_REJECTED, L"RPC_E_CALL_REJECTED"},
      {RPC_E_SERVERFAULT, L"RPC_E_SERVERFAULT"},
      {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), L"RPC_S_SERVER_UNAVAILABLE"},
      {HRESULT_FROM_WIN32(RPC_S_CALL_FAILED), L"RPC_S_CALL_FAILED"},
  };
  for (const Name& n : names)
    if (n.Code == hr) return n.Text;
  return nullptr;
}

// E_FAIL gives "0x80004005 E_FAIL"; a code without a listed name gives the hex number alone.
std::wstring HresultText(HRESULT hr) {
  wchar_t hex[16];
  std::swprintf(hex, std::size(hex), L"0x%08lX", static_cast<unsigned long>(hr));
  const wchar_t* name = HresultConstantName(hr);
  return name ? std::wstring(hex) + L" " + name : std::wstring(hex);
}

std::wstring PropText(const TPropRead& value, TPropForm form) {
  switch (value.Outcome) {
  case TPropOutcome::Answer: return value.Text;
  case TPropOutcome::None: return form == TPropForm::Window ? kPropNoneText : L"none";
  case TPropOutcome::Failure: break;
  }
  if (form == TPropForm::Window) return kPropFailurePrefix + HresultText(value.Hr) + L"|";
  return L"error " + HresultText(value.Hr);
}

// A place at 10, 20 that is 300 wide and 40 high gives "10,20 300x40".
std::wstring LocationText(const TAccLocation& r) {
  return std::to_wstring(r.Left) + L"," + std::to_wstring(r.Top) + L" " + std::to_wstring(r.Width) +
         L"x" + std::to_wstring(r.Height);
}
