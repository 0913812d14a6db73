// The base library: handle owners close once and know their "none", the UTF-8/UTF-16 pair
// carries every character and marks what it cannot, the pump hands each message on and
// leaves WM_QUIT for the loop outside, a class is registered once, and a side thread is
// either joined or, once left, still there at the end.
#include "handles.h"
#include "messageloop.h"
#include "sidethread.h"
#include "utf.h"
#include "windowclass.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Exercises the base helpers against the real Windows API: kernel and GDI objects are created and
// probed by raw value once their owner is gone, texts are converted both ways, and posted thread
// messages go through the pump and then the loop. The probe rests on GetHandleInformation failing
// for a closed handle, so each test copies the raw value before the owner's scope ends. The tests
// share no variables, but the message test depends on the thread's queue, which it drains first,
// and the window class test unregisters its names so that they are free again afterwards.
bool IsOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

// The threads of this process the system still counts.
int ThreadCount() {
  FileHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 e = {};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL more = Thread32First(snap.Get(), &e); more; more = Thread32Next(snap.Get(), &e))
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  return n;
}

}  // namespace

// Under Wine a thread that ends while the process ends can crash it: a side thread is gone
// once joined, and one left behind stays until the process ends, even after its work.
TEST(SideThread, JoinedIsGoneLeftStaysAfterItsWork) {
  const int before = ThreadCount();
  {
    int runs = 0;
    TSideThread quick([&runs] { ++runs; });
    ASSERT_TRUE(quick.Started());
    EXPECT_TRUE(quick.Join());
    EXPECT_EQ(runs, 1);
  }
  EXPECT_EQ(ThreadCount(), before);

  KernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  KernelHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  {
    TSideThread blocked([&release, &finished] {
      WaitForSingleObject(release.Get(), INFINITE);
      SetEvent(finished.Get());
    });
    EXPECT_FALSE(blocked.Join(50));
    EXPECT_EQ(ThreadCount(), before + 1);
  }  // no wait here for the blocked work
  SetEvent(release.Get());
  ASSERT_EQ(WaitForSingleObject(finished.Get(), 5000), WAIT_OBJECT_0);
  Sleep(200);
  EXPECT_EQ(ThreadCount(), before + 1);

  // Left while it ends on its own: the owner waits for that end.
  {
    TSideThread done([] {});
    Sleep(100);
  }
  EXPECT_EQ(ThreadCount(), before + 1);
}

TEST(Handles, CloseOnceWhateverTheirNone) {
  KernelHandle none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Get(), nullptr);
  FileHandle noFile;
  EXPECT_FALSE(noFile);
  EXPECT_EQ(noFile.Get(), INVALID_HANDLE_VALUE);

  const HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    KernelHandle a(raw);
    // The move must leave a at its "none"; if both owners kept raw, the handle would be closed
    // twice when the scope ends.
    KernelHandle b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), raw);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw)) << "closed when the last owner went";

  KernelHandle out(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE first = out.Get();
  *out.Out() = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // gives back what it held first
  // The right side of an assignment is evaluated first, so the new event already exists when Out()
  // closes the old one and cannot have received the same handle value: the check really speaks of
  // the old event.
  EXPECT_FALSE(IsOpen(first));
  // release() gives the handle up without closing it, so closing becomes the test's own duty.
  const HANDLE kept = out.release();
  EXPECT_FALSE(out);
  EXPECT_TRUE(IsOpen(kept));
  CloseHandle(kept);

  wchar_t path[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, path);
  const std::wstring name = std::wstring(path) + L"accbase-handle-test.txt";
  HANDLE fileRaw = INVALID_HANDLE_VALUE;
  {
    // Share mode 0 refuses every other open while this handle lives, which is why the DeleteFileW
    // below can succeed only after the owner has closed it.
    FileHandle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    fileRaw = file.Get();
  }
  EXPECT_FALSE(IsOpen(fileRaw));
  EXPECT_TRUE(DeleteFileW(name.c_str())) << "no one holds the file any more";

  HPEN penRaw = nullptr;
  {
    GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, RGB(1, 2, 3)));
    penRaw = pen.Get();
    EXPECT_EQ(GetObjectType(penRaw), static_cast<DWORD>(OBJ_PEN));
  }
  EXPECT_EQ(GetObjectType(penRaw), 0u);
}

