// Targets that stop answering: accfixture's window thread frozen before the form asks it
// anything, and a call that blocks inside it mid-walk or mid-readout. The real TForm1 of
// this process is driven by real mouse input; the watchdog's window is found, read and
// clicked from a thread of the test while the form's thread is blocked.
#include "fixtureprocess.h"
#include "formrig.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

const std::wstring kFixtureDir = WinePath(ACCFIXTURE_DIR);

double Seconds(ULONGLONG ms) { return static_cast<double>(ms) / 1000.0; }

// How long an action took, in milliseconds.
template <class F>
ULONGLONG Timed(F f) {
  const ULONGLONG start = GetTickCount64();
  f();
  return GetTickCount64() - start;
}

std::size_t Lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Waits until the fixture's thread takes messages again.
bool Thawed(const TFixtureProcess& fixture, DWORD ms) {
  DWORD_PTR r = 0;
  return SendMessageTimeoutW(fixture.Window(), WM_NULL, 0, 0, SMTO_NORMAL, ms, &r) != 0;
}

// What EndProgram was asked, in place of ending the test.
std::atomic<int> ended{-1};
std::atomic<DWORD> endedOnThread{0};
void RecordEnd(UINT code) {
  ended = static_cast<int>(code);
  endedOnThread = GetCurrentThreadId();
}

class Hung : public RigTest {
protected:
  void SetUp() override {
    RigTest::SetUp();
    ended = -1;
    endedOnThread = 0;
    EndProgram = &RecordEnd;
  }
  void TearDown() override {
    RigTest::TearDown();
    EndProgram = saved_;
  }
  void DragTo(POINT to) {
    PressOn(form, Pen());
    MoveTo(form, to);
  }
  TEndProgramFn saved_ = EndProgram;
};

}  // namespace

