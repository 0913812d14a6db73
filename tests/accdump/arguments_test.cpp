// accdump's arguments as a program takes them: each mistake one line, no option twice.
#include "toolkit.h"

namespace {

TEST(Arguments, EachMistakeIsOneLineAndNoOptionComesTwice) {
  struct Case {
    const wchar_t* Args;
    DWORD Code;
    const char* Err;  // the first line of stderr, whole
  };
  const Case cases[] = {
      {L"--help bogus", 64,
       "accdump: --help takes a command (dump, find, do, select, set-value, get, watch, compare, "
       "check, rules) or an option's name, not \"bogus\""},
      {L"--class A --class B", 64, "accdump: --class is given twice; each option comes once"},
      {L"--class A --find x --find=y", 64,
       "accdump: --find is given twice; each option comes once"},
      {L"--class DirectUIHWND --watch --events bogus", 64, nullptr},
      {L"--class A --wait soon", 64,
       "accdump: --wait takes seconds to wait for the window, not \"soon\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(c.Args);
    EXPECT_EQ(run.Code, c.Code);
    const std::vector<std::string> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 2u) << run.Err;
    if (c.Err) {
      EXPECT_EQ(lines[0], c.Err);
    }
    EXPECT_EQ(lines[1], "try accdump --help");
    EXPECT_EQ(run.Out, "");
  }
  EXPECT_EQ(InProcess(L"--help watch").Code, 0u);

  // An empty title names a window one can see, never one of the system's hidden ones.
  const TChildRun untitled = InProcess(L"--title \"\" --depth 0 --format json");
  if (untitled.Code != 2) {
    const TJson doc = ParseStrictly(untitled.Out);
    const HWND found = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(
        std::stoull(Utf8(doc.Get(L"window")->Get(L"hwnd")->Str), nullptr, 16)));
    EXPECT_TRUE(IsWindowVisible(found)) << untitled.Out;
  }
}

}  // namespace
