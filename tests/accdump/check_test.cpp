// accdump --check against accfixture's check tree in another process: each rule found at its
// one fault and nowhere in the clean twin, what --ignore and --fail-on count, the rules'
// listing, the arguments it refuses, and a target that hangs in one of the check's own
// calls. The SARIF form is validated by the SARIF Multitool (check-sarif.sh).
#include "check.h"
#include "accdumprun.h"
#include "commands.h"
#include "fixtureprocess.h"
#include "handles.h"
#include "inprocess.h"
#include "utf.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const wchar_t kFixturePos[] = L"--pos 700,560";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using TFound = std::set<std::pair<std::string, std::string>>;  // rule id, path

// The findings of a text check: "LEVEL RULE at PATH ...".
TFound Findings(const std::string& out) {
  TFound found;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("error ", 0) != 0 && line.rfind("warning ", 0) != 0) continue;
    const std::size_t id = line.find(' ') + 1;
    const std::size_t at = line.find(" at ", id);
    const std::size_t end = line.find(' ', at + 4);
    found.insert({line.substr(id, at - id), line.substr(at + 4, end - at - 4)});
  }
  return found;
}

// Where the faulty tree has its one fault of each rule (fixturetree.cpp).
const TFound kFaults = {
    {"name-missing", "0"},          {"name-is-role", "1"},      {"no-default-action", "2"},
    {"state-contradiction", "3"},   {"focus-multiple", "4/1"},  {"bad-characters", "5"},
    {"rect-outside-parent", "6/0"}, {"rect-empty", "7"},        {"parent-mismatch", "8/0"},
    {"navigation-mismatch", "9"},   {"duplicate-name", "10/1"}, {"focus-unknown", "(root)"},
};

class CheckTree : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    faulty_ = new TFixtureProcess(std::wstring(kFixturePos) + L" --checks faulty",
                                  WinePath(ACCFIXTURE_DIR));
    clean_ = new TFixtureProcess(L"--pos 60,560 --checks clean", WinePath(ACCFIXTURE_DIR));
  }
  static void TearDownTestSuite() {
    delete faulty_;
    delete clean_;
  }
  static std::wstring Faulty() { return L"--hwnd " + Hex(faulty_->Window()) + L" --check"; }
  static std::wstring Clean() { return L"--hwnd " + Hex(clean_->Window()) + L" --check"; }
  static TFixtureProcess* faulty_;
  static TFixtureProcess* clean_;
};
TFixtureProcess* CheckTree::faulty_ = nullptr;
TFixtureProcess* CheckTree::clean_ = nullptr;

TEST_F(CheckTree, EachRuleIsFoundAtItsFaultAndNowhereInTheCleanTwin) {
  ASSERT_NE(faulty_->Window(), nullptr);
  ASSERT_NE(clean_->Window(), nullptr);
  ASSERT_EQ(kFaults.size(), std::size(kCheckRules));  // one fault for every rule

  const TChildRun faulty = InProcess(Faulty());
  EXPECT_EQ(Findings(faulty.Out), kFaults) << faulty.Out;
  EXPECT_EQ(faulty.Code, 7u) << faulty.Err;
  const std::vector<std::string> lines = Lines(faulty.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "window: class \"DirectUIHWND\", title \"accfixture\"");
  EXPECT_EQ(lines.back(), "summary: 12 rules run, 19 nodes checked; 7 errors, 5 warnings");
  // Each line names the node and says what is wrong with it.
  EXPECT_TRUE(Has(faulty.Out,
                  "error focus-multiple at 4/1 \"Осло\" (list item): it is in the "
                  "focused state, as 4/0 is\n"))
      << faulty.Out;
  EXPECT_TRUE(Has(faulty.Out,
                  "warning bad-characters at 5 \"Звонок \xEE\x9C\x97\" (static text): "
                  "its name holds U+E717 (a private-use character) at 7\n"))
      << faulty.Out;
  EXPECT_TRUE(Has(faulty.Out,
                  "error focus-unknown at (root) \"Проверка\" (client): "
                  "get_accFocus names «Поиск»"))
      << faulty.Out;

  const TChildRun clean = InProcess(Clean());
  EXPECT_EQ(Findings(clean.Out), TFound()) << clean.Out;
  EXPECT_TRUE(Has(clean.Out, "summary: 12 rules run, 20 nodes checked; 0 errors, 0 warnings\n"))
      << clean.Out;
  EXPECT_EQ(clean.Code, 0u) << clean.Err;
}