// The finder, "Получить данные" and "Выполнить" over a window whose thread stopped: first
// just stopped (each check waits its timeout), then counted hung by the system (at once).
// Nothing is asked of the program meanwhile, and all works again once it answers.
TEST_F(Hung, AWindowThatDoesNotAnswerIsAskedNothing) {
  const std::wstring log = TempFile(L"hung-log-");
  DeleteFileW(log.c_str());
  TFixtureProcess fixture(L"--pos 0,0 --log \"" + log + L"\"", kFixtureDir);
  ASSERT_NE(fixture.Window(), nullptr);
  const POINT button = fixture.Screen(80, 55);
  DragTo(button);
  ASSERT_EQ(TextOf(form.EdText), L"Применить");
  Release(form);
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  const std::vector<TShownNode> tree = Shown(form.Tree);
  ASSERT_EQ(tree.size(), 16u);
  SetWindowTextW(form.Handle(), L"до");
  ASSERT_TRUE(form.Finder().FAcc);

  fixture.Freeze(14000);
  const ULONGLONG frozen = GetTickCount64();
  Sleep(200);
  const std::size_t calls = Lines(ReadAll(log));

  // Just stopped: "Выполнить" keeps the object and says so; no call is made.
  const ULONGLONG action = Timed([&] { SendMessageW(form.BDoAction, BM_CLICK, 0, 0); });
  EXPECT_EQ(TextOf(form.LStat), kNotRespondingText);
  EXPECT_FALSE(form.LStatColor.has_value());
  EXPECT_TRUE(form.Finder().FAcc);

  struct TPhase {
    const char* Name;
    ULONGLONG Box, Move;
  } phases[2] = {{"just stopped", 0, 0}, {"counted hung", 0, 0}};
  for (TPhase& phase : phases) {
    SCOPED_TRACE(phase.Name);
    if (&phase == &phases[1]) {
      // The system's own judgement comes after about 5 s without a message taken.
      while (!IsHungAppWindow(fixture.Window()) && GetTickCount64() - frozen < 9000) Sleep(50);
      ASSERT_TRUE(IsHungAppWindow(fixture.Window()));
    }
    MessageBoxes().clear();
    phase.Box = Timed([&] { SendMessageW(form.BGetData, BM_CLICK, 0, 0); });
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].Text, kNotRespondingBoxText);
    EXPECT_TRUE(MessageBoxes()[0].NullCaption);
    EXPECT_EQ(MessageBoxes()[0].Flags, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(MessageBoxes()[0].Owner, form.Handle());
    EXPECT_EQ(Shown(form.Tree), tree);
    EXPECT_EQ(TextOf(form.Handle()), L"до");
    EXPECT_FALSE(form.Walking());

    for (HWND edit : {form.EdText, form.EdStat, form.EdRole, form.EdDefAction})
      SetWindowTextW(edit, L"старое");
    PressOn(form, Pen());
    MoveTo(form, button);
    // The handler alone, as the next move over the window runs it.
    phase.Move = Timed([&] { form.ImWndMouseMove(MK_LBUTTON); });
    EXPECT_EQ(form.Finder().FWnd, fixture.Window());
    EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND");
    EXPECT_EQ(TextOf(form.LStat), kNotRespondingText);
    EXPECT_FALSE(form.LStatColor.has_value());
    for (HWND edit : {form.EdText, form.EdStat, form.EdRole, form.EdDefAction})
      EXPECT_EQ(TextOf(edit), L"");
    EXPECT_FALSE(form.Finder().FAcc);
    Release(form);
    EXPECT_TRUE(IsWindowVisible(form.ImWnd));

    // FAcc is gone, so "Выполнить" does nothing at all.
    SetWindowTextW(form.LStat, L"");
    SendMessageW(form.BDoAction, BM_CLICK, 0, 0);
    EXPECT_EQ(TextOf(form.LStat), L"");
  }
  EXPECT_GE(phases[0].Move + 20, kMoveAnswerMs);  // the clock's step
  // Bounds with room for a loaded machine, still far from the other phase's.
  EXPECT_LT(phases[0].Move, kMoveAnswerMs + 500);
  EXPECT_GE(phases[0].Box + 20, kCommandAnswerMs);
  EXPECT_LT(phases[1].Move, kMoveAnswerMs / 2);
  EXPECT_LT(phases[1].Box, kCommandAnswerMs / 2);

  // Asked nothing while frozen: whatever it got would be answered, and logged, by now.
  ASSERT_TRUE(Thawed(fixture, 15000));
  Sleep(300);
  EXPECT_EQ(Lines(ReadAll(log)), calls) << ReadAll(log);

  // Answering again: the drag reads out, the walk and "Выход" work.
  DragTo(button);
  EXPECT_EQ(TextOf(form.EdText), L"Применить");
  EXPECT_EQ(TextOf(form.LStat), L"|Найдено окно класса DirectUIHWND|");
  Release(form);
  MessageBoxes().clear();
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  EXPECT_EQ(Shown(form.Tree), tree);
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  const ULONGLONG close = Timed([&] {
    SendMessageW(form.BClose, BM_CLICK, 0, 0);
    Pump(form);
  });
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_EQ(ended, -1);
  EXPECT_TRUE(MessageBoxes().empty());
  DeleteFileW(log.c_str());
  std::printf(
      "figures: window that does not answer: finder move %llu ms just stopped, %llu ms "
      "once counted hung; \"Получить данные\" box %llu ms / %llu ms; \"Выполнить\" %llu "
      "ms; \"Выход\" %llu ms\n",
      phases[0].Move, phases[1].Move, phases[0].Box, phases[1].Box, action, close);
}

// An object found in a window that stopped later is not let go while it does not answer
// (its release is a call into it); closing then ends the process without COM's clean-up.
TEST_F(Hung, ClosingWhileHoldingAnObjectOfAStoppedWindowEndsAtOnce) {
  TFixtureProcess fixture(L"--pos 0,0", kFixtureDir);
  ASSERT_NE(fixture.Window(), nullptr);
  DragTo(fixture.Screen(80, 55));
  ASSERT_EQ(TextOf(form.EdText), L"Применить");
  Release(form);
  fixture.Freeze(10000);
  Sleep(200);
  // A new drag lets go of it without asking it anything.
  const ULONGLONG move = Timed([&] { DragTo(Pen()); });
  EXPECT_EQ(TextOf(form.EdCName), L"TImage");
  Release(form);
  EXPECT_LT(move, 3000u);  // not the 10 s of the freeze
  const ULONGLONG close = Timed([&] {
    SendMessageW(form.BClose, BM_CLICK, 0, 0);
    Pump(form);
  });
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(endedOnThread, GetCurrentThreadId());
  EXPECT_LT(close, 5000u);
  EXPECT_TRUE(form.ComEnded);
}