TEST(Utf, CarriesEveryCharacterAndMarksWhatItCannot) {
  // The characters take 1, 2, 3 and 4 bytes in UTF-8; the last one is a surrogate pair in UTF-16.
  const std::wstring text = L"A ж 東 𝄞";
  const std::string bytes = "A \xD0\xB6 \xE6\x9D\xB1 \xF0\x9D\x84\x9E";
  EXPECT_EQ(Utf8(text), bytes);
  EXPECT_EQ(Utf16(bytes), text);
  EXPECT_TRUE(IsUtf8(bytes));
  EXPECT_EQ(Utf8(std::wstring(L"a\xD800z")), "a\xEF\xBF\xBDz") << "a lone surrogate";
  EXPECT_EQ(Utf8(std::wstring(L"\xDC00")), "\xEF\xBF\xBD");

  struct Case {
    const char* what;
    std::string bytes;
    std::wstring text;
  };
  // One mark stands for the longest start that could still have become a character: E6 9D before
  // "A" gives one, while ED may not be followed by A0, so ED A0 80 gives three.
  const Case cases[] = {
      {"cut short", "a\xD0", L"a\xFFFD"},
      {"a stray continuation", "\x80z", L"\xFFFDz"},
      {"an overlong form", "\xC0\xAF", L"\xFFFD\xFFFD"},
      {"an overlong three-byte form", "\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"a valid start, then a break",
       "\xE6\x9D"
       "A",
       L"\xFFFD"
       L"A"},
      {"no UTF-8 byte at all", "\xFF", L"\xFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16(c.bytes), c.text) << c.what;
    EXPECT_FALSE(IsUtf8(c.bytes)) << c.what;
  }
}

TEST(Utf, ExceptionTextsAreUtf8OrTheAnsiCodePage) {
  EXPECT_EQ(ExceptionMessage("нет памяти"), L"нет памяти");
  EXPECT_EQ(ExceptionMessage("bad allocation"), L"bad allocation");
  EXPECT_EQ(ExceptionMessage(""), L"");
  EXPECT_EQ(ExceptionMessage(nullptr), L"");
  // Not UTF-8: what the code page makes of it.
  wchar_t ansi[8] = {};
  // E9 opens a three-byte form that never comes, so the text is not UTF-8. The expected text is
  // computed, as it depends on the machine's code page; the length 4 leaves out the terminator.
  const int n = MultiByteToWideChar(CP_ACP, 0, "caf\xE9", 4, ansi, 8);
  EXPECT_EQ(ExceptionMessage("caf\xE9"), std::wstring(ansi, static_cast<std::size_t>(n)));
}

TEST(MessageLoop, PumpHandsOnWhatIsPendingAndLeavesQuitForTheLoop) {
  MSG stale;
  while (PeekMessageW(&stale, nullptr, 0, 0, PM_REMOVE)) {
  }
  const DWORD thread = GetCurrentThreadId();
  std::vector<WPARAM> seen;
  const TMessageFilter record = [&seen](MSG& msg) {
    if (msg.message != WM_APP) return false;
    seen.push_back(msg.wParam);
    return true;
  };
  for (WPARAM i = 1; i <= 3; ++i) PostThreadMessageW(thread, WM_APP, i, 0);
  // The condition holds after the second message, so the third stays queued. Stopping early still
  // returns true; false is what WM_QUIT gives below.
  EXPECT_TRUE(PumpPending(record, [&seen] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2})) << "stopped when asked, the rest left queued";
  EXPECT_TRUE(PumpPending(record));
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3}));

  PostThreadMessageW(thread, WM_APP, 4, 0);
  PostQuitMessage(7);  // comes once the queue is empty
  EXPECT_FALSE(PumpPending(record));
  MSG quit;
  // PM_NOREMOVE keeps the quit message in place, so RunMessageLoop can still find it and return
  // its code, 7.
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "left for the loop";
  EXPECT_EQ(quit.wParam, 7u);
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3, 4}));
  EXPECT_EQ(RunMessageLoop(record), 7);
}

TEST(WindowClass, RegisteredOnceWithTheCursorAsked) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const TWindowClass hand = {.Name = L"AccBaseHand", .Proc = DefWindowProcW, .Cursor = IDC_HAND};
  ASSERT_TRUE(RegisterWindowClass(instance, hand));
  EXPECT_TRUE(RegisterWindowClass(instance, hand)) << "already there is no failure";
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(instance, hand.Name, &wc));
  // System cursors are shared, so loading the same one again gives the same handle and the two can
  // be compared.
  EXPECT_EQ(wc.hCursor, LoadCursorW(nullptr, IDC_HAND));
  UnregisterClassW(hand.Name, instance);

  const TWindowClass bare = {.Name = L"AccBaseBare", .Proc = DefWindowProcW, .Cursor = nullptr};
  ASSERT_TRUE(RegisterWindowClass(instance, bare));
  ASSERT_TRUE(GetClassInfoExW(instance, bare.Name, &wc));
  EXPECT_EQ(wc.hCursor, nullptr);
  UnregisterClassW(bare.Name, instance);
}

namespace {

// A window's object that records what reaches it and fails on WM_APP.
struct TProbeWindow {
  HWND First = nullptr;  // the window of the first message its Dispatch got
  UINT FirstMessage = 0;
  bool Ended = false;
  LRESULT Dispatch(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!First) {
      First = wnd;
      FirstMessage = msg;
    }
    if (msg == WM_APP) throw std::runtime_error("a handler's failure");
    if (msg == WM_APP + 1) return 42;
    if (msg == WM_NCDESTROY) Ended = true;
    return DefWindowProcW(wnd, msg, wp, lp);
  }
};

}  // namespace

TEST(WindowClass, ObjectWindowProcHandsOnFromCreationAndLetsNoErrorOut) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const TWindowClass cls = {.Name = L"AccBaseProbe",
                            .Proc = ObjectWindowProc<TProbeWindow, &TProbeWindow::Dispatch>};
  ASSERT_TRUE(RegisterWindowClass(instance, cls));
  TProbeWindow probe;
  const HWND wnd =
      CreateWindowExW(0, cls.Name, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance, &probe);
  ASSERT_TRUE(wnd);
  EXPECT_EQ(probe.First, wnd);
  EXPECT_EQ(probe.FirstMessage, static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(SendMessageW(wnd, WM_APP + 1, 0, 0), 42);
  EXPECT_EQ(SendMessageW(wnd, WM_APP, 0, 0), 0) << "the error stays inside";
  DestroyWindow(wnd);
  EXPECT_TRUE(probe.Ended);
  UnregisterClassW(cls.Name, instance);
}
