// The table of properties and its reader: the three outcomes of every property, the calls
// each row makes (and marks), the texts of a read, what a comparison sees, a node's place
// led back to its live object, and a dead child window object led to its window's client.
#include "accprops.h"
#include "fakeacc.h"
#include "memtree.h"
#include "nodepath.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Checks property reading on scripted fakes, whose answers are set for each child id and whose
// calls are logged, so one read can be judged by its outcome, its text and the exact calls it
// made. Comparison and the window wording are checked on values built by hand, with no object
// behind them. For places, a small fake tree is walked into a memory tree, and the paths taken
// from it are resolved again on the live objects. The last tests turn to real windows and the
// platform's own accessible objects, where the result may differ between Windows and Wine.
FakeValue Val(HRESULT hr, VARTYPE vt, LONG i4 = 0) {
  FakeValue v;
  v.Hr = hr;
  v.Vt = vt;
  v.I4 = i4;
  return v;
}

// The text comes from the platform because it depends on the system's language. GetRoleTextW
// returns the length without the terminator, which is just what the string constructor needs.
std::wstring RoleTextOf(DWORD role) {
  wchar_t buf[256];
  return std::wstring(buf, GetRoleTextW(role, buf, 256));
}

// A null text is stored as nullopt and not as an empty string, so the fake can be told to answer
// S_OK with either; the reader has to treat both as "none".
void SetText(std::map<LONG, FakeText>& m, LONG id, HRESULT hr, const wchar_t* text) {
  m[id] = {hr, text ? std::optional<std::wstring>(text) : std::nullopt};
}

}  // namespace