// A close sent to the form while its call waits on the target is handled beneath that call
// (COM takes sent messages meanwhile); ending the window and COM there would pull both from
// under the call. It is taken once the call has returned.
TEST_F(Hung, ACloseSentDuringACallIsTakenOnceTheCallHasReturned) {
  TFixtureProcess fixture(L"--pos 0,0 --sleep get_accName:1.1:1.5", kFixtureDir);
  ASSERT_NE(fixture.Window(), nullptr);
  const HWND wnd = form.Handle();
  bool aliveAfterMove = false;
  std::wstring shown;
  form.AfterMove = [&] {
    if (!TextOf(form.EdText).empty() && shown.empty()) {
      shown = TextOf(form.EdText);
      aliveAfterMove = IsWindow(wnd) != FALSE;
    }
  };
  std::atomic<bool> sentDuringTheCall{false}, aliveAfterSend{false};
  std::thread closer([&] {
    for (int i = 0; i < 500; ++i) {
      const TCallSnapshot call = TCallBoard::Instance().Current();
      if (call.Call && GetTickCount64() - call.Since > 300) {
        DWORD_PTR r = 0;
        SendMessageTimeoutW(wnd, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &r);
        aliveAfterSend = IsWindow(wnd) != FALSE;
        sentDuringTheCall = TCallBoard::Instance().Current().Serial == call.Serial;
        return;
      }
      Sleep(10);
    }
  });
  DragTo(fixture.Screen(80, 55));
  closer.join();
  Pump(form, 50);

  ASSERT_TRUE(sentDuringTheCall);
  EXPECT_TRUE(aliveAfterSend);
  EXPECT_TRUE(aliveAfterMove);
  EXPECT_EQ(shown, L"Применить");
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_TRUE(form.ComEnded);
  EXPECT_EQ(ended, -1);
  EXPECT_TRUE(MessageBoxes().empty());
  form.AfterMove = nullptr;
}