TEST_F(CheckTree, IgnoreAndFailOnChooseWhatCounts) {
  const std::wstring errors =
      L"name-missing,no-default-action,state-contradiction,focus-multiple,focus-unknown,"
      L"rect-empty,parent-mismatch";
  struct Case {
    std::wstring Args;
    DWORD Code;
    std::size_t Found;
    const char* Summary;
  };
  const Case cases[] = {
      {L" --fail-on warning", 7, 12, "12 rules run, 19 nodes checked; 7 errors, 5 warnings"},
      {L" --ignore " + errors, 0, 5, "5 rules run, 19 nodes checked; 0 errors, 5 warnings"},
      {L" --ignore " + errors + L" --fail-on warning", 7, 5, "0 errors, 5 warnings"},
      {L" --ignore " + errors +
           L",name-is-role,rect-outside-parent,navigation-mismatch,"
           L"duplicate-name,bad-characters --fail-on warning",
       0, 0, "0 rules run, 19 nodes checked; 0 errors, 0 warnings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(Faulty() + c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_EQ(Findings(run.Out).size(), c.Found) << run.Out;
    EXPECT_TRUE(Has(run.Out, c.Summary)) << run.Out;
  }
}

TEST(CheckArguments, RulesAreListedAndBadArgumentsRefused) {
  const TChildRun rules = InProcess(L"--rules --ignore bad-characters");
  EXPECT_EQ(rules.Code, 0u);
  for (const TCheckRule& r : kCheckRules) {
    // CheckRule indexes the table by the enumeration: rows out of its order name wrong rules.
    EXPECT_EQ(&CheckRule(r.Rule), &r) << r.Id;
    EXPECT_EQ(FindCheckRule(r.Id), &r) << r.Id;
    EXPECT_TRUE(Has(rules.Out, std::string(r.Id) + " (" + CheckLevelText(r.Level) + ")"))
        << rules.Out;
    EXPECT_TRUE(Has(rules.Out, r.Why)) << r.Id;
  }
  EXPECT_TRUE(Has(rules.Out, "bad-characters (warning) [ignored]: ")) << rules.Out;

  const struct {
    const wchar_t* Args;
    const char* Err;
  } bad[] = {
      {L"--hwnd 10 --check --ignore name-missing,nope", "not \"nope\""},
      {L"--hwnd 10 --check --fail-on note", "--fail-on is error or warning"},
      {L"--hwnd 10 --format sarif",
       "--format sarif does not go with a dump, which writes text or json"},
      {L"--hwnd 10 --ignore name-missing",
       "--ignore goes with --check or --rules, not with a dump"},
      {L"--hwnd 10 --check --path 1", "--path does not go with --check"},
      {L"--hwnd 10 --check --compare a.json", "--compare and --check are two commands: give one"},
      {L"--hwnd 10 --check --depth 2", "--depth goes with a dump, not with --check"},
      {L"--rules --check", "--check and --rules are two commands: give one"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(c.Args);
    EXPECT_EQ(run.Code, 64u);
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
  }
}

// A call only the check makes blocks in the target: the findings so far are out, then the
// marks naming the call and its node, and the summary; stderr names the call, and the
// process ends with 5 within the timeout.
TEST(CheckHung, ATargetThatStopsAnsweringEndsTheCheckWithExit5) {
  // "Города" (path 4, the fixture's 5) is asked for its navigation once its list is done.
  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --checks faulty --sleep accNavigate:5:20",
                          WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const TChildRun run = Accdump(L"--hwnd " + Hex(fixture.Window()) + L" --check --timeout 1");
  EXPECT_EQ(run.Code, 5u) << run.Err;
  EXPECT_TRUE(Has(run.Err, "the target stopped answering: accNavigate gave no answer within 1 s"))
      << run.Err;
  EXPECT_TRUE(Has(run.Out, "error focus-multiple at 4/1 ")) << run.Out;
  EXPECT_FALSE(Has(run.Out, " at 6/0 ")) << run.Out;
  EXPECT_TRUE(Has(run.Out,
                  "\n!! stopped here: accNavigate among the children of \"Города\" (4) "
                  "gave no answer\n!! incomplete: the target stopped answering: "))
      << run.Out;
  EXPECT_TRUE(
      Has(run.Out, "summary: 12 rules run, 7 nodes checked; 4 errors, 1 warning (incomplete)\n"))
      << run.Out;
}

}  // namespace

// A dialog of the platform's own controls, whose child windows' objects answer nothing under
// Wine: the check reads and checks the client objects shown in their place, and passes over
// what the platform's proxy says of every window (each enabled one focusable, the generic
// role) while it still finds the program's own faults among them.
TEST(CheckChildWindows, TheirClientObjectsAreCheckedAndTheProxysStatesAreNotTheProgramsFaults) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const HWND dialog = CreateWindowExW(0, L"STATIC", L"Диалог", WS_POPUP, 40, 40, 400, 300, nullptr,
                                      nullptr, instance, nullptr);
  ASSERT_NE(dialog, nullptr);
  struct Child {
    const wchar_t* Class;
    std::wstring Text;
    DWORD Style;
    RECT Rect;  // left, top, width, height
  };
  const Child children[] = {
      {L"BUTTON", L"Применить", WS_TABSTOP | BS_PUSHBUTTON, {10, 10, 100, 30}},  // 0: clean
      {L"STATIC", L"\uFFFF\u0002", SS_ICON, {10, 50, 32, 32}},                   // 1: bad name
      {L"STATIC", L"", SS_ETCHEDHORZ, {10, 90, 300, 0}},                   // 2: a separator line
      {L"COMBOBOX", L"", WS_TABSTOP | CBS_DROPDOWN, {10, 100, 200, 120}},  // 3: its edit
      {L"EDIT", L"", WS_TABSTOP | WS_BORDER, {10, 200, 200, 24}},          // 4: no label
  };
  for (const Child& c : children)
    CreateWindowExW(0, c.Class, c.Text.c_str(), WS_CHILD | WS_VISIBLE | c.Style, c.Rect.left,
                    c.Rect.top, c.Rect.right, c.Rect.bottom, dialog, nullptr, instance, nullptr);
  const TChildRun run = InProcess(L"--hwnd " + Hex(dialog) + L" --check");
  const TChildRun dump = InProcess(L"--hwnd " + Hex(dialog) + L" --paths");
  DestroyWindow(dialog);
  if (!Has(dump.Out, " | window 0x")) GTEST_SKIP() << "the platform's window objects answer here";
  EXPECT_EQ(Findings(run.Out), (TFound{{"bad-characters", "1"}, {"name-missing", "4"}}))
      << run.Out << dump.Out;
  EXPECT_TRUE(Has(run.Out, "its name holds U+FFFF (a noncharacter) at 0")) << run.Out;
  // Every node the dump shows is checked: the dialog's five and the combo box's edit.
  EXPECT_TRUE(Has(run.Out, " 6 nodes checked")) << run.Out << dump.Out;
}
