// accdump --in-process against the walk across processes: for every walking command, on the
// fixture's trees (fixed, generated, flat, hostile answers, the check tree, a framed child
// window) and the demo, stdout, stderr and the exit code are byte for byte the same; and
// where the agent cannot run, the walk goes across processes with a note.
#include "accdumprun.h"
#include "fixtureprocess.h"
#include "handles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

struct TTarget {
  const wchar_t* Name;
  const wchar_t* Fixture;  // accfixture's options; null: the demo
  const wchar_t* Window;   // how accdump names it; null: --hwnd of the ready file
};

const TTarget kTargets[] = {
    {L"fixed", L"", nullptr},
    {L"generated", L"--size 40", nullptr},
    {L"flat", L"--flat 40", nullptr},
    {L"hostile answers",
     L"--answer get_accValue:1.1:0x80004001 --answer get_accDescription:2:none "
     L"--answer get_accHelp:1.2:empty --answer get_accKeyboardShortcut:2.1:ok=Alt+\u0416 "
     L"--lying-count 1:1073741824:fail --huge-text 70000",
     nullptr},
    {L"check tree", L"--checks faulty", nullptr},
};

// Every walking command, the path lookup of each action's command included.
const wchar_t* const kCommands[] = {
    L"",
    L"--format json",
    L"--paths --depth 2",
    L"--path 1",
    L"--find-contains а",
    L"--find-role list_item --format json",
    L"--check",
    L"--check --format sarif",
    L"--compare COMPARE",
    L"--path 0 --get state",
    L"--find-state focusable --get name",
};

void Replace(std::wstring& s, const std::wstring& what, const std::wstring& with) {
  const std::size_t at = s.find(what);
  if (at != std::wstring::npos) s.replace(at, what.size(), with);
}

void ExpectSameEverywhere(const std::wstring& window, const std::wstring& label) {
  // The file --compare reads: an earlier dump, taken across processes.
  const std::wstring before = TempFile(L"agent-before-");
  {
    const TChildRun json = Accdump(window + L" --format json");
    ASSERT_EQ(json.Code, 0u) << json.Err;
    FILE* f = _wfopen(before.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(json.Out.data(), 1, json.Out.size(), f);
    std::fclose(f);
  }
  for (const wchar_t* command : kCommands) {
    std::wstring args = window + L" " + command;
    Replace(args, L"COMPARE", L"\"" + before + L"\"");
    const TChildRun across = Accdump(args);
    const TChildRun inside = Accdump(args + L" --in-process");
    SCOPED_TRACE(Narrow(label) + ": accdump " + Narrow(args));
    EXPECT_EQ(inside.Code, across.Code);
    EXPECT_EQ(inside.Err, across.Err);
    EXPECT_EQ(inside.Out, across.Out);
  }
  DeleteFileW(before.c_str());
}

TEST(AgentWalk, EveryWalkingCommandPrintsWhatTheWalkAcrossProcessesPrints) {
  for (const TTarget& t : kTargets) {
    TFixtureProcess fixture(t.Fixture, WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr) << Narrow(t.Name);
    ExpectSameEverywhere(t.Window ? std::wstring(t.Window) : L"--hwnd " + Hex(fixture.Window()),
                         t.Name);
    EXPECT_TRUE(fixture.Running()) << Narrow(t.Name);
  }
}

// The frame's client object lists its child window, which the dump walks into.
TEST(AgentWalk, AChildWindowWalkedIntoPrintsTheSame) {
  TFixtureProcess fixture(L"--framed \"Рамка агента\"", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  ExpectSameEverywhere(L"--class AccFixtureFrame", L"framed child window");
  EXPECT_TRUE(fixture.Running());
}

// The walk's depth limit cuts inside the target as across processes, and says so the same.
TEST(AgentWalk, ATreeDeeperThanTheWalkIsMarkedWhereItIsCut) {
  TFixtureProcess fixture(L"--chain 1001", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const TChildRun inside = Accdump(L"--hwnd " + Hex(fixture.Window()) + L" --in-process");
  EXPECT_EQ(inside.Code, 0u) << inside.Err;
  // No note of a walk gone across processes: the cut came over the agent's wire.
  EXPECT_EQ(inside.Err, "accdump: cut: depth 1000 (1 node's children not listed)\n");
  const std::vector<std::string> lines = Lines(inside.Out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3].find("Уровень 1000 | pane"), 2u * 999);
  EXPECT_EQ(lines[lines.size() - 2], std::string(2 * 1000, ' ') + "!! cut: depth 1000");
  EXPECT_EQ(lines.back(), "!! incomplete: cut: depth 1000 (1 node's children not listed)");
}

bool Answers(HWND wnd, UINT ms) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ms, &result) != 0;
}