namespace {

// What the test's own thread saw of the watchdog while the form's thread was blocked.
struct TWatchSeen {
  bool Appeared = false;
  ULONGLONG AfterMs = 0;  // from the blocked call's start to the window found
  std::wstring Text, Detail, Caption, Note;
  bool CancelButton = false;
  bool Foreground = false;
  bool GoneAfterAnswer = false;  // stayed away for the rest of the call once closed
  ULONGLONG GoneMs = 0;          // from the call's return to the window gone
  std::uint32_t Serial = 0;      // the call it was about
};

// ReleaseAway: the user lets go of the mouse button where it is (over the object being read)
// and moves on over the inspector's own window; then closes the watchdog's window.
enum class TAnswer { EndButton, Close, Escape, ReleaseAway, Leave };
POINT awayPoint = {0, 0};

// Watches for the watchdog's window, answers it as the user would, and times its going.
TWatchSeen WatchFor(TAnswer answer, DWORD waitMs) {
  TWatchSeen seen;
  const ULONGLONG until = GetTickCount64() + waitMs;
  HWND wnd = nullptr;
  while (!(wnd = FindWindowW(kWatchdogClassName, nullptr)) && GetTickCount64() < until) Sleep(10);
  if (!wnd) return seen;
  const TCallSnapshot call = TCallBoard::Instance().Current();
  seen.Appeared = true;
  seen.Serial = call.Serial;
  seen.AfterMs = call.Call ? GetTickCount64() - call.Since : 0;
  Sleep(100);  // shown and activated
  seen.Text = TextOf(GetDlgItem(wnd, idWatchdogText));
  seen.Detail = TextOf(GetDlgItem(wnd, idWatchdogDetail));
  seen.Caption = TextOf(wnd);
  seen.Note = TextOf(GetDlgItem(wnd, idWatchdogNote));
  seen.CancelButton = GetDlgItem(wnd, idWatchdogCancel) != nullptr;
  seen.Foreground = GetForegroundWindow() == wnd;
  if (answer == TAnswer::ReleaseAway) {
    MouseButton(MOUSEEVENTF_LEFTUP);
    Sleep(50);
    MouseMoveTo(awayPoint);
    Sleep(50);
    MouseMoveTo({awayPoint.x + 5, awayPoint.y + 5});
    Sleep(50);
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    for (int i = 0; i < 100 && IsWindow(wnd); ++i) Sleep(10);
  } else if (answer == TAnswer::Escape) {
    // A key as the user presses it: the system gives it to whichever thread it chooses.
    Key(VK_ESCAPE, false);
    Key(VK_ESCAPE, true);
    for (int i = 0; i < 100 && IsWindow(wnd); ++i) Sleep(10);
  } else if (answer == TAnswer::EndButton) {
    MouseMoveTo(CenterOnScreen(GetDlgItem(wnd, idWatchdogEnd)));
    Sleep(50);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    MouseButton(MOUSEEVENTF_LEFTUP);
    for (int i = 0; i < 100 && ended < 0; ++i) Sleep(10);
  } else if (answer == TAnswer::Close) {
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    for (int i = 0; i < 100 && IsWindow(wnd); ++i) Sleep(10);
  }
  // Until the call returns: closed, it must stay away; else it goes when the call does.
  bool back = false;
  while (TCallBoard::Instance().Current().Since == call.Since && GetTickCount64() < until) {
    if (answer != TAnswer::EndButton && answer != TAnswer::Leave &&
        FindWindowW(kWatchdogClassName, nullptr))
      back = true;
    Sleep(10);
  }
  const ULONGLONG returned = GetTickCount64();
  while (FindWindowW(kWatchdogClassName, nullptr) && GetTickCount64() < until) Sleep(10);
  seen.GoneMs = GetTickCount64() - returned;
  seen.GoneAfterAnswer = answer != TAnswer::EndButton && !back;
  return seen;
}

enum class TBlockedIn {
  Walk,
  Drag,     // the readout under the finder
  DragOff,  // the release of the object found, as the pen leaves it
};

struct TBlockCase {
  const char* Name;
  const wchar_t* Sleep;  // accfixture's --sleep
  TBlockedIn In;
  TAnswer Answer;
  const wchar_t* Call = L"get_accName";  // what the watchdog names
};

class Blocked : public Hung, public testing::WithParamInterface<TBlockCase> {};

}  // namespace

