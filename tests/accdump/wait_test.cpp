// --wait: a target started late is waited for, one that never comes gives exit 2.
#include "toolkit.h"

namespace {

// A target that starts late: the command waits for its window (and then its node), and
// goes on as if it had been there; one that never starts gives exit 2 once the time is up.
TEST(Wait, ATargetStartedLateIsWaitedForAndOneThatNeverStartsGivesExit2) {
  const std::wstring window = L"--class DirectUIHWND --title \"accdump wait test\"";
  struct Case {
    const wchar_t* Args;
    DWORD StartAfterMs;  // 0: never
    DWORD Code;
    const char* Out;
    const char* Err;
    long long AtLeastMs, AtMostMs;
  };
  const Case cases[] = {
      {L" --wait 30 --find 東京", 2000, 0, "1/1  東京 | ", "", 2000, 25000},
      {L" --wait 30 --path 1/3 --paths", 2000, 0, "1/3  Нота 𝄞 | ", "", 2000, 25000},
      {L" --wait 30", 2000, 0, "window: class \"DirectUIHWND\", title \"\"", "", 2000, 25000},
      {L" --wait 2", 0, 2, "",
       "no window of class \"DirectUIHWND\" that is or is inside a window titled \"accdump wait "
       "test\"",
       2000, 8000},
      // The window is there at once; the node never comes.
      {L" --wait 2 --find Нигде", 1, 2, "", "no node named \"Нигде\"", 2000, 15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    std::unique_ptr<TFixtureProcess> fixture;
    if (c.StartAfterMs == 1)
      fixture = std::make_unique<TFixtureProcess>(
          std::wstring(kFixturePos) + L" --framed \"accdump wait test\"", WinePath(ACCFIXTURE_DIR));
    std::thread late;
    if (c.StartAfterMs > 1)
      late = std::thread([&fixture, &c] {
        Sleep(c.StartAfterMs);
        fixture = std::make_unique<TFixtureProcess>(
            std::wstring(kFixturePos) + L" --framed \"accdump wait test\"",
            WinePath(ACCFIXTURE_DIR));
      });
    const auto start = std::chrono::steady_clock::now();
    const TChildRun run = Accdump(window + c.Args);
    const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    if (late.joinable()) late.join();
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_TRUE(Has(run.Out, c.Out)) << run.Out;
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    EXPECT_GE(took, c.AtLeastMs);
    EXPECT_LE(took, c.AtMostMs);
  }
}

}  // namespace
