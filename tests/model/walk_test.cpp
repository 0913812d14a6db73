// The tree walk, through the real WM_GETOBJECT path of an in-process server window, into
// the in-memory tree: node texts, order, records, and which calls the inspected object gets.
#include "accserver.h"
#include "callboard.h"
#include "fakeacc.h"
#include "memtree.h"
#include "recordcount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

struct TestHost : TAccWalkHost {
  int Pumps = 0;
  std::function<bool()> OnPump;
  std::vector<std::wstring> Errors;
  bool PumpMessages() override {
    ++Pumps;
    return OnPump ? OnPump() : true;
  }
  void ReportError(const std::wstring& text) override { Errors.push_back(text); }
};

// One line per node: indentation by depth, text, and the record if any.
std::vector<std::wstring> Lines(const TMemTree& tree) {
  std::vector<std::wstring> out;
  for (const TMemTree::Node& n : tree.Nodes()) {
    int depth = 0;
    for (std::size_t p = n.Parent; p != TMemTree::npos; p = tree.Nodes()[p].Parent) ++depth;
    std::wstring line(static_cast<std::size_t>(depth) * 2, L' ');
    line += n.Text;
    if (n.Rect)
      line += L" [" + std::to_wstring(n.Rect->Left) + L"," + std::to_wstring(n.Rect->Top) + L"," +
              std::to_wstring(n.Rect->Width) + L"," + std::to_wstring(n.Rect->Height) + L"]";
    out.push_back(line);
  }
  return out;
}

constexpr RECT kRect = {100, 100, 400, 300};

class Walk : public ::testing::Test {
protected:
  void SetUp() override {
    root = FakeAcc::Make(L"Root", &log);
    baseline = FakeCensus::Snapshot();
  }
  void TearDown() override {
    tree.Clear();
    EXPECT_EQ(LiveRecords(), 0) << "records left after clearing";
    root.Reset();
    made.clear();
    for (const std::string& c : FakeCensus::Changed(baseline)) ADD_FAILURE() << "refcount " << c;
    EXPECT_EQ(FakeCensus::Alive(), 0) << "fakes still alive: a reference leaked";
  }
  FakeAcc* Make(const wchar_t* label) {
    made.push_back(FakeAcc::Make(label, &log));
    return made.back().Get();
  }
  TAccWalkResult Run() {
    AccServerWindow server(root.Get(), kRect, L"DirectUIHWND", false);
    const TAccWalkResult r = BuildAccTree(server.Hwnd(), &tree, host);
    EXPECT_EQ(tree.UpdateDepth(), 0) << "repaint not resumed";
    return r;
  }
  // Refcounts must be back once the walk is over, before the fakes are dropped.
  void ExpectRefsBack() {
    for (const std::string& c : FakeCensus::Changed(baseline)) ADD_FAILURE() << "refcount " << c;
  }

  CallLog log;
  ComPtr<FakeAcc> root;
  std::vector<ComPtr<FakeAcc>> made;
  std::map<FakeAcc*, ULONG> baseline;
  TMemTree tree;
  TestHost host;
};

}  // namespace

TEST_F(Walk, AddsObjectsAndElementsDepthFirstInListedOrder) {
  FakeAcc* panel = Make(L"Панель");
  FakeAcc* ok = Make(L"确定");
  FakeAcc* last = Make(L"Last");
  panel->Location[CHILDID_SELF] = {S_OK, 10, 20, 300, 200};
  ok->Location[CHILDID_SELF] = {S_OK, -5, 30, 80, 25};  // signed values kept as reported
  panel->Add(ok);
  panel->AddElement(1, L"Элемент 1");
  panel->Location[1] = {S_OK, 12, 60, 100, 18};
  panel->AddElement(2, L"𝔸 outside the BMP");
  root->Add(panel);
  root->Add(last);
  baseline = FakeCensus::Snapshot();

  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  ExpectRefsBack();
  const std::vector<std::wstring> expected = {L"Панель [10,20,300,200]", L"  确定 [-5,30,80,25]",
                                              L"  Элемент 1 [12,60,100,18]", L"  𝔸 outside the BMP",
                                              L"Last"};
  EXPECT_EQ(Lines(tree), expected);
  EXPECT_EQ(LiveRecords(), 3);
}

