// accdump.exe as scripts run it: a child process with its output on pipes, dumping
// accfixture.exe's tree as JSON and as text against the expected files beside this test,
// and its exits for a missing window, a window without an accessible object, bad
// arguments, a target that dies or stops answering in the middle of the dump, a reader
// that goes away and a full disk; the output arriving as the walk goes; the DirectUIHWND
// found inside its titled frame.
//
// The expected files hold rectangles in the fixture's client coordinates (the dump's are
// screen pixels, moved back by the client origin before comparing) and the role and state
// texts of Wine's en-US oleacc.
#include "accdumprun.h"
#include "fixtureprocess.h"
#include "handles.h"
#include "jsonparse.h"
#include "oleacc.hpp"
#include "utf.h"
#include "windowclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string Expected(const char* name) {
  return ReadAll(WinePath(ACCDUMP_EXPECTED_DIR) + std::wstring(name, name + std::strlen(name)));
}

// Rewrites every match of re through f(match) -> replacement.
template <class F>
std::string Rewrite(const std::string& text, const std::regex& re, F&& f) {
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    out += f(*it);
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  return out;
}

// Screen rectangles back to the fixture's client coordinates, and the handle (new each
// run) to a fixed word.
std::string Normalise(const std::string& dump, POINT origin) {
  auto num = [](const std::ssub_match& m) { return std::stol(m.str()); };
  std::string s =
      Rewrite(dump, std::regex("\"left\": (-?\\d+), \"top\": (-?\\d+)"), [&](const std::smatch& m) {
        return "\"left\": " + std::to_string(num(m[1]) - origin.x) +
               ", \"top\": " + std::to_string(num(m[2]) - origin.y);
      });
  s = Rewrite(s, std::regex("\\| (-?\\d+),(-?\\d+) (\\d+)x(\\d+)"), [&](const std::smatch& m) {
    return "| " + std::to_string(num(m[1]) - origin.x) + "," +
           std::to_string(num(m[2]) - origin.y) + " " + m[3].str() + "x" + m[4].str();
  });
  return std::regex_replace(s, std::regex("\"hwnd\": \"0x[0-9A-F]+\""), "\"hwnd\": \"HWND\"");
}

bool EnglishPlatformTexts() {
  return FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_PUSHBUTTON) == L"push button" &&
         FetchPlatformText(GetStateTextW, 0) == L"normal";
}

// Away from the corner where the in-process servers of other tests sit, so --point finds
// the fixture.
const wchar_t kFixturePos[] = L"--pos 700,560";

TEST(AccdumpProcess, FixtureTreeMatchesTheExpectedDumps) {
  if (!EnglishPlatformTexts())
    GTEST_SKIP() << "the expected files hold the en-US role and state texts";
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const POINT origin = fixture.Screen(0, 0);
  const POINT inside = fixture.Screen(240, 5);
  const std::wstring hwnd = L"--hwnd " + Hex(fixture.Window());
  struct Case {
    std::wstring Args;
    const char* File;
  };
  const Case cases[] = {
      {L"--class DirectUIHWND --title accfixture --format json", "fixture.json"},
      {hwnd, "fixture.txt"},
      {L"--format text --point " + std::to_wstring(inside.x) + L"," + std::to_wstring(inside.y),
       "fixture.txt"},
      {hwnd + L" --depth 1", "fixture-depth1.txt"},
      {hwnd + L" --format json --depth 1", "fixture-depth1.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = Accdump(c.Args);
    EXPECT_EQ(run.Code, 0u) << run.Err;
    EXPECT_EQ(run.Err, "");
    const std::string want = Expected(c.File);
    ASSERT_FALSE(want.empty()) << "no expected file " << c.File;
    EXPECT_EQ(Normalise(run.Out, origin), want);
    if (std::strstr(c.File, ".json")) {
      TJson doc;
      std::string error;
      EXPECT_TRUE(TJsonParser::Parse(run.Out, doc, error)) << error;
      wchar_t padded[24];
      std::swprintf(
          padded, 24, L"0x%08llX",
          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(fixture.Window())));
      EXPECT_EQ(doc.Get(L"window")->Get(L"hwnd")->Str, padded);
    }
  }
  EXPECT_TRUE(fixture.Running());
}