// The readout is indexed by row and the window lists rows by line: both hold only where
// the table says what they take for granted.
TEST(PropTable, EveryPropertyHasOneRowWithItsOwnKeyLabelAndLine) {
  std::set<TAccProp> props;
  std::set<std::string> keys;
  std::set<std::wstring> labels;
  std::set<int> lines;
  for (const TPropDef& def : kAccProps) {
    const TPropDumpForm& f = def.Dump;
    const std::string what = f.Key ? f.Key : Utf8(def.Label);
    EXPECT_TRUE(props.insert(def.Prop).second) << what;
    EXPECT_EQ(&PropDef(def.Prop), &def) << what;
    // A readout holds the rows it asks (and the walk's name), and only those.
    const bool held = static_cast<std::size_t>(def.Prop) < kHeldProps;
    EXPECT_EQ(held, f.Key && (f.Source == TPropSource::Read || f.Source == TPropSource::Walk))
        << what;
    if (f.Key) {
      EXPECT_TRUE(keys.insert(f.Key).second) << what;
    }
    const bool labelled = f.Column == TPropColumn::Answered || f.Column == TPropColumn::Watched;
    EXPECT_EQ(labelled, f.ColumnLabel != nullptr) << what;
    // Only a row made from another has no reader of its own.
    EXPECT_EQ(def.Read == nullptr, f.Key && f.Source == TPropSource::State) << what;
    if (def.WindowLine == 0) continue;
    EXPECT_TRUE(lines.insert(def.WindowLine).second) << what;
    EXPECT_TRUE(def.Label && labels.insert(def.Label).second) << what;
  }
  EXPECT_EQ(props.size(), static_cast<std::size_t>(TAccProp::Selection) + 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(*lines.begin(), 1);
  EXPECT_EQ(static_cast<std::size_t>(*lines.rbegin()), lines.size()) << "lines without a gap";
}

// Each text property through its own member: S_OK with a text answers, S_OK with an empty
// or null text and S_FALSE say "none", anything else fails with its HRESULT kept.
TEST(PropRead, TextPropertiesKeepTheirThreeOutcomesApart) {
  struct Prop {
    TAccProp prop;
    const char* method;  // as the fake logs it
    // A pointer to member lets one loop script whichever answer map belongs to the property under
    // test.
    std::map<LONG, FakeText> FakeAcc::*answers;
  };
  const Prop props[] = {
      {TAccProp::Name, "name", &FakeAcc::Name},
      {TAccProp::Value, "value", &FakeAcc::Value},
      {TAccProp::Description, "description", &FakeAcc::Description},
      {TAccProp::Help, "help", &FakeAcc::Help},
      {TAccProp::Shortcut, "shortcut", &FakeAcc::Shortcut},
      {TAccProp::DefAction, "action", &FakeAcc::DefaultAction},
  };
  struct Case {
    HRESULT hr;
    const wchar_t* text;
    TPropOutcome outcome;
    const wchar_t* shown;
  };
  // The outcome follows the HRESULT first and the text second: the text beside S_FALSE or a
  // failure is dropped. 0x80040200 has no name to show, so its text ends after the number.
  const Case cases[] = {
      {S_OK, L"Иванов Иван", TPropOutcome::Answer, L"Иванов Иван"},
      {S_OK, L"", TPropOutcome::None, L"none"},
      {S_OK, nullptr, TPropOutcome::None, L"none"},
      {S_FALSE, L"ignored beside S_FALSE", TPropOutcome::None, L"none"},
      {E_NOTIMPL, nullptr, TPropOutcome::Failure, L"error 0x80004001 E_NOTIMPL"},
      {DISP_E_MEMBERNOTFOUND, L"x", TPropOutcome::Failure,
       L"error 0x80020003 DISP_E_MEMBERNOTFOUND"},
      {static_cast<HRESULT>(0x80040200), nullptr, TPropOutcome::Failure, L"error 0x80040200"},
  };
  for (const Prop& p : props) {
    // A simple element is read through its parent object with its own id, so the id must reach the
    // call unchanged: reading the name of element 4 logs "name:A:4".
    for (LONG id : {LONG(CHILDID_SELF), LONG(4)}) {
      for (const Case& c : cases) {
        // A fresh log and object for each case keep the expected list at exactly one entry, so a
        // second, probing call by the reader would fail the test.
        CallLog log;
        ComPtr<FakeAcc> acc = FakeAcc::Make(L"A", &log);
        SetText(acc.Get()->*(p.answers), id, c.hr, c.text);
        const TPropValue v = ReadAccProp(acc.Get(), id, p.prop);
        const std::string what =
            std::string(p.method) + " " + std::to_string(id) + " hr " + std::to_string(c.hr);
        EXPECT_EQ(v.Prop, p.prop) << what;
        EXPECT_EQ(v.Outcome, c.outcome) << what;
        EXPECT_EQ(v.Hr, c.hr) << what;
        EXPECT_EQ(PropText(v, TPropForm::Dump), c.shown) << what;
        EXPECT_EQ(log.Calls,
                  std::vector<std::string>{std::string(p.method) + ":A:" + std::to_string(id)})
            << what;
      }
    }
  }
}

TEST(PropRead, RoleAndStateAnswerWithTheirNumber) {
  struct Case {
    const char* what;
    FakeValue answer;
    TPropOutcome outcome;
    bool number;
  };
  FakeValue text = Val(S_OK, VT_BSTR);
  text.Str = L"моя роль";
  FakeValue emptyText = Val(S_OK, VT_BSTR);
  // Zero is an answer, not "none": only VT_EMPTY, an empty string or S_FALSE mean that. The 3
  // beside S_FALSE and E_NOTIMPL is there to be ignored, and VT_NULL under S_OK counts as a
  // failure.
  const Case cases[] = {
      {"a number", Val(S_OK, VT_I4, ROLE_SYSTEM_PUSHBUTTON), TPropOutcome::Answer, true},
      {"zero is a number too", Val(S_OK, VT_I4, 0), TPropOutcome::Answer, true},
      {"a string", text, TPropOutcome::Answer, false},
      {"an empty string", emptyText, TPropOutcome::None, false},
      {"empty", Val(S_OK, VT_EMPTY), TPropOutcome::None, false},
      {"S_FALSE", Val(S_FALSE, VT_I4, 3), TPropOutcome::None, false},
      {"a failure", Val(E_NOTIMPL, VT_I4, 3), TPropOutcome::Failure, false},
      {"no text form", Val(S_OK, VT_NULL), TPropOutcome::Failure, false},
  };
  for (const Case& c : cases) {
    ComPtr<FakeAcc> acc = FakeAcc::Make(L"x");
    // One answer serves as both role and state. The push button's number, 43, is a single role,
    // but as a state it is the sum of the bits 0x20, 0x8, 0x2 and 0x1, so the two texts are formed
    // differently.
    acc->Role[2] = c.answer;
    acc->State[2] = c.answer;
    const TPropValue role = ReadAccProp(acc.Get(), 2, TAccProp::Role);
    const TPropValue state = ReadAccProp(acc.Get(), 2, TAccProp::State);
    for (const TPropValue* v : {&role, &state}) {
      EXPECT_EQ(v->Outcome, c.outcome) << c.what;
      EXPECT_EQ(v->HasNumber, c.number) << c.what;
      if (c.number) {
        EXPECT_EQ(v->Number, c.answer.I4) << c.what;
      }
    }
    if (c.number && c.answer.I4) {
      EXPECT_EQ(role.Text, RoleTextOf(ROLE_SYSTEM_PUSHBUTTON));
      EXPECT_EQ(state.Text, StateText(ROLE_SYSTEM_PUSHBUTTON));
    }
    // The call itself returned S_OK, so the failure needs a code of its own, or it would be shown
    // as an error with a success code.
    if (c.outcome == TPropOutcome::Failure && c.answer.Vt == VT_NULL) {
      EXPECT_EQ(role.Hr, DISP_E_TYPEMISMATCH);
    }
  }
}

TEST(PropRead, LocationCountAndChildId) {
  ComPtr<FakeAcc> acc = FakeAcc::Make(L"x");
  // After the HRESULT come left, top, width and height, shown as "left,top widthxheight".
  acc->Location[CHILDID_SELF] = {S_OK, 19, 32, 428, 32};
  acc->Location[1] = {S_FALSE};
  acc->Location[2] = {E_NOTIMPL};
  acc->AddElement(1, L"a");
  acc->AddElement(2, L"b");

  const TPropValue rect = ReadAccProp(acc.Get(), CHILDID_SELF, TAccProp::Location);
  EXPECT_EQ(rect.Outcome, TPropOutcome::Answer);
  EXPECT_EQ(rect.Text, L"19,32 428x32");
  EXPECT_EQ(rect.Location.Width, 428);
  EXPECT_EQ(ReadAccProp(acc.Get(), 1, TAccProp::Location).Outcome, TPropOutcome::None);
  EXPECT_EQ(ReadAccProp(acc.Get(), 2, TAccProp::Location).Hr, E_NOTIMPL);

  const TPropValue count = ReadAccProp(acc.Get(), CHILDID_SELF, TAccProp::ChildCount);
  EXPECT_EQ(count.Outcome, TPropOutcome::Answer);
  EXPECT_EQ(count.Number, 2);
  EXPECT_EQ(count.Text, L"2");
  // A simple element has none of its own: its parent's count is not asked for it.
  const TPropValue elementCount = ReadAccProp(acc.Get(), 2, TAccProp::ChildCount);
  EXPECT_EQ(elementCount.Text, L"0");
  // Set only now because it makes every later count on this object fail; the successful reads
  // above had to come first.
  acc->CountHr = E_NOTIMPL;
  const TPropValue failed = ReadAccProp(acc.Get(), CHILDID_SELF, TAccProp::ChildCount);
  EXPECT_EQ(failed.Outcome, TPropOutcome::Failure) << "a failed count is not zero children";
  EXPECT_EQ(failed.Hr, E_NOTIMPL);
  EXPECT_EQ(PropText(failed, TPropForm::Window), L"|Ошибка 0x80004001 E_NOTIMPL|");

  // No element 7 was added: the answer is simply the id that was passed in.
  EXPECT_EQ(ReadAccProp(acc.Get(), 7, TAccProp::ChildId).Text, L"7");
  acc->Unlink();
}

TEST(PropRead, FocusAndSelectionNameChildIdsAndObjects) {
  // Taken before the first fake exists and compared after the inner scope has closed, so a
  // reference the reader failed to give back shows as a difference.
  const auto before = FakeCensus::Snapshot();
  {
    ComPtr<FakeAcc> acc = FakeAcc::Make(L"list");
    ComPtr<FakeAcc> item = FakeAcc::Make(L"Кнопка");
    ComPtr<FakeAcc> selected = FakeAcc::Make(L"sel");
    selected->AddElement(2, L"b");
    selected->Add(item.Get());
    selected->AddElement(5, L"e");
    struct Case {
      const char* what;
      std::optional<FakeValue> answer;
      TPropOutcome outcome;
      std::wstring text;
    };
    FakeValue object = Val(S_OK, VT_DISPATCH);
    // A returned VARIANT owns a reference to its object, so the script adds one for each answer;
    // the reader must release it, and the census at the end notices if it does not.
    object.Fill = [&](VARIANT& v) {
      v.vt = VT_DISPATCH;
      v.pdispVal = static_cast<IAccessible*>(item.Get());
      item->AddRef();
    };
    FakeValue several = Val(S_OK, VT_UNKNOWN);
    // Several children come as an enumerator. The selected fake plays that part with its own
    // entries, id 2, the item and id 5, giving "2, «Кнопка», 5". The cast picks one interface, as
    // the fake reaches IUnknown through more than one.
    several.Fill = [&](VARIANT& v) {
      v.vt = VT_UNKNOWN;
      v.punkVal = static_cast<IEnumVARIANT*>(selected.Get());
      selected->AddRef();
    };
    const Case cases[] = {
        {"default S_FALSE", std::nullopt, TPropOutcome::None, L""},
        {"empty", Val(S_OK, VT_EMPTY), TPropOutcome::None, L""},
        {"a child id", Val(S_OK, VT_I4, 3), TPropOutcome::Answer, L"3"},
        {"the object itself", Val(S_OK, VT_I4, CHILDID_SELF), TPropOutcome::Answer, L"0"},
        {"an object", object, TPropOutcome::Answer, L"«Кнопка»"},
        {"several", several, TPropOutcome::Answer, L"2, «Кнопка», 5"},
        {"a failure", Val(E_FAIL, VT_EMPTY), TPropOutcome::Failure, L""},
        {"a type naming nothing", Val(S_OK, VT_R8), TPropOutcome::Failure, L""},
    };
    for (const Case& c : cases) {
      acc->Focus = c.answer;
      acc->Selection = c.answer;
      for (TAccProp prop : {TAccProp::Focus, TAccProp::Selection}) {
        const TPropValue v = ReadAccProp(acc.Get(), CHILDID_SELF, prop);
        EXPECT_EQ(v.Outcome, c.outcome) << c.what;
        EXPECT_EQ(v.Text, c.text) << c.what;
      }
    }
    // Not asked of a simple element: it has no children to focus or select.
    CallLog log;
    acc->Log = &log;
    EXPECT_EQ(ReadAccProp(acc.Get(), 3, TAccProp::Focus).Outcome, TPropOutcome::None);
    EXPECT_TRUE(log.Calls.empty());
    // The log is destroyed before the fake, being declared later, so the fake must not keep
    // pointing to it.
    acc->Log = nullptr;
    selected->Unlink();
  }
  EXPECT_EQ(FakeCensus::Changed(before), std::vector<std::string>{}) << "references came back";
}

TEST(PropRead, TheWindowsRowsInItsOrderEachCallMarkedOnTheBoard) {
  CallLog log;
  ComPtr<FakeAcc> acc = FakeAcc::Make(L"A", &log);
  std::vector<std::wstring> marks;
  acc->BeforeCall = [&](const char*) {
    const wchar_t* call = TCallBoard::Instance().Current().Call;
    marks.push_back(call ? call : L"(none)");
  };
  const std::vector<TPropValue> all = ReadWindowProps(acc.Get(), CHILDID_SELF);
  std::vector<const TPropDef*> shown;
  for (const TPropDef& def : kAccProps)
    if (def.WindowLine > 0) shown.push_back(&def);
  std::sort(shown.begin(), shown.end(),
            [](const TPropDef* a, const TPropDef* b) { return a->WindowLine < b->WindowLine; });
  ASSERT_EQ(all.size(), shown.size());
  std::vector<std::wstring> expected;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].Prop, shown[i]->Prop);
    if (shown[i]->Call) expected.push_back(shown[i]->Call);
  }
  EXPECT_EQ(marks, expected);
  const std::vector<std::string> calls = {
      "name:A:0",     "value:A:0",  "description:A:0", "role:A:0", "state:A:0", "help:A:0",
      "shortcut:A:0", "action:A:0", "location:A:0",    "count:A",  "focus:A",   "selection:A"};
  EXPECT_EQ(log.Calls, calls);
  // A simple element: no focus, no selection, no count of its own.
  log.Calls.clear();
  EXPECT_EQ(ReadWindowProps(acc.Get(), 2).size(), shown.size() - 2);
  EXPECT_EQ(log.CountOf("count"), 0u);
}

