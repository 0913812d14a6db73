// Whether a window's thread answers, and the references kept for windows that do not: the
// windows are served by threads of the test that stop taking messages on request.
#include "answercheck.h"
#include "fakeacc.h"
#include "handles.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr UINT kStopMessage = WM_APP + 1, kEndMessage = WM_APP + 2;

// A window on a thread of its own, which sleeps in a message when asked: a program that
// stopped. A parent makes it a child window (of another thread's window).
class TThreadWindow {
public:
  explicit TThreadWindow(HWND parent = nullptr)
      : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this, parent] { Run(parent); }) {
    // Creating a child sends its parent messages: this thread must take them meanwhile.
    const HANDLE ready = ready_.Get();
    while (MsgWaitForMultipleObjects(1, &ready, FALSE, 10000, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1) {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
  ~TThreadWindow() {
    // To the thread: its window may have gone with a parent.
    PostThreadMessageW(threadId_, kEndMessage, 0, 0);
    thread_.join();
  }
  HWND Hwnd() const { return hwnd_; }
  // The thread takes no message for ms from now on.
  void Stop(DWORD ms) {
    PostMessageW(hwnd_, kStopMessage, ms, 0);
    Sleep(50);
  }
  // Waits until it takes messages again.
  void WaitAwake() {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(hwnd_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &r);
  }

private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kStopMessage) {
      Sleep(static_cast<DWORD>(wp));
      return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
  }
  void Run(HWND parent) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TThreadWindow";
    RegisterClassW(&wc);
    threadId_ = GetCurrentThreadId();
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10,
                            parent, nullptr, wc.hInstance, nullptr);
    SetEvent(ready_.Get());
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kEndMessage) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }

  HWND hwnd_ = nullptr;
  DWORD threadId_ = 0;
  KernelHandle ready_;
  std::thread thread_;
};

template <class F>
ULONGLONG Timed(F f) {
  const ULONGLONG start = GetTickCount64();
  f();
  return GetTickCount64() - start;
}

constexpr UINT kTimeout = 500;

}  // namespace

TEST(WindowAnswers, AsksTheRootsThreadAndAChildsOwnThread) {
  TThreadWindow other;
  // A top-level window of this thread, with a child served by another thread.
  const HWND own = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(own, nullptr);
  TThreadWindow child(own);
  const HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  DestroyWindow(gone);

  struct TCase {
    const char* Name;
    HWND Wnd;
    TThreadWindow* Stopped;  // stopped before asking
    bool Answers;
  } cases[] = {
      {"no window", nullptr, nullptr, true},
      {"this thread's window", own, nullptr, true},
      {"another thread's window", other.Hwnd(), nullptr, true},
      {"a window gone", gone, nullptr, true},
      {"another thread stopped", other.Hwnd(), &other, false},
      {"a child whose own thread stopped", child.Hwnd(), &child, false},
      {"the root of that child, which answers", own, &child, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Stopped) c.Stopped->Stop(1500);
    bool answers = false;
    const ULONGLONG ms = Timed([&] { answers = WindowAnswers(c.Wnd, kTimeout); });
    EXPECT_EQ(answers, c.Answers);
    if (c.Answers) {
      EXPECT_LT(ms, kTimeout);
    } else {
      EXPECT_GE(ms + 20, kTimeout);  // the clock's step
      EXPECT_LT(ms, kTimeout + 400);
    }
    if (c.Stopped) c.Stopped->WaitAwake();
  }
  DestroyWindow(own);
}

class Parked : public ::testing::Test {
protected:
  void SetUp() override { fake = FakeAcc::Make(L"объект"); }
  TTargetRef<IAccessible> Ref() { return TTargetRef<IAccessible>(fake.Get()); }
  ComPtr<FakeAcc> fake;
  TThreadWindow window;
  TParkedRefs parked;
};

TEST_F(Parked, AReferenceOfAWindowThatAnswersIsReleasedAtOnce) {
  TTargetRef<IAccessible> ref = Ref();
  parked.Release(ref, window.Hwnd(), kTimeout);
  EXPECT_FALSE(ref);
  EXPECT_EQ(parked.Count(), 0u);
  EXPECT_EQ(fake->Refs(), 1u);
}

TEST_F(Parked, AReferenceOfAWindowThatDoesNotIsKeptUntilItsThreadAnswers) {
  TThreadWindow sibling;  // another window: its thread answers all along
  window.Stop(2000);
  TTargetRef<IAccessible> ref = Ref(), second = Ref();
  parked.Release(ref, window.Hwnd(), kTimeout);
  parked.Keep(second, window.Hwnd());
  EXPECT_FALSE(ref);
  EXPECT_FALSE(second);
  EXPECT_EQ(parked.Count(), 2u);
  EXPECT_EQ(fake->Refs(), 3u);
  // Answering on another thread releases nothing of this one's.
  parked.Answered(sibling.Hwnd());
  EXPECT_EQ(parked.Count(), 2u);
  // Still stopped: each thread is asked once, however many of its references are kept.
  bool none = true;
  const ULONGLONG ms = Timed([&] { none = parked.ReleaseAll(kTimeout); });
  EXPECT_FALSE(none);
  EXPECT_LT(ms, 2 * kTimeout);
  EXPECT_EQ(fake->Refs(), 3u);
  window.WaitAwake();
  parked.Answered(window.Hwnd());
  EXPECT_EQ(parked.Count(), 0u);
  EXPECT_EQ(fake->Refs(), 1u);
}

TEST_F(Parked, ReleaseAllReleasesWhatAnswersAndAbandonLetsGoOfTheRest) {
  TThreadWindow stopped;
  stopped.Stop(1500);
  TTargetRef<IAccessible> a = Ref(), b = Ref();
  parked.Keep(a, window.Hwnd());  // answers again by now
  parked.Keep(b, stopped.Hwnd());
  EXPECT_FALSE(parked.ReleaseAll(kTimeout));
  EXPECT_EQ(parked.Count(), 1u);
  EXPECT_EQ(fake->Refs(), 2u);
  parked.Abandon();
  EXPECT_EQ(parked.Count(), 0u);
  EXPECT_EQ(fake->Refs(), 2u) << "abandoned, not released";
  fake->Release();  // the test's own clean-up of what was abandoned
  stopped.WaitAwake();
}