// A member that faults inside the target: the agent lands at its guard, the target lives
// and answers at once, the walk goes on across processes to the same dump as a walk across
// processes alone, and the agent stays off in that process.
TEST(AgentWalk, AFaultInTheTargetLeavesItAliveAndTheDumpWhole) {
  struct TCase {
    const wchar_t* Fault;
    const char* Code;
  };
  const TCase cases[] = {
      {L"get_accRole:1.1:access", "0xC0000005"},         // an object's readout
      {L"get_accName:2.3:raise", "0xE06D7363"},          // a simple element's name, by its parent
      {L"get_accChildCount:root:access", "0xC0000005"},  // before any node
      {L"Next:1:raise", "0xE06D7363"},                   // inside the children's list
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Fault));
    TFixtureProcess fixture(std::wstring(L"--fault ") + c.Fault, WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const std::wstring args = L"--hwnd " + Hex(fixture.Window());
    const TChildRun inside = Accdump(args + L" --in-process");
    EXPECT_TRUE(fixture.Running());
    EXPECT_TRUE(Answers(fixture.Window(), 1000));
    EXPECT_NE(
        inside.Err.find(std::string("accdump: note: a fault in the target (exception ") + c.Code),
        std::string::npos)
        << inside.Err;
    EXPECT_NE(inside.Err.find("the walk goes on across processes from where it was\n"),
              std::string::npos)
        << inside.Err;
    // The fault is spent: what a walk across processes reads now is the whole tree.
    const TChildRun across = Accdump(args);
    EXPECT_EQ(inside.Code, 0u);
    EXPECT_EQ(inside.Code, across.Code);
    EXPECT_EQ(inside.Out, across.Out);
    const TChildRun again = Accdump(args + L" --in-process");
    EXPECT_EQ(again.Out, across.Out);
    EXPECT_EQ(again.Err,
              "accdump: note: the agent was switched off in this process by an earlier fault; "
              "walking across processes\n");
    EXPECT_TRUE(fixture.Running());
  }
}