TEST_F(Walk, NameRulesForObjectsAndSimpleElements) {
  struct Case {
    const char* what;
    FakeText answer;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {"a name", {S_OK, L"Имя"}, L"Имя"},
      {"empty with S_OK", {S_OK, L""}, kNameEmptyText},
      {"null with S_OK", {S_OK, std::nullopt}, kNameEmptyText},
      {"S_FALSE with a text", {S_FALSE, L"ignored"}, kNameFailedText},
      {"failure", {E_FAIL, std::nullopt}, kNameFailedText},
      {"disconnected", {RPC_E_DISCONNECTED, std::nullopt}, kNameFailedText},
  };
  LONG id = 0;
  for (const Case& c : cases) {
    FakeAcc* object = Make(L"object");
    object->Name[CHILDID_SELF] = c.answer;
    root->Add(object);
    root->AddEntry(FakeEntry::Element(++id));
    root->Name[id] = c.answer;
  }
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  ASSERT_EQ(tree.Nodes().size(), std::size(cases) * 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(tree.Nodes()[2 * i].Text, cases[i].shown) << "object, " << cases[i].what;
    EXPECT_EQ(tree.Nodes()[2 * i + 1].Text, cases[i].shown) << "element, " << cases[i].what;
  }
}

TEST_F(Walk, ElementsAreAskedOfTheirParentObjectsOfThemselves) {
  FakeAcc* child = Make(L"Child");
  root->Add(child);
  root->AddElement(5, L"five");
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  const std::vector<std::string> expected = {"count:Root",       "children:Root",  "name:Child:0",
                                             "location:Child:0", "count:Child",    "child:Root:5",
                                             "name:Root:5",      "location:Root:5"};
  std::vector<std::string> calls;
  for (const std::string& c : log.Calls)
    if (c.rfind("children", 0) == 0 || c.find(':') != std::string::npos) calls.push_back(c);
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(host.Pumps, 1) << "one pump per object whose children are listed";
}

TEST_F(Walk, Int4EntriesThatGiveAnObjectAreWalkedLikeObjects) {
  FakeAcc* viaOk = Make(L"via S_OK");
  FakeAcc* grandchild = Make(L"grandchild");
  viaOk->Add(grandchild);
  FakeAcc* viaError = Make(L"via error");
  root->AddEntry(FakeEntry::Element(1));
  root->ChildById[1] = {S_OK, viaOk};
  root->AddEntry(FakeEntry::Element(2));
  root->ChildById[2] = {E_FAIL, viaError};  // an error that still produced an object
  root->AddEntry(FakeEntry::Element(3));
  root->ChildById[3] = {E_INVALIDARG, nullptr};  // no object, not S_FALSE: no node
  baseline = FakeCensus::Snapshot();

  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  ExpectRefsBack();
  const std::vector<std::wstring> expected = {L"via S_OK", L"  grandchild", L"via error"};
  EXPECT_EQ(Lines(tree), expected);
  EXPECT_EQ(log.CountOf("name:Root"), 0u) << "objects are named by themselves";
}

TEST_F(Walk, EntriesOfOtherTypesAreSkipped) {
  for (VARTYPE vt : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(VT_BSTR),
                     VARTYPE(VT_I4 | VT_BYREF), VARTYPE(VT_I2), VARTYPE(VT_UNKNOWN)})
    root->AddEntry(FakeEntry::OfType(vt));
  root->AddEntry(FakeEntry::Object(nullptr));  // VT_DISPATCH holding null
  root->AddElement(9, L"kept");
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  const std::vector<std::wstring> expected = {L"kept"};
  EXPECT_EQ(Lines(tree), expected);
}