TEST(PropText, WindowFormsFrameNoneAndFailure) {
  TPropValue v;
  v.Outcome = TPropOutcome::None;
  EXPECT_EQ(PropText(v, TPropForm::Window), L"|Нет|");
  // The HRESULT matters only for a failure; an answer is shown as it stands, without the bars.
  v.Outcome = TPropOutcome::Failure;
  v.Hr = E_FAIL;
  EXPECT_EQ(PropText(v, TPropForm::Window), L"|Ошибка 0x80004005 E_FAIL|");
  v.Outcome = TPropOutcome::Answer;
  v.Text = L"40%";
  EXPECT_EQ(PropText(v, TPropForm::Window), L"40%");
}

// A node's place in the store, and back to its live object through the walk's own steps.
TEST(NodePath, PlaceOfANodeAndItsLiveObject) {
  ComPtr<FakeAcc> root = FakeAcc::Make(L"root");
  ComPtr<FakeAcc> panel = FakeAcc::Make(L"panel");
  ComPtr<FakeAcc> inner = FakeAcc::Make(L"inner");
  root->AddElement(1, L"first");
  root->AddEntry(FakeEntry::OfType(VT_BSTR));  // skipped by the walk: no node, no place
  root->Add(panel.Get());
  panel->AddElement(1, L"p1");
  panel->Add(inner.Get());
  panel->AddElement(3, L"p3");

  TMemTree tree;
  struct Host : TAccWalkHost {
    bool PumpMessages() override { return true; }
    void ReportError(const std::wstring&) override {}
  } host;
  TAccWalk(tree, host).AddAccChildren(root.Get(), nullptr);
  ASSERT_EQ(tree.Count(), 5u);  // first, panel, p1, inner, p3

  const TAccPath expected[] = {{0}, {1}, {1, 0}, {1, 1}, {1, 2}};
  for (std::size_t i = 0; i < tree.Count(); ++i) EXPECT_EQ(NodePathOf(tree, i), expected[i]) << i;

  const auto found = [&](const TAccPath& path) {
    return ResolveAccPath(root.Get(), nullptr, path);
  };
  const auto there = [&](const TAccPath& path) { return found(path).Result == TPathResult::Found; };
  EXPECT_EQ(found({1, 1}).Element.Acc.Get(), static_cast<IAccessible*>(inner.Get()));
  EXPECT_EQ(found({1, 1}).Element.ChildId, CHILDID_SELF);
  EXPECT_EQ(found({1, 2}).Element.Acc.Get(), static_cast<IAccessible*>(panel.Get()));
  EXPECT_EQ(found({1, 2}).Element.ChildId, 3);
  EXPECT_EQ(found({0}).Element.ChildId, 1);
  EXPECT_EQ(found({}).Element.Acc.Get(), static_cast<IAccessible*>(root.Get())) << "the root";
  EXPECT_FALSE(there({2})) << "no third node";
  EXPECT_FALSE(there({0, 0})) << "a simple element has no children";
  panel->CountHr = E_NOTIMPL;
  EXPECT_FALSE(there({1, 0})) << "the tree changed since";
  root->Unlink();
  panel->Unlink();
}

