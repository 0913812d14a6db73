// accdump.exe as scripts run it: a child process with its output on pipes, dumping
// accfixture.exe's tree as JSON and as text against the expected files beside this test,
// and its exits for a missing window, a window without an accessible object, bad
// arguments and a target that dies in the middle of the dump.
//
// The expected files hold rectangles in the fixture's client coordinates (the dump's are
// screen pixels, moved back by the client origin before comparing) and the role and state
// texts of Wine's en-US oleacc.
#include "fixtureprocess.h"
#include "jsonparse.h"
#include "oleacc.hpp"
#include "utf.h"
#include "windowclass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string Expected(const char* name) {
  return ReadAll(WinePath(ACCDUMP_EXPECTED_DIR) + std::wstring(name, name + std::strlen(name)));
}

std::wstring Hex(HWND wnd) {
  wchar_t text[24];
  std::swprintf(text, 24, L"0x%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return text;
}

// Runs accdump.exe, handling this thread's messages meanwhile: a window of this test may
// be what it dumps.
TChildRun Accdump(const std::wstring& args) {
  return RunChild(L"\"" + WinePath(ACCDUMP_EXE) + L"\" " + args, 60000, false);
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
  std::string s = Rewrite(dump, std::regex("\"left\": (-?\\d+), \"top\": (-?\\d+)"), [&](const std::smatch& m) {
    return "\"left\": " + std::to_string(num(m[1]) - origin.x) + ", \"top\": " +
           std::to_string(num(m[2]) - origin.y);
  });
  s = Rewrite(s, std::regex("\\| (-?\\d+),(-?\\d+) (\\d+)x(\\d+)"), [&](const std::smatch& m) {
    return "| " + std::to_string(num(m[1]) - origin.x) + "," + std::to_string(num(m[2]) - origin.y) +
           " " + m[3].str() + "x" + m[4].str();
  });
  return std::regex_replace(s, std::regex("\"hwnd\": \"0x[0-9A-F]+\""), "\"hwnd\": \"HWND\"");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool EnglishPlatformTexts() {
  return FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_PUSHBUTTON) == L"push button" &&
         FetchPlatformText(GetStateTextW, 0) == L"normal";
}

// Away from the corner where the in-process servers of other tests sit, so --point finds
// the fixture.
const wchar_t kFixturePos[] = L"--pos 700,560";

TEST(AccdumpProcess, FixtureTreeMatchesTheExpectedDumps) {
  if (!EnglishPlatformTexts()) GTEST_SKIP() << "the expected files hold the en-US role and state texts";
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
      {L"--format text --point " + std::to_wstring(inside.x) + L"," + std::to_wstring(inside.y), "fixture.txt"},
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
      std::swprintf(padded, 24, L"0x%08llX",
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
  HWND noObject = CreateWindowExW(0, kClass, L"no object", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, instance, nullptr);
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
       "of class \"DirectUIHWND\" and titled \"Нет такого окна\"", ""},
      {L"--hwnd " + goneHex, 2, "no window 0x", ""},
      {L"--hwnd " + Hex(noObject), 3, "Ошибка вызова AccessibleObjectFromWindow!\n", ""},
      {L"--class AccdumpNoObjectChild", 3, "Ошибка вызова AccessibleObjectFromWindow!\n", ""},
      {L"", 64, "usage: accdump", ""},
      {L"--class X --format xml", 64, "--format is text or json, not \"xml\"", ""},
      {L"--depth", 64, "--depth needs a value", ""},
      {L"--help", 0, "", "usage: accdump"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = Accdump(c.Args);
    EXPECT_EQ(run.Code, c.Code);
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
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
  if (!EnglishPlatformTexts()) GTEST_SKIP() << "the expected files hold the en-US role and state texts";
  const std::vector<std::string> whole = Lines(Expected("fixture.txt"));
  ASSERT_GT(whole.size(), 10u);
  const std::string mark =
      "!! incomplete: the target window ended during the dump; the nodes read before that are shown";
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

  TFixtureProcess fixture(std::wstring(kFixturePos) + L" --exit-after 40", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const TChildRun run = Accdump(L"--format json --hwnd " + Hex(fixture.Window()));
  EXPECT_EQ(run.Code, 4u);
  TJson doc;
  std::string error;
  ASSERT_TRUE(TJsonParser::Parse(run.Out, doc, error)) << error;
  EXPECT_FALSE(doc.Get(L"complete")->B);
  EXPECT_NE(doc.Get(L"incomplete")->Str.find(L"ended during the dump"), std::wstring::npos);
  EXPECT_GT(doc.Get(L"children")->Items.size(), 0u);
}

}  // namespace