TEST_F(Walk, ChildrenThatCannotBeListedGiveALeaf) {
  struct Case {
    const char* what;
    std::function<void(FakeAcc*)> script;
    std::size_t countCalls;  // how often the object was asked its count
  };
  const Case cases[] = {
      {"count fails", [](FakeAcc* f) { f->CountHr = E_FAIL; }, 1},
      {"count is S_FALSE", [](FakeAcc* f) { f->CountHr = S_FALSE; }, 1},
      {"count is 0", [](FakeAcc* f) { f->CountValue = 0; }, 1},
      {"count is negative", [](FakeAcc* f) { f->CountValue = -3; }, 1},
      // Listed with S_FALSE (fewer than asked): none of what came back is shown.
      {"listing is S_FALSE", [](FakeAcc* f) { f->NextFetched = 1; }, 2},
      {"listing fails", [](FakeAcc* f) { f->NextHr = E_FAIL; }, 2},
  };
  for (const Case& c : cases) {
    log.Calls.clear();
    FakeAcc* object = Make(L"object");
    FakeAcc* hidden = Make(L"hidden");
    object->Add(hidden);
    object->AddElement(1, L"hidden element");
    c.script(object);
    FakeAcc* top = Make(L"top");
    top->Add(object);
    root = top;  // each case walks its own tree
    baseline = FakeCensus::Snapshot();
    EXPECT_EQ(Run(), TAccWalkResult::Completed) << c.what;
    ExpectRefsBack();
    const std::vector<std::wstring> expected = {L"object"};
    EXPECT_EQ(Lines(tree), expected) << c.what;
    EXPECT_EQ(log.CountOf("count:object"), c.countCalls) << c.what;
  }
}

TEST_F(Walk, NegativeCountAtTheTopStillListsNothing) {
  root->CountValue = -1;
  root->AddElement(1, L"not shown");
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  EXPECT_TRUE(tree.Nodes().empty());
  EXPECT_EQ(host.Pumps, 1) << "the pump runs also for an empty list";
}

TEST_F(Walk, ChildRefusingIAccessibleGetsTheFailureTextAndNoDescent) {
  FakeAcc* stubborn = Make(L"stubborn");
  stubborn->RefuseAccessible = true;
  stubborn->Location[CHILDID_SELF] = {S_OK, 1, 2, 3, 4};
  stubborn->AddElement(1, L"below");
  root->Add(stubborn);
  baseline = FakeCensus::Snapshot();
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  ExpectRefsBack();
  const std::vector<std::wstring> expected = {kNameFailedText};
  EXPECT_EQ(Lines(tree), expected);
  EXPECT_EQ(log.CountOf("name:stubborn"), 0u);
}

TEST_F(Walk, ObjectsLeadingBackToAnAncestorAreShownButNotEntered) {
  FakeAcc* a = Make(L"A");
  FakeAcc* b = Make(L"B");
  root->Add(a);
  a->Add(b);
  b->Add(a);           // B lists its parent
  b->Add(root.Get());  // and the client object itself
  a->AddElement(1, L"a1");
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  const std::vector<std::wstring> expected = {L"A", L"  B", L"    A", L"    Root", L"  a1"};
  EXPECT_EQ(Lines(tree), expected);
  b->ClearEntries();  // the fakes' own cycle, so they can go away
}

TEST_F(Walk, DescentStopsAtTheDepthLimit) {
  // Every object has one fresh child: the walk must end, not exhaust the stack.
  FakeAcc* parent = root.Get();
  for (int i = 0; i < kMaxAccDepth + 50; ++i) {
    FakeAcc* child = Make(L"level");
    parent->Add(child);
    parent = child;
  }
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  EXPECT_EQ(tree.Nodes().size(), static_cast<std::size_t>(kMaxAccDepth));
  EXPECT_FALSE(tree.HasChildren(tree.Handle(tree.Nodes().size() - 1)));
}