namespace {

// A plain top-level window with two buttons: the platform's own proxies serve it, and
// under Wine its client object lists the buttons as window objects that answer nothing.
struct PlainDialog {
  HWND Top = nullptr;
  PlainDialog() {
    Top = CreateWindowExW(0, L"STATIC", L"Диалог", WS_OVERLAPPEDWINDOW, 50, 50, 300, 200, nullptr,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
    // The position test compares with a Latin O. "Отмена" starts with the Cyrillic letter that
    // looks the same, so it goes to 120 and "OK" to 10, and the buttons do not overlap.
    for (const wchar_t* text : {L"OK", L"Отмена"})
      CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                      text[0] == L'O' ? 10 : 120, 100, 100, 30, Top, nullptr,
                      GetModuleHandleW(nullptr), nullptr);
  }
  // Destroying the top window destroys its buttons too, so their handles need not be kept. It must
  // happen on the thread that created the window.
  ~PlainDialog() { DestroyWindow(Top); }
};

}  // namespace

TEST(AccWindowClient, ADeadWindowObjectLeadsToItsWindowsClient) {
  PlainDialog dialog;
  ComPtr<IAccessible> client;
  ASSERT_EQ(AccessibleObjectFromWindow(dialog.Top, static_cast<DWORD>(OBJID_CLIENT),
                                       __uuidof(IAccessible),
                                       reinterpret_cast<void**>(client.GetAddressOf())),
            S_OK);
  LONG count = 0;
  ASSERT_EQ(client->get_accChildCount(&count), S_OK);
  VariantArray entries(static_cast<std::size_t>(count));
  LONG obtained = 0;
  ASSERT_EQ(AccessibleChildren(client.Get(), 0, count, entries.Data(), &obtained), S_OK);

  std::vector<std::wstring> names;
  int buttons = 0;
  for (LONG i = 0; i < obtained; ++i) {
    TAccEntry e = ResolveAccEntry(client.Get(), entries[static_cast<std::size_t>(i)]);
    if (!e.Object) continue;
    ComPtr<IAccessible> child;
    ASSERT_EQ(e.Object->QueryInterface(IID_PPV_ARGS(&child)), S_OK);
    ++buttons;
    HWND window = nullptr;
    HRESULT nameHr = S_OK;
    AccNodeName(child.Get(), CHILDID_SELF, &nameHr);
    std::vector<HWND> skip{dialog.Top};
    const TTargetRef<IAccessible> inner = AccWindowClient(child.Get(), nameHr, skip, &window);
    if (!inner) {
      // The platform's window object answered for itself (as on Windows): nothing to stand in.
      EXPECT_EQ(ReadAccProp(child.Get(), CHILDID_SELF, TAccProp::Role).Outcome,
                TPropOutcome::Answer);
      continue;
    }
    EXPECT_EQ(GetParent(window), dialog.Top);
    EXPECT_EQ(skip.back(), window) << "walked into once";
    EXPECT_FALSE(AccWindowClient(child.Get(), nameHr, skip, &window)) << "and not again";
    names.push_back(ReadAccProp(inner.Get(), CHILDID_SELF, TAccProp::Name).Text);
  }
  EXPECT_EQ(buttons, 2);
  // Wine's proxies answer nothing for a child window; Windows' answer for themselves.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    EXPECT_EQ(names.size(), 2u);
  }
  if (!names.empty()) {
    EXPECT_EQ(names, (std::vector<std::wstring>{L"OK", L"Отмена"}));
  }

  // The client itself answers: it stands for nothing else.
  std::vector<HWND> none;
  HWND window = nullptr;
  EXPECT_FALSE(AccWindowClient(client.Get(), S_OK, none, &window));
}

TEST(AccWindowClient, AnObjectThatAnswersOrHasNoWindowIsLeftAlone) {
  CallLog log;
  ComPtr<FakeAcc> answers = FakeAcc::Make(L"a", &log);
  answers->Role[CHILDID_SELF] = Val(S_OK, VT_I4, ROLE_SYSTEM_PUSHBUTTON);
  std::vector<HWND> skip;
  HWND window = nullptr;
  EXPECT_FALSE(AccWindowClient(answers.Get(), E_NOTIMPL, skip, &window));
  ComPtr<FakeAcc> dead = FakeAcc::Make(L"d", &log);  // no role: but no window behind it either
  EXPECT_FALSE(AccWindowClient(dead.Get(), E_NOTIMPL, skip, &window));
  log.Calls.clear();
  // A name that answers, even with none, costs no call more.
  for (HRESULT hr : {S_OK, S_FALSE}) EXPECT_FALSE(AccWindowClient(dead.Get(), hr, skip, &window));
  EXPECT_TRUE(log.Calls.empty());
  EXPECT_TRUE(skip.empty());
}