// A window that answers WM_GETOBJECT with something that is no object.
LRESULT CALLBACK NoObjectProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GETOBJECT) return 0x7654321;
  return DefWindowProcW(wnd, msg, wp, lp);
}

TEST(AccdumpProcess, ErrorExitsNameWhatWentWrong) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  constexpr wchar_t kClass[] = L"AccdumpNoObject", kChildClass[] = L"AccdumpNoObjectChild";
  RegisterWindowClass(instance, {.Name = kClass, .Proc = NoObjectProc, .Cursor = nullptr});
  HWND noObject = CreateWindowExW(0, kClass, L"no object", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  instance, nullptr);
  ASSERT_NE(noObject, nullptr);
  // Found by class though it is no top-level window, as a DirectUI program's panel is not.
  RegisterWindowClass(instance, {.Name = kChildClass, .Proc = NoObjectProc, .Cursor = nullptr});
  HWND frame = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               instance, nullptr);
  HWND panel = CreateWindowExW(0, kChildClass, L"", WS_CHILD, 0, 0, 10, 10, frame, nullptr,
                               instance, nullptr);
  ASSERT_NE(panel, nullptr);
  HWND gone = CreateWindowExW(0, kClass, L"gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              instance, nullptr);
  const std::wstring goneHex = Hex(gone);
  DestroyWindow(gone);

  struct Case {
    std::wstring Args;
    DWORD Code;
    std::string Err;  // what stderr must hold
    std::string Out;  // what stdout must hold ("" for nothing at all)
  };
  const Case cases[] = {
      {L"--class NoSuchClassForAccdump", 2, "no window of class \"NoSuchClassForAccdump\"", ""},
      {L"--title \"Нет такого окна\"", 2, "no window titled \"Нет такого окна\"", ""},
      {L"--class DirectUIHWND --title \"Нет такого окна\"", 2,
       "of class \"DirectUIHWND\" that is or is inside a window titled \"Нет такого окна\"", ""},
      {L"--hwnd " + goneHex, 2, "no window 0x", ""},
      // The header comes before the first call, so it is there, marked.
      {L"--hwnd " + Hex(noObject), 3, "Ошибка вызова AccessibleObjectFromWindow!\n",
       "window: class \"AccdumpNoObject\", title \"no object\"\n!! incomplete: the window gives "
       "no accessible object\n"},
      {L"--class AccdumpNoObjectChild", 3, "Ошибка вызова AccessibleObjectFromWindow!\n",
       "!! incomplete: the window gives no accessible object"},
      // One line for a bad argument, and where to read more.
      {L"", 64,
       "accdump: no window named: give --class, --title, --hwnd or --point\ntry accdump --help\n",
       ""},
      {L"--class X --format xml", 64,
       "accdump: --format is text, json or sarif, not \"xml\"\ntry accdump --help\n", ""},
      {L"--depth", 64, "accdump: --depth needs a value\ntry accdump --help\n", ""},
      {L"--class X --timeout soon", 64,
       "accdump: --timeout takes seconds (0 for no limit), not \"soon\"\n", ""},
      {L"--help", 0, "", "usage: accdump"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = Accdump(c.Args);
    EXPECT_EQ(run.Code, c.Code);
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    if (c.Code == 64) {
      EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 2) << run.Err;
    }
    if (c.Out.empty()) {
      EXPECT_EQ(run.Out, "");
    } else {
      EXPECT_NE(run.Out.find(c.Out), std::string::npos) << run.Out;
    }
  }
  // Exactly the text the window's message box shows, and nothing else.
  EXPECT_EQ(Accdump(L"--hwnd " + Hex(noObject)).Err, "Ошибка вызова AccessibleObjectFromWindow!\n");
  DestroyWindow(noObject);
  DestroyWindow(frame);
  UnregisterClassW(kClass, instance);
  UnregisterClassW(kChildClass, instance);
}