TEST_F(Walk, APumpThatAsksToStopEndsTheWalkKeepingTheNodesSoFar) {
  FakeAcc* first = Make(L"first");
  FakeAcc* second = Make(L"second");
  first->AddElement(1, L"inner");
  root->Add(first);
  root->Add(second);
  second->AddElement(1, L"never listed");
  host.OnPump = [this] { return host.Pumps < 2; };  // the second pump is first's listing
  baseline = FakeCensus::Snapshot();
  EXPECT_EQ(Run(), TAccWalkResult::Stopped);
  ExpectRefsBack();
  const std::vector<std::wstring> expected = {L"first"};
  EXPECT_EQ(Lines(tree), expected);
}

TEST_F(Walk, NoClientObjectReportsTheFixedTextAndLeavesTheTreeEmpty) {
  root->AddElement(1, L"old");
  root->Location[1] = {S_OK, 0, 0, 1, 1};
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  ASSERT_EQ(LiveRecords(), 1);

  // A window that has gone away since it was found has no client object to give.
  HWND gone = AccServerWindow(root.Get(), kRect, L"DirectUIHWND", false).Hwnd();
  EXPECT_EQ(BuildAccTree(gone, &tree, host), TAccWalkResult::NoClientObject);
  EXPECT_TRUE(tree.Nodes().empty());
  EXPECT_EQ(LiveRecords(), 0) << "the previous tree's records are freed first";
  ASSERT_EQ(host.Errors.size(), 1u);
  EXPECT_EQ(host.Errors[0], L"Ошибка вызова AccessibleObjectFromWindow!");
  EXPECT_EQ(host.Pumps, 1) << "only the first walk pumped";
}

TEST_F(Walk, NoViewDoesNothing) {
  AccServerWindow server(root.Get(), kRect, L"DirectUIHWND", false);
  EXPECT_EQ(BuildAccTree(server.Hwnd(), nullptr, host), TAccWalkResult::Completed);
  EXPECT_EQ(server.GetObjectCalls(), 0);
}

TEST_F(Walk, ARebuildFreesEveryRecordOfThePreviousTree) {
  FakeAcc* a = Make(L"a");
  a->Location[CHILDID_SELF] = {S_OK, 1, 1, 1, 1};
  a->AddElement(1, L"e");
  a->Location[1] = {S_OK, 2, 2, 2, 2};
  root->Add(a);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Run(), TAccWalkResult::Completed);
    EXPECT_EQ(LiveRecords(), 2) << "rebuild " << i;
    EXPECT_EQ(tree.Nodes().size(), 2u);
  }
}

TEST_F(Walk, AnErrorBeneathTheWalkKeepsTheNodesAndResumesRepaint) {
  FakeAcc* fine = Make(L"fine");
  FakeAcc* bad = Make(L"bad");
  bad->BeforeCall = [](const char* method) {
    if (std::string(method) == "location") throw std::runtime_error("injected");
  };
  root->Add(fine);
  root->Add(bad);
  baseline = FakeCensus::Snapshot();
  {
    AccServerWindow server(root.Get(), kRect, L"DirectUIHWND", false);
    EXPECT_THROW(BuildAccTree(server.Hwnd(), &tree, host), std::runtime_error);
  }
  EXPECT_EQ(tree.UpdateDepth(), 0);
  ExpectRefsBack();
  const std::vector<std::wstring> expected = {L"fine"};
  EXPECT_EQ(Lines(tree), expected);
}