// A call that blocks inside the target after the check: the watchdog's window stands in for
// the form, names the window, ends the program from its button (the form's thread still
// blocked) or stays closed once closed, and goes when the call returns; the walk or the
// readout then ends as ever.
TEST_P(Blocked, TheWatchdogOffersAWayOutAndGoesWhenTheCallReturns) {
  const TBlockCase& c = GetParam();
  constexpr int kBlockSeconds = 6;
  TFixtureProcess fixture(
      L"--pos 0,0 --sleep " + std::wstring(c.Sleep) + L":" + std::to_wstring(kBlockSeconds),
      kFixtureDir);
  ASSERT_NE(fixture.Window(), nullptr);
  const POINT button = fixture.Screen(80, 55);
  if (c.In == TBlockedIn::Walk) {
    DragTo(button);
    Release(form);
  } else if (c.In == TBlockedIn::DragOff) {
    DragTo(button);
  }
  TWatchSeen seen;
  awayPoint = CenterOnScreen(form.EdDefAction);
  std::thread watcher([&] { seen = WatchFor(c.Answer, (kBlockSeconds + 5) * 1000); });
  if (c.In != TBlockedIn::Walk) {
    if (c.In == TBlockedIn::Drag)
      DragTo(button);
    else
      MoveTo(form, Pen());
    // The release goes to the form again once the watchdog's window has given it back.
    for (int i = 0; i < 100 && FindWindowW(kWatchdogClassName, nullptr); ++i) Pump(form, 10);
    Pump(form, 50);
    if (c.Answer == TAnswer::ReleaseAway)
      Pump(form, 200);  // released already: what came meanwhile is handled
    else
      Release(form);
  } else {
    SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  }
  watcher.join();

  ASSERT_TRUE(seen.Appeared);
  EXPECT_GE(seen.AfterMs, kStuckCallMs);
  EXPECT_LT(seen.AfterMs, kStuckCallMs + 2000);
  EXPECT_EQ(seen.Text, L"Окно «accfixture» не отвечает");
  EXPECT_EQ(seen.Detail.rfind(L"Вызов " + std::wstring(c.Call) + L" ждёт ответа ", 0), 0u)
      << seen.Detail;
  EXPECT_EQ(seen.Caption, kWatchdogCaption);
  EXPECT_TRUE(seen.Foreground);
  // Where the system cannot cancel a call (Wine) the window says so and offers only the end.
  EXPECT_EQ(seen.CancelButton, CancelCall != nullptr);
  EXPECT_EQ(seen.Note, CancelCall ? L"" : kWatchdogNoCancelText);
  if (c.Answer == TAnswer::EndButton) {
    EXPECT_EQ(ended, static_cast<int>(kWatchdogExitCode));
    EXPECT_NE(endedOnThread, GetCurrentThreadId()) << "ended from the watchdog's own thread";
  } else {
    EXPECT_EQ(ended, -1);
    EXPECT_TRUE(seen.GoneAfterAnswer);
  }
  EXPECT_LT(seen.GoneMs, 1500u);
  EXPECT_EQ(FindWindowW(kWatchdogClassName, nullptr), nullptr);
  // The blocked work went on to its end.
  if (c.In == TBlockedIn::Drag && c.Answer == TAnswer::EndButton) {
    // The click on the watchdog's button released the drag's button there, over no object
    // of the target: the drag ended with the failure texts, not the inspector's own window.
    EXPECT_EQ(TextOf(form.EdText), kReadoutErrorText);
    EXPECT_EQ(TextOf(form.EdDefAction), kReadoutErrorText);
  } else if (c.In == TBlockedIn::Drag) {
    EXPECT_EQ(TextOf(form.EdText), L"Применить");
    EXPECT_EQ(TextOf(form.EdDefAction), L"Нажать");
  } else if (c.In == TBlockedIn::DragOff) {
    EXPECT_EQ(TextOf(form.EdCName), L"TImage");
  } else {
    EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
    EXPECT_EQ(Shown(form.Tree).size(), 16u);
  }
  EXPECT_FALSE(form.Finder().FDragging);
  EXPECT_TRUE(MessageBoxes().empty());
  std::printf(
      "figures: watchdog (%s): window %.2f s after the call blocked, gone %llu ms after it "
      "returned\n",
      c.Name, Seconds(seen.AfterMs), seen.GoneMs);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Blocked,
    testing::Values(TBlockCase{"WalkEnd", L"get_accName:2", TBlockedIn::Walk, TAnswer::EndButton},
                    TBlockCase{"DragEnd", L"get_accName:1.1", TBlockedIn::Drag, TAnswer::EndButton},
                    TBlockCase{"WalkClose", L"get_accName:2", TBlockedIn::Walk, TAnswer::Close},
                    TBlockCase{"DragEscape", L"get_accName:1.1", TBlockedIn::Drag, TAnswer::Escape},
                    // Released over the object while its readout waits, the pointer then over the
                    // inspector: the drag ends over the object, not over the inspector's own edit.
                    TBlockCase{"DragReleasedMeanwhile", L"get_accName:1.1", TBlockedIn::Drag,
                               TAnswer::ReleaseAway},
                    // The target blocks as the last reference of the object found goes.
                    TBlockCase{"ReleaseEnd", L"Release:1.1", TBlockedIn::DragOff,
                               TAnswer::EndButton, L"Release"},
                    // The walk's release of the panel's list once it is read.
                    TBlockCase{"WalkReleaseClose", L"Release:1.2", TBlockedIn::Walk, TAnswer::Close,
                               L"Release"}),
    [](const testing::TestParamInfo<TBlockCase>& info) { return std::string(info.param.Name); });

