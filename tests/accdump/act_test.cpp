// --do and --select as the fixture's call log records them, and a target that stops
// answering during them.
#include "toolkit.h"

namespace {

std::vector<std::string> ActionLines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.rfind("accSelect", 0) == 0 || l.rfind("accDoDefaultAction", 0) == 0 ||
        l.rfind("performed", 0) == 0)
      out.push_back(l);
  return out;
}

TEST(Act, DoAndSelectCallTheElementWithItsOwnChildId) {
  TLoggedFixture fixture;
  ASSERT_NE(fixture.Process().Window(), nullptr);
  struct Case {
    std::wstring Args;
    DWORD Code;
    std::vector<std::string> Log;  // what the fixture logged, in order
    std::vector<std::string> Out;  // lines stdout must hold
    std::string Err;
  };
  const Case cases[] = {
      {L"--path 0/0 --do",
       0,
       {"accSelect 1.1 0 3", "accDoDefaultAction 1.1 0", "performed 1.1 Применить"},
       {"accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, 0) on 0/0: 0x00000000 S_OK",
        "accDoDefaultAction(0) on 0/0: 0x00000000 S_OK", "0/0  Применить | "},
       ""},
      // A simple element: through its parent, by its id; it has no action to do.
      {L"--path 1/2 --do",
       1,
       {"accSelect 2 3 3", "accDoDefaultAction 2 3"},
       {"accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, 3) on 1: 0x00000000 S_OK",
        "accDoDefaultAction(3) on 1: 0x80020003 DISP_E_MEMBERNOTFOUND", "1/2  Αθήνα | "},
       "accDoDefaultAction(3) on 1 failed: 0x80020003 DISP_E_MEMBERNOTFOUND"},
      // Found by name, an object that its parent lists by id.
      {L"--find 中文按钮 --do",
       0,
       {"accSelect 1.4 0 3", "accDoDefaultAction 1.4 0", "performed 1.4 中文按钮"},
       {"accDoDefaultAction(0) on 0/3: 0x00000000 S_OK"},
       ""},
      {L"--path 1/0 --select",
       0,
       {"accSelect 2 1 3"},
       {"accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, 1) on 1: 0x00000000 S_OK",
        "1/0  Москва | "},
       ""},
      // Neither focusable nor selectable: the server says S_FALSE, which is no success.
      {L"--path 3 --select",
       1,
       {"accSelect 4 0 3"},
       {"0x00000001 S_FALSE"},
       "accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, 0) on 3 failed: 0x00000001 S_FALSE"},
      // Two matches: nothing is called, and both are named.
      {L"--find \"|Пустое имя|\" --do",
       2,
       {},
       {},
       "2 nodes named \"|Пустое имя|\"; name one by --path:\n0/1  |Пустое имя|"},
      {L"--path 0/7 --do", 2, {}, {}, "no node at 0/7"},
      {L"--do", 64, {}, {}, "--do needs the element: --path P or --find TEXT"},
  };
  fixture.NewLines();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(fixture.Window() + L" " + c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    for (const std::string& line : c.Out) EXPECT_TRUE(Has(run.Out, line)) << run.Out;
    EXPECT_EQ(ActionLines(fixture.NewLines()), c.Log);
  }

  // The element as it reads after the action, in JSON: the focus moved to it.
  const TChildRun run = Accdump(fixture.Window() + L" --path 1/1 --do --format json");
  const TJson doc = ParseStrictly(run.Out);
  const TJson* element = doc.Get(L"element");
  ASSERT_TRUE(element);
  EXPECT_EQ(element->Get(L"path")->Str, L"1/1");
  EXPECT_EQ(element->Get(L"child_id")->Num, "2");
  const long state = std::stol(element->Get(L"state")->Get(L"number")->Num);
  EXPECT_EQ(state & (STATE_SYSTEM_FOCUSED | STATE_SYSTEM_SELECTED),
            STATE_SYSTEM_FOCUSED | STATE_SYSTEM_SELECTED);
  const std::vector<TJson>& calls = doc.Get(L"calls")->Items;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Get(L"call")->Str, L"accSelect");
  EXPECT_EQ(calls[0].Get(L"flags")->Num, "3");
  EXPECT_EQ(calls[0].Get(L"on")->Str, L"1");
  EXPECT_EQ(calls[1].Get(L"result")->Str, L"DISP_E_MEMBERNOTFOUND");
}

// A target that stops answering: a command gives up after --timeout with exit 5 and names
// the call, whether the window took no messages from the start or one call hangs inside.
TEST(Act, ATargetThatStopsAnsweringEndsTheCommandWithExit5) {
  struct Case {
    const wchar_t* Fixture;
    const wchar_t* Args;
    const char* Err;
  };
  const Case cases[] = {
      {L" --sleep accSelect:2.3:20", L"--path 1/2 --select --timeout 1",
       "the target stopped answering: accSelect gave no answer within 1 s"},
      {L" --sleep get_accChildCount:2:20", L"--find 東京 --timeout 1",
       "get_accChildCount gave no answer within 1 s"},
      {L" --freeze 20", L"--compare Z:\\no\\file.json --timeout 1", "cannot be opened"},
      {L" --freeze 20", L"--path 0 --timeout 1", "the target does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(std::wstring(c.Fixture) + L" / " + c.Args));
    TFixtureProcess fixture(std::wstring(kFixturePos) + c.Fixture, WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    const TChildRun run = Accdump(L"--hwnd " + Hex(fixture.Window()) + L" " + c.Args);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    // The file is looked at before the window is; a missing one is that error, not a hang.
    EXPECT_EQ(run.Code, Has(c.Args, L"--compare") ? 65u : 5u) << run.Err;
    EXPECT_LT(took.count(), 10000);
  }
}

}  // namespace