// A count no list holds costs that object its children, not the rest of the tree.
TEST_F(Walk, ALyingCountIsAFailedCountForThatObjectOnly) {
  struct Case {
    const char* what;
    LONG count;
    LONG listed;  // entries the enumerator really gives
    bool refused;
    std::size_t children;  // nodes under the liar
  };
  const Case cases[] = {
      {"2^31-1", 0x7FFFFFFF, 2, true, 0},
      {"2^30", LONG(1) << 30, 2, true, 0},
      {"just over the limit", kMaxAccChildren + 1, 2, true, 0},
      {"at the limit, all listed", kMaxAccChildren, kMaxAccChildren, false, kMaxAccChildren},
      {"negative", -5, 2, false, 0},
  };
  struct RefusalTree : TMemTree {
    std::vector<std::pair<TTreeNode, LONG>> Refused;
    void ChildrenRefused(TTreeNode node, LONG count) override { Refused.emplace_back(node, count); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<FakeAcc> top = FakeAcc::Make(L"Root");
    ComPtr<FakeAcc> before = FakeAcc::Make(L"before");
    ComPtr<FakeAcc> liar = FakeAcc::Make(L"liar");
    ComPtr<FakeAcc> after = FakeAcc::Make(L"after");
    for (LONG i = 1; i <= c.listed; ++i) liar->AddEntry(FakeEntry::Element(i));
    liar->CountValue = c.count;
    top->Add(before.Get());
    top->Add(liar.Get());
    top->Add(after.Get());
    RefusalTree refusals;
    {
      AccServerWindow server(top.Get(), kRect, L"DirectUIHWND", false);
      EXPECT_EQ(BuildAccTree(server.Hwnd(), &refusals, host), TAccWalkResult::Completed);
    }
    const auto& nodes = refusals.Nodes();
    ASSERT_EQ(nodes.size(), 3 + c.children);
    EXPECT_EQ(nodes[0].Text, L"before");
    EXPECT_EQ(nodes[1].Text, L"liar");
    EXPECT_EQ(nodes.back().Text, L"after");
    EXPECT_EQ(nodes.back().Parent, TMemTree::npos) << "the liar's next sibling, at the top";
    ASSERT_EQ(refusals.Refused.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(refusals.Index(refusals.Refused[0].first), 1u) << "the liar's own node";
      EXPECT_EQ(refusals.Refused[0].second, c.count);
    }
    liar->ClearEntries();
    top->Unlink();
  }
}

// Every member call the walk makes is marked while it runs, so a watcher on another thread
// can tell which call a blocked walk is in; nothing stays marked after the walk.
TEST_F(Walk, EveryCallIntoTheTargetIsMarkedWhileItRuns) {
  FakeAcc* panel = Make(L"panel");
  panel->AddElement(1, L"e");
  root->Add(panel);
  std::map<std::string, std::wstring> seen;
  auto watch = [&seen](const char* method, const VARIANT*) {
    const TCallSnapshot s = TCallBoard::Instance().Current();
    seen[method] = s.Call ? s.Call : L"(none)";
  };
  root->OnCall = watch;
  panel->OnCall = watch;
  baseline = FakeCensus::Snapshot();
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  EXPECT_EQ(TCallBoard::Instance().Current().Call, nullptr);
  for (const auto& [method, call] : seen) {
    SCOPED_TRACE(method);
    EXPECT_NE(call, L"(none)");
  }
  EXPECT_EQ(seen["name"], L"get_accName");
  EXPECT_EQ(seen["location"], L"accLocation");
  EXPECT_EQ(seen["count"], L"get_accChildCount");
}

// Inside one object's list of children the walk handles messages whenever 100 ms have passed
// since it last did, so a long list of slow elements keeps the window deaf no longer; a pump
// that asks to stop there ends the walk in the middle of the list.
TEST_F(Walk, ALongListIsInterruptedByPumpsEvery100Ms) {
  constexpr LONG kElements = 300;
  for (LONG id = 1; id <= kElements; ++id) root->AddElement(id, L"e" + std::to_wstring(id));
  root->OnCall = [](const char* method, const VARIANT*) {
    if (std::string(method) == "name") Sleep(3);
  };
  std::vector<ULONGLONG> at;
  host.OnPump = [&at] {
    at.push_back(GetTickCount64());
    return true;
  };
  baseline = FakeCensus::Snapshot();
  at.push_back(GetTickCount64());
  EXPECT_EQ(Run(), TAccWalkResult::Completed);
  at.push_back(GetTickCount64());
  ASSERT_EQ(tree.Nodes().size(), static_cast<std::size_t>(kElements));
  ULONGLONG longest = 0;
  for (std::size_t i = 1; i < at.size(); ++i) longest = std::max(longest, at[i] - at[i - 1]);
  EXPECT_GT(at.size(), 6u) << "the list takes about a second";
  // One element's calls (3 ms, more on a loaded machine) beyond the interval; without the
  // pumps inside the list the whole list (about a second) would pass between two.
  EXPECT_LE(longest, kWalkPumpIntervalMs + 150);

  ClearAccTree(tree);
  host.Pumps = 0;
  host.OnPump = [this] { return host.Pumps < 3; };  // the third is inside the list
  EXPECT_EQ(Run(), TAccWalkResult::Stopped);
  ExpectRefsBack();
  EXPECT_GT(tree.Nodes().size(), 0u);
  EXPECT_LT(tree.Nodes().size(), static_cast<std::size_t>(kElements));
  EXPECT_EQ(host.Pumps, 3);
}

namespace {
// The tree by its links, as FreeNodeRects and the readers go: "a(a1,a2),b".
std::wstring ByLinks(TMemTree& tree, TTreeNode node) {
  std::wstring out;
  for (; node; node = tree.NextSibling(node)) {
    if (!out.empty()) out += L",";
    out += tree.Nodes()[tree.Index(node)].Text;
    if (tree.HasChildren(node)) out += L"(" + ByLinks(tree, tree.FirstChild(node)) + L")";
  }
  return out;
}
}  // namespace

// The walk adds depth first; the views hold for any order, and own their records.
TEST(TreeViewStore, LinksAndRecordsHoldForAnyOrderOfAdding) {
  const long before = LiveRecords();
  const TAccLocation rect{1, 2, 3, 4};
  const TAccNodeSource none{nullptr, CHILDID_SELF, S_OK};
  {
    TMemTree tree;
    const TTreeNode a = tree.AddChild(nullptr, L"a", rect, none);
    const TTreeNode b = tree.AddChild(nullptr, L"b", std::nullopt, none);
    const TTreeNode a1 = tree.AddChild(a, L"a1", rect, none);
    tree.AddChild(b, L"b1", rect, none);
    const TTreeNode a2 = tree.AddChild(a, L"a2", std::nullopt, none);
    tree.AddChild(nullptr, L"c", rect, none);
    tree.AddChild(a2, L"a21", rect, none);
    EXPECT_EQ(ByLinks(tree, tree.FirstTop()), L"a(a1,a2(a21)),b(b1),c");
    EXPECT_EQ(LiveRecords() - before, 5);
    ASSERT_NE(tree.Rect(a1), nullptr);
    EXPECT_EQ(tree.Rect(a1)->Height, 4);

    // a1, its siblings after it and their descendants; not a, b or what hangs there.
    FreeNodeRects(tree, a1);
    EXPECT_EQ(LiveRecords() - before, 3);
    EXPECT_EQ(tree.Rect(a1), nullptr);
    EXPECT_NE(tree.Rect(a), nullptr);
    EXPECT_EQ(ByLinks(tree, tree.FirstTop()), L"a(a1,a2(a21)),b(b1),c") << "the nodes stay";

    tree.Clear();
    EXPECT_EQ(tree.FirstTop(), nullptr);
    EXPECT_EQ(LiveRecords(), before);
    tree.AddChild(nullptr, L"again", rect, none);
    EXPECT_EQ(ByLinks(tree, tree.FirstTop()), L"again");
  }
  EXPECT_EQ(LiveRecords(), before) << "a view frees its records when it goes";
}