namespace {

// A block before the one "Выход" is clicked in, and how its watchdog's window was answered.
struct TExitCase {
  const char* Name;
  const wchar_t* Sleeps;  // accfixture's --sleep options; the last one is the call clicked in
  bool EarlierBlock;      // an earlier call blocked long enough to show the watchdog's window
  bool SameWalk;          // that call was of the same walk, else of a walk before
  TAnswer Answer;         // Leave: it went when its call returned
};

class ExitDuringABlock : public Hung, public testing::WithParamInterface<TExitCase> {};

}  // namespace

// "Выход" clicked with real input while a call of the walk waits on the target: the click is
// taken at once (the form's thread takes no input meanwhile), the form goes from the screen
// while the call still waits, and the program closes once it returns, without the
// watchdog's end. So too after an earlier block that showed the watchdog's window, left to
// go with its call or dismissed.
TEST_P(ExitDuringABlock, HidesTheFormAtOnce) {
  const TExitCase& c = GetParam();
  TFixtureProcess fixture(L"--pos 0,0 " + std::wstring(c.Sleeps), kFixtureDir);
  ASSERT_NE(fixture.Window(), nullptr);
  DragTo(fixture.Screen(80, 55));
  Release(form);
  const HWND wnd = form.Handle();
  const POINT exit = CenterOnScreen(form.BClose);
  std::atomic<bool> clicked{false}, hiddenInTheCall{false};
  std::atomic<ULONGLONG> hiddenMs{0};
  TWatchSeen earlier;
  std::thread user([&] {
    if (c.EarlierBlock) earlier = WatchFor(c.Answer, 12000);
    TCallSnapshot call;
    for (int i = 0; i < 1000; ++i) {
      call = TCallBoard::Instance().Current();
      if (call.Outlasted(1000) && (!c.EarlierBlock || call.Serial != earlier.Serial)) break;
      Sleep(10);
    }
    if (!call.Outlasted(1000)) return;
    MouseMoveTo(exit);
    Sleep(50);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    MouseButton(MOUSEEVENTF_LEFTUP);
    clicked = true;
    const ULONGLONG at = GetTickCount64();
    while (IsWindowVisible(wnd) && GetTickCount64() - at < 3000) Sleep(10);
    hiddenMs = GetTickCount64() - at;
    hiddenInTheCall =
        !IsWindowVisible(wnd) && TCallBoard::Instance().Current().Serial == call.Serial;
  });
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  if (c.EarlierBlock && !c.SameWalk && form.Handle()) {
    EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
    SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  }
  user.join();
  Pump(form, 100);

  ASSERT_EQ(earlier.Appeared, c.EarlierBlock);
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(hiddenInTheCall) << "hidden after " << hiddenMs << " ms";
  EXPECT_LT(hiddenMs, 1000u);
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_TRUE(form.ComEnded);
  EXPECT_EQ(ended, -1);
  const HWND cover = FindWindowW(kCloseCoverClassName, nullptr);
  EXPECT_FALSE(cover && IsWindowVisible(cover));
  EXPECT_TRUE(MessageBoxes().empty());
  std::printf(
      "figures: Выход during a blocked call (%s): the form hidden %llu ms after the click\n",
      c.Name, hiddenMs.load());
}