// The fixture ends itself abruptly after answering N calls: the dump is cut there, marked,
// and every node it does show is exactly the node of a whole dump.
TEST(AccdumpProcess, TargetEndingMidDumpGivesTheDumpSoFarMarked) {
  if (!EnglishPlatformTexts())
    GTEST_SKIP() << "the expected files hold the en-US role and state texts";
  const std::vector<std::string> whole = Lines(Expected("fixture.txt"));
  ASSERT_GT(whole.size(), 10u);
  const std::string mark =
      "!! incomplete: the target window ended during the dump; the nodes read before that are "
      "shown";
  std::size_t previous = 0;
  for (int calls : {0, 9, 30, 60, 90}) {
    SCOPED_TRACE(testing::Message() << "--exit-after " << calls);
    TFixtureProcess fixture(std::wstring(kFixturePos) + L" --exit-after " + std::to_wstring(calls),
                            WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const TChildRun run = Accdump(L"--hwnd " + Hex(fixture.Window()));
    EXPECT_EQ(run.Code, 4u);
    EXPECT_NE(run.Err.find("ended during the dump"), std::string::npos) << run.Err;
    const std::vector<std::string> got = Lines(Normalise(run.Out, fixture.Screen(0, 0)));
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.back(), mark);
    ASSERT_LT(got.size() - 1, whole.size());
    for (std::size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], whole[i]) << "line " << i;
    // More calls answered, more of the tree.
    EXPECT_GE(got.size() - 2, previous);
    previous = got.size() - 2;
    if (calls == 0) {
      EXPECT_EQ(got.size(), 2u);
    } else if (calls >= 30) {
      EXPECT_GT(got.size(), 2u);
    }
  }

  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --exit-after 40",
                          WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const TChildRun run = Accdump(L"--format json --hwnd " + Hex(fixture.Window()));
  EXPECT_EQ(run.Code, 4u);
  TJson doc;
  std::string error;
  ASSERT_TRUE(TJsonParser::Parse(run.Out, doc, error)) << error;
  EXPECT_FALSE(doc.Get(L"complete")->B);
  EXPECT_NE(doc.Get(L"incomplete")->Str.find(L"ended during the dump"), std::wstring::npos);
  EXPECT_GT(doc.Get(L"children")->Items.size(), 0u);

  // The message names the command that ran, not the dump's walk beneath it.
  const struct {
    const wchar_t* Args;
    int ExitAfter;  // inside the walk each makes
    const char* Said;
  } commands[] = {
      {L"--find Москва", 40, "ended during --find;"},
      {L"--path 1/0 --set-value x", 8, "ended during --set-value;"},
      {L"--check", 40, "ended during --check;"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(Utf8(c.Args));
    TFixtureProcess ending(
        std::wstring(kFixturePos) + L" --exit-after " + std::to_wstring(c.ExitAfter),
        WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(ending.Window(), nullptr);
    const TChildRun ended = Accdump(L"--hwnd " + Hex(ending.Window()) + L" " + c.Args);
    EXPECT_EQ(ended.Code, 4u);
    EXPECT_NE(ended.Err.find(c.Said), std::string::npos) << ended.Err;
  }
}

// One object that claims 2^30 children (and whose enumerator then fails) loses its own
// children, marked, and nothing else: the dump is whole and exits 0.
TEST(AccdumpProcess, AnAbsurdChildCountCostsOnlyThatObjectsChildren) {
  if (!EnglishPlatformTexts())
    GTEST_SKIP() << "the expected files hold the en-US role and state texts";
  const std::vector<std::string> whole = Lines(Expected("fixture.txt"));
  ASSERT_EQ(whole.size(), 18u);
  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --lying-count 2:1073741824:fail",
                          WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const TChildRun text = Accdump(L"--hwnd " + Hex(fixture.Window()));
  EXPECT_EQ(text.Code, 0u) << text.Err;
  EXPECT_EQ(text.Err, "");
  std::vector<std::string> want(whole.begin(), whole.begin() + 10);  // through "Список городов"
  want.push_back("  !! no children listed: its child count, 1073741824, was refused");
  want.insert(want.end(), whole.begin() + 16, whole.end());
  EXPECT_EQ(Lines(Normalise(text.Out, fixture.Screen(0, 0))), want);

  const TChildRun json = Accdump(L"--format json --hwnd " + Hex(fixture.Window()));
  EXPECT_EQ(json.Code, 0u) << json.Err;
  TJson doc;
  std::string error;
  ASSERT_TRUE(TJsonParser::Parse(json.Out, doc, error)) << error;
  EXPECT_TRUE(doc.Get(L"complete")->B);
  const std::vector<TJson>& top = doc.Get(L"children")->Items;
  ASSERT_EQ(top.size(), 4u);
  ASSERT_NE(top[1].Get(L"children_refused"), nullptr);
  EXPECT_EQ(top[1].Get(L"children_refused")->Num, "1073741824");
  EXPECT_EQ(top[1].Get(L"children")->Items.size(), 0u);
}

// accdump.exe with stdout on a pipe the test reads as the output comes (or on a handle the
// test gives), stderr on a pipe read to its end.
class TAccdumpChild {
public:
  explicit TAccdumpChild(const std::wstring& args, HANDLE out = nullptr) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    KernelHandle outWrite, errWrite;
    if (!out) {
      if (!CreatePipe(outRead_.Out(), outWrite.Out(), &sa, 0)) return;
      SetHandleInformation(outRead_.Get(), HANDLE_FLAG_INHERIT, 0);
      out = outWrite.Get();
    }
    if (!CreatePipe(errRead_.Out(), errWrite.Out(), &sa, 0)) return;
    SetHandleInformation(errRead_.Get(), HANDLE_FLAG_INHERIT, 0);
    process_ = StartChild(L"\"" + WinePath(ACCDUMP_EXE) + L"\" " + args,
                          GetStdHandle(STD_INPUT_HANDLE), out, errWrite.Get());
    if (!process_) return;
    outWrite.reset();
    errWrite.reset();
    err_.emplace(errRead_.Get());
  }
  ~TAccdumpChild() {
    if (process_.Get() && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
      TerminateProcess(process_.Get(), 99);
    outRead_.reset();
    err_.reset();
  }
  TAccdumpChild(const TAccdumpChild&) = delete;
  TAccdumpChild& operator=(const TAccdumpChild&) = delete;

  bool Started() const { return process_.Get() != nullptr; }
  // The next line of stdout without its newline; false at the end of the output.
  bool ReadLine(std::string& line) {
    for (;;) {
      const std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      char chunk[4096];
      DWORD n = 0;
      if (!ReadFile(outRead_.Get(), chunk, sizeof chunk, &n, nullptr) || n == 0) {
        line = std::move(buffer_);
        buffer_.clear();
        return !line.empty();
      }
      buffer_.append(chunk, n);
    }
  }
  // The reader goes away, as `head -1` does after its line.
  void CloseOut() { outRead_.reset(); }
  // The exit code, or kRunning if the process is still there after ms.
  static constexpr DWORD kRunning = 0xFFFFFFFF;
  DWORD Wait(DWORD ms) const {
    DWORD code = kRunning;
    if (WaitForSingleObject(process_.Get(), ms) == WAIT_OBJECT_0)
      GetExitCodeProcess(process_.Get(), &code);
    return code;
  }
  // All of stderr; call after the exit.
  std::string Err() {
    if (!err_) return std::string();
    std::string text = err_->Take();
    err_.reset();
    return text;
  }

private:
  KernelHandle process_, outRead_, errRead_;
  std::optional<TPipeReader> err_;
  std::string buffer_;
};

// The status bar (the last top-level object) takes 3 s to give its name: what comes before
// it must be out by then, in both forms, and the whole output is still exactly the dump.
TEST(AccdumpProcess, OutputArrivesAsTheWalkGoes) {
  if (!EnglishPlatformTexts())
    GTEST_SKIP() << "the expected files hold the en-US role and state texts";
  struct Case {
    const wchar_t* Format;
    const char* File;
  };
  for (const Case& c : {Case{L"text", "fixture.txt"}, Case{L"json", "fixture.json"}}) {
    SCOPED_TRACE(Utf8(c.Format));
    TFixtureProcess fixture(std::wstring(kFixturePos) + L" --sleep get_accName:4:3",
                            WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const ULONGLONG start = GetTickCount64();
    TAccdumpChild dump(L"--format " + std::wstring(c.Format) + L" --hwnd " + Hex(fixture.Window()));
    ASSERT_TRUE(dump.Started());
    std::string out, line;
    ULONGLONG before = 0;  // when the node before the slow one had come
    while (dump.ReadLine(line)) {
      out += line + "\n";
      if (!before && line.find("Скрытая панель") != std::string::npos)
        before = GetTickCount64() - start;
    }
    const DWORD code = dump.Wait(20000);
    const ULONGLONG end = GetTickCount64() - start;
    EXPECT_EQ(code, 0u);
    ASSERT_GT(before, 0u);
    EXPECT_GE(end, before + 2000) << "the nodes before the slow call came at " << before
                                  << " ms, the end at " << end;
    EXPECT_EQ(Normalise(out, fixture.Screen(0, 0)), Expected(c.File));
    // No progress line where stderr is no console.
    EXPECT_EQ(dump.Err(), "");
  }
}

// The fixture sleeps 60 s inside one call; accdump --timeout 1 gives up on it, shows the
// dump up to there with a mark where the walk stood, names the call and exits 5.
TEST(AccdumpProcess, ATargetThatStopsAnsweringMidWalkGivesTheDumpSoFarAndExit5) {
  if (!EnglishPlatformTexts())
    GTEST_SKIP() << "the expected files hold the en-US role and state texts";
  const std::vector<std::string> whole = Lines(Expected("fixture.txt"));
  ASSERT_EQ(whole.size(), 18u);
  struct Case {
    const wchar_t* Sleep;
    std::size_t
        Shown;  // lines of the whole dump before the mark, header and client object included
    const char* Mark;
    const char* Call;
  };
  const Case cases[] = {
      // The client object's list, before any node.
      {L"Next:root:60", 2, "!! stopped here: AccessibleChildren gave no answer",
       "AccessibleChildren"},
      // The name of the last top-level object.
      {L"get_accName:4:60", 17, "!! stopped here: get_accName gave no answer", "get_accName"},
      // The readout of an element: it is left out, the mark in its place.
      {L"get_accRole:2.2:60", 11, "  !! stopped here: get_accRole of \"東京\" gave no answer",
       "get_accRole"},
      // The count of an object just added, and the first element of its list.
      {L"get_accChildCount:1.2:60", 5, "    !! stopped here: get_accChildCount gave no answer",
       "get_accChildCount"},
      {L"get_accName:1.2.1:60", 5, "    !! stopped here: get_accName gave no answer",
       "get_accName"},
      // The release of an object once its parent's list is done: the target blocks as its
      // last reference goes.
      {L"Release:1.1:60", 9, "  !! stopped here: Release gave no answer", "Release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Sleep));
    TFixtureProcess fixture(std::wstring(kFixturePos) + L" --sleep " + c.Sleep,
                            WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const ULONGLONG start = GetTickCount64();
    const TChildRun run = Accdump(L"--timeout 1 --hwnd " + Hex(fixture.Window()));
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(run.Code, 5u);
    EXPECT_LT(took, 8000u);
    const std::string why = std::string("the target stopped answering: ") + c.Call +
                            " gave no answer within 1 s; the nodes read before that are shown";
    EXPECT_EQ(run.Err, "accdump: " + why + "\n");
    std::vector<std::string> want(whole.begin(),
                                  whole.begin() + static_cast<std::ptrdiff_t>(c.Shown));
    want.push_back(c.Mark);
    want.push_back("!! incomplete: " + why);
    EXPECT_EQ(Lines(Normalise(run.Out, fixture.Screen(0, 0))), want);
  }

  // JSON stays valid and marks the node whose list stopped.
  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --sleep get_accRole:2.2:60",
                          WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const TChildRun run = Accdump(L"--format json --timeout 1 --hwnd " + Hex(fixture.Window()));
  EXPECT_EQ(run.Code, 5u);
  TJson doc;
  std::string error;
  ASSERT_TRUE(TJsonParser::Parse(run.Out, doc, error)) << error << "\n" << run.Out;
  EXPECT_FALSE(doc.Get(L"complete")->B);
  EXPECT_NE(doc.Get(L"incomplete")->Str.find(L"get_accRole gave no answer within 1 s"),
            std::wstring::npos);
  const std::vector<TJson>& top = doc.Get(L"children")->Items;
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].Get(L"incomplete"), nullptr);
  const TJson& list = top[1];
  EXPECT_EQ(list.Get(L"name")->Str, L"Список городов");
  ASSERT_NE(list.Get(L"incomplete"), nullptr);
  EXPECT_EQ(list.Get(L"incomplete")->Str, L"get_accRole of \"東京\" gave no answer");
  ASSERT_EQ(list.Get(L"children")->Items.size(), 1u);
  EXPECT_EQ(list.Get(L"children")->Items[0].Get(L"name")->Str, L"Москва");
}

// A window whose thread takes no messages is not called at all; it is asked again until
// --timeout has passed, whether or not the system counts it hung meanwhile, and a target
// that recovers within that time is dumped whole.
TEST(AccdumpProcess, AWindowThatTakesNoMessagesIsWaitedForUpToTheTimeout) {
  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --freeze 60", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  ULONGLONG start = GetTickCount64();
  TChildRun run = Accdump(L"--timeout 1 --hwnd " + Hex(fixture.Window()));
  EXPECT_EQ(run.Code, 5u);
  EXPECT_LT(GetTickCount64() - start, 5000u);
  EXPECT_NE(run.Err.find("accdump: the target does not answer: its window thread"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(Lines(run.Out).size(), 2u) << run.Out;  // the header and the mark

  for (int i = 0; i < 150 && !IsHungAppWindow(fixture.Window()); ++i) Sleep(100);
  ASSERT_TRUE(IsHungAppWindow(fixture.Window()));
  start = GetTickCount64();
  run = Accdump(L"--format json --timeout 2 --hwnd " + Hex(fixture.Window()));
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_EQ(run.Code, 5u);
  EXPECT_GE(took, 2000u) << "counted hung by the system, it is still given --timeout";
  EXPECT_LT(took, 6000u);
  EXPECT_EQ(run.Err,
            "accdump: the target does not answer: its window thread has stopped taking messages "
            "(2 s waited); nothing was read\n");
  TJson doc;
  std::string error;
  ASSERT_TRUE(TJsonParser::Parse(run.Out, doc, error)) << error;
  EXPECT_FALSE(doc.Get(L"complete")->B);
  EXPECT_EQ(doc.Get(L"children")->Items.size(), 0u);
}

TEST(AccdumpProcess, ATargetPausedLongerThanTheSystemsJudgementIsDumpedOnceItRecovers) {
  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --freeze 9", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  for (int i = 0; i < 150 && !IsHungAppWindow(fixture.Window()); ++i) Sleep(100);
  ASSERT_TRUE(IsHungAppWindow(fixture.Window()));
  const ULONGLONG start = GetTickCount64();
  const TChildRun run = Accdump(L"--timeout 60 --hwnd " + Hex(fixture.Window()));
  EXPECT_EQ(run.Code, 0u) << run.Err;
  EXPECT_EQ(Lines(run.Out).size(), 18u) << run.Out;
  EXPECT_LT(GetTickCount64() - start, 20000u);
}

// With no limit, a target that hangs inside the first call still gets the header out.
TEST(AccdumpProcess, TheHeaderComesBeforeTheFirstCallWhateverTheTimeout) {
  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --sleep get_accChildCount:root:8",
                          WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const ULONGLONG start = GetTickCount64();
  TAccdumpChild dump(L"--timeout 0 --hwnd " + Hex(fixture.Window()));
  ASSERT_TRUE(dump.Started());
  std::string line;
  ASSERT_TRUE(dump.ReadLine(line));
  EXPECT_LT(GetTickCount64() - start, 5000u) << "the header waited for the blocked call";
  EXPECT_EQ(line, "window: class \"DirectUIHWND\", title \"accfixture\"");
  // The rest once the call returns: read, so no pipe fills.
  int lines = 1;
  while (dump.ReadLine(line)) ++lines;
  EXPECT_EQ(lines, 18);  // the header, the root and the 16 nodes
  EXPECT_EQ(dump.Wait(30000), 0u) << dump.Err();
}

// 20,000 elements take minutes to walk: a reader that leaves after the first line (as
// `accdump | head -1`) ends the dump at once and quietly; a full disk at once with a message.
TEST(AccdumpProcess, AReaderThatGoesAwayOrAFullDiskEndsTheDumpAtOnce) {
  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --flat 20000", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring args = L"--hwnd " + Hex(fixture.Window());
  {
    TAccdumpChild dump(args);
    ASSERT_TRUE(dump.Started());
    std::string line;
    ASSERT_TRUE(dump.ReadLine(line));
    EXPECT_EQ(line, "window: class \"DirectUIHWND\", title \"accfixture\"");
    const ULONGLONG closed = GetTickCount64();
    dump.CloseOut();
    EXPECT_EQ(dump.Wait(10000), 1u);
    EXPECT_LT(GetTickCount64() - closed, 3000u);
    EXPECT_EQ(dump.Err(), "");
  }
  {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    // Wine reaches the Unix root as Z:, and Linux's full device fails every write with ENOSPC.
    KernelHandle full(CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                                  nullptr));
    ASSERT_NE(full.Get(), INVALID_HANDLE_VALUE);
    const ULONGLONG start = GetTickCount64();
    TAccdumpChild dump(args, full.Get());
    ASSERT_TRUE(dump.Started());
    EXPECT_EQ(dump.Wait(10000), 1u);
    EXPECT_LT(GetTickCount64() - start, 4000u);
    const std::string err = dump.Err();
    EXPECT_EQ(err.rfind("accdump: the output could not be written: ", 0), 0u) << err;
    EXPECT_NE(err.find("(error 112)\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_TRUE(fixture.Running());
}

// A DirectUI program's panel is an untitled child of its titled frame.
TEST(AccdumpProcess, ClassAndTitleFindThePanelInsideItsFrame) {
  if (!EnglishPlatformTexts())
    GTEST_SKIP() << "the expected files hold the en-US role and state texts";
  const std::wstring title = L"Окно accfixture " + std::to_wstring(GetCurrentProcessId());
  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --framed \"" + title + L"\"",
                          WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::string titleUtf8 = Utf8(title);

  TChildRun run = Accdump(L"--class DirectUIHWND --title \"" + title + L"\"");
  EXPECT_EQ(run.Code, 0u) << run.Err;
  EXPECT_EQ(run.Err, "");
  std::vector<std::string> want = Lines(Expected("fixture.txt"));
  want[0] = "window: class \"DirectUIHWND\", title \"\"";
  EXPECT_EQ(Lines(Normalise(run.Out, fixture.Screen(0, 0))), want);

  // The title alone finds the frame, dumped as asked, and says how to reach the panel.
  run = Accdump(L"--title \"" + title + L"\"");
  EXPECT_EQ(run.Code, 0u) << run.Err;
  EXPECT_EQ(run.Out.rfind("window: class \"AccFixtureFrame\", title \"" + titleUtf8 + "\"\n", 0),
            0u)
      << run.Out;
  EXPECT_EQ(
      run.Err,
      "accdump: hint: \"" + titleUtf8 +
          "\" is a window of class \"AccFixtureFrame\" that holds a DirectUIHWND; for that one: "
          "accdump --class DirectUIHWND --title \"" +
          titleUtf8 + "\"\n");

  // A frame of both the class and the title is the window itself.
  run = Accdump(L"--class AccFixtureFrame --title \"" + title + L"\"");
  EXPECT_EQ(run.Code, 0u) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Out.rfind("window: class \"AccFixtureFrame\"", 0), 0u) << run.Out;
}

}  // namespace