// A target that stops answering or ends: the exits and the words of the walk across
// processes, within --timeout; a call blocked in the target is told as the agent's records
// that do not come.
TEST(AgentWalk, ATargetThatHangsOrEndsGetsTheExitsOfTheWalkAcrossProcesses) {
  struct TCase {
    const wchar_t* Fixture;
    DWORD Code;
    const char* Err;
  };
  const TCase cases[] = {
      {L"--freeze 30", 5,
       "accdump: the target does not answer: its window thread took no message (WM_NULL) within "
       "2 s; nothing was read\n"},
      {L"--sleep get_accName:2.3:30", 5,
       "accdump: the target stopped answering: the agent's next records gave no answer within 2 "
       "s; the nodes read before that are shown\n"},
      {L"--exit-after 40", 4,
       "accdump: the target window ended during the dump; the nodes read before that are "
       "shown\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Narrow(c.Fixture));
    TFixtureProcess fixture(c.Fixture, WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const ULONGLONG start = GetTickCount64();
    const TChildRun inside =
        Accdump(L"--hwnd " + Hex(fixture.Window()) + L" --in-process --timeout 2");
    EXPECT_LT(GetTickCount64() - start, 10000u);
    EXPECT_EQ(inside.Code, c.Code);
    EXPECT_EQ(inside.Err, c.Err);
    EXPECT_EQ(Lines(inside.Out).front(), "window: class \"DirectUIHWND\", title \"accfixture\"");
    EXPECT_EQ(Lines(inside.Out).back().rfind("!! incomplete: ", 0), 0u) << inside.Out;
  }
}

struct TLook {
  DWORD Pid;
  const wchar_t* Class;
  HWND Found;
};

// The process's top-level window of that class, or one inside its top-level windows.
BOOL CALLBACK VisitTop(HWND top, LPARAM lp) {
  TLook& l = *reinterpret_cast<TLook*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(top, &pid);
  if (pid != l.Pid) return TRUE;
  wchar_t name[64] = {};
  GetClassNameW(top, name, 64);
  l.Found = std::wstring(name) == l.Class ? top : FindWindowExW(top, nullptr, l.Class, nullptr);
  return l.Found ? FALSE : TRUE;
}

// A program of its own, ended by force with the owner; Window waits for its window of cls.
class TProgram {
public:
  TProgram(const std::wstring& command, const wchar_t* cls) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::wstring line = command;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
      return;
    process_.reset(pi.hProcess);
    CloseHandle(pi.hThread);
    TLook look = {pi.dwProcessId, cls, nullptr};
    for (int i = 0; i < 300 && !look.Found; ++i) {
      Sleep(50);
      EnumWindows(VisitTop, reinterpret_cast<LPARAM>(&look));
    }
    wnd_ = look.Found;
    Sleep(500);  // its window filled in
  }
  ~TProgram() {
    if (process_) TerminateProcess(process_.Get(), 1);
  }
  HWND Window() const { return wnd_; }
  bool Running() const {
    return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
  }

private:
  KernelHandle process_;
  HWND wnd_ = nullptr;
};

// The demo, and the platform's notepad, whose edit is a child window the dump walks into
// through the platform's own proxy, made inside the target here.
TEST(AgentWalk, TheDemoAndNotepadPrintTheSame) {
  struct TCase {
    std::wstring Command;
    const wchar_t* Class;
  };
  const TCase cases[] = {
      {L"\"" + WinePath(ACCDEMO_EXE) + L"\"", L"DirectUIHWND"},
      {L"notepad.exe", L"Notepad"},
  };
  for (const TCase& c : cases) {
    TProgram program(c.Command, c.Class);
    ASSERT_NE(program.Window(), nullptr) << Narrow(c.Command);
    ExpectSameEverywhere(L"--hwnd " + Hex(program.Window()), c.Command);
    EXPECT_TRUE(program.Running());
  }
}

// accdump alone in a folder: no agent beside it.
TEST(AgentWalk, WithoutItsAgentFileWalksAcrossProcessesWithANote) {
  TFixtureProcess fixture(L"", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"accdump-alone-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring alone = folder + L"accdump.exe";
  ASSERT_TRUE(CopyFileW(WinePath(ACCDUMP_EXE).c_str(), alone.c_str(), FALSE));
  const std::wstring args = L" --hwnd " + Hex(fixture.Window());
  const TChildRun across = Accdump(args);
  const TChildRun inside = RunChild(L"\"" + alone + L"\"" + args + L" --in-process", 60000, false);
  DeleteFileW(alone.c_str());
  RemoveDirectoryW(folder.c_str());
  EXPECT_EQ(inside.Code, across.Code);
  EXPECT_EQ(inside.Out, across.Out);
  EXPECT_NE(inside.Err.find("accdump: note: there is no agent "), std::string::npos) << inside.Err;
  EXPECT_NE(inside.Err.find("; walking across processes\n"), std::string::npos) << inside.Err;
}

}  // namespace