INSTANTIATE_TEST_SUITE_P(
    Earlier, ExitDuringABlock,
    testing::Values(TExitCase{"First", L"--sleep get_accName:2:2.5", false, false, TAnswer::Leave},
                    TExitCase{"AfterAWalkWhoseWindowWent",
                              L"--sleep get_accName:2:5 --sleep get_accName:2:2.5", true, false,
                              TAnswer::Leave},
                    TExitCase{"AfterAWalkWhoseWindowWasDismissed",
                              L"--sleep get_accName:2:5 --sleep get_accName:2:2.5", true, false,
                              TAnswer::Escape},
                    TExitCase{"InTheWalkWhoseWindowWent",
                              L"--sleep get_accName:1.2:5 --sleep get_accName:2:2.5", true, true,
                              TAnswer::Leave},
                    TExitCase{"InTheWalkWhoseWindowWasDismissed",
                              L"--sleep get_accName:1.2:5 --sleep get_accName:2:2.5", true, true,
                              TAnswer::Escape}),
    [](const testing::TestParamInfo<TExitCase>& info) { return std::string(info.param.Name); });

namespace {

// What the watchdog asked the system to cancel, in place of CoCancelCall.
std::atomic<DWORD> cancelledThread{0};
HRESULT cancelAnswer = S_OK;
HRESULT WINAPI RecordCancel(DWORD thread, ULONG) {
  cancelledThread = thread;
  return cancelAnswer;
}

struct TCancelCase {
  const char* Name;
  HRESULT Answer;  // what the system answers the cancel
};

// A system that can cancel (CancelCall set before the form and its watchdog are made).
class Cancelling : public Hung, public testing::WithParamInterface<TCancelCase> {
protected:
  void SetUp() override {
    CancelCall = &RecordCancel;
    cancelledThread = 0;
    cancelAnswer = GetParam().Answer;
    Hung::SetUp();
  }
  void TearDown() override {
    Hung::TearDown();
    CancelCall = saved_;
  }
  TCancelCallFn saved_ = SystemCallCancel();
};

}  // namespace

// "Не ждать" asks the system to cancel the form thread's call. Agreed, the call counts as
// cancelled: the object whose readout it was is kept aside, not released (that would wait as
// well). Refused, the window says so and leaves only the end.
TEST_P(Cancelling, TheButtonAsksTheSystemToCancelTheBlockedCall) {
  const TCancelCase& c = GetParam();
  TFixtureProcess fixture(L"--pos 0,0 --sleep get_accName:1.1:5", kFixtureDir);
  ASSERT_NE(fixture.Window(), nullptr);
  std::wstring noteBefore, noteAfter;
  bool button = false, enabledAfter = true;
  std::thread watcher([&] {
    HWND wnd = nullptr;
    for (int i = 0; i < 800 && !(wnd = FindWindowW(kWatchdogClassName, nullptr)); ++i) Sleep(10);
    if (!wnd) return;
    Sleep(100);
    const HWND cancel = GetDlgItem(wnd, idWatchdogCancel);
    button = cancel != nullptr;
    noteBefore = TextOf(GetDlgItem(wnd, idWatchdogNote));
    if (!cancel) return;
    SendMessageW(cancel, BM_CLICK, 0, 0);
    noteAfter = TextOf(GetDlgItem(wnd, idWatchdogNote));
    enabledAfter = IsWindowEnabled(cancel) != FALSE;
  });
  DragTo(fixture.Screen(80, 55));
  watcher.join();
  for (int i = 0; i < 100 && FindWindowW(kWatchdogClassName, nullptr); ++i) Pump(form, 10);
  Release(form);

  ASSERT_TRUE(button);
  EXPECT_EQ(noteBefore, L"");
  EXPECT_EQ(cancelledThread, GetCurrentThreadId());
  if (SUCCEEDED(c.Answer)) {
    EXPECT_FALSE(form.Finder().FAcc) << "kept aside with the objects of windows that do not answer";
  } else {
    EXPECT_EQ(noteAfter, kWatchdogCancelFailedText);
    EXPECT_FALSE(enabledAfter);
    EXPECT_TRUE(form.Finder().FAcc);
  }
  EXPECT_EQ(ended, -1);
}

INSTANTIATE_TEST_SUITE_P(System, Cancelling,
                         testing::Values(TCancelCase{"Agrees", S_OK},
                                         TCancelCase{"Refuses", RPC_E_CALL_COMPLETE}),
                         [](const testing::TestParamInfo<TCancelCase>& info) {
                           return std::string(info.param.Name);
                         });
