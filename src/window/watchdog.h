// The watchdog: a thread of its own that notices the form's thread stuck in one call into
// an inspected program and shows a small window in the form's place, as the system's ghost
// window does for a program that stopped: which window does not answer, for how long, and
// a button that ends accinspect, which stores nothing. The window goes once the call
// returns. The thread touches no accessible object and no node (it reads the call board
// and window handles only), so COM and the tree stay the form thread's alone.
#pragma once

#include "callboard.h"
#include "closecover.h"
#include "handles.h"

#include <windows.h>

#include <optional>
#include <string>
#include <thread>

inline constexpr wchar_t kWatchdogClassName[] = L"TWatchdogWindow";
inline constexpr wchar_t kWatchdogCaption[] = L"accinspect";
inline constexpr wchar_t kWatchdogEndText[] = L"Завершить accinspect";
inline constexpr wchar_t kWatchdogCancelText[] = L"Не ждать";
// Where the system cannot cancel a call into another program (Wine): the one way out left.
inline constexpr wchar_t kWatchdogNoCancelText[] =
    L"Прервать ожидание нельзя: здесь система не отменяет вызовы в другие программы.";
// What the window says once a cancel was asked and the system refused it.
inline constexpr wchar_t kWatchdogCancelFailedText[] =
    L"Система не смогла отменить этот вызов; осталось только завершить accinspect.";
// Longer than any call of a program that answers; the system's ghost waits 5 s.
inline constexpr DWORD kStuckCallMs = 3000;
// A call this long keeps "Выход" from the form for longer than a click should wait, and
// lets the hand move on unseen.
inline constexpr DWORD kLongCallMs = 300;
inline constexpr int idWatchdogText = 1, idWatchdogDetail = 2, idWatchdogEnd = 3,
                     idWatchdogCancel = 4, idWatchdogNote = 5;
// What the process ends with when the user ends it from the watchdog's window.
inline constexpr UINT kWatchdogExitCode = 1;

// Ends the process at once, without COM's clean-up, which would call into a program that
// does not answer. Tests put a recorder in its place.
using TEndProgramFn = void (*)(UINT exitCode);
extern TEndProgramFn EndProgram;

// Cancels the COM call pending on a thread (CoCancelCall's shape). Null where the system
// cannot: Wine has no CoCancelCall (calling its stub ends the program). Tests put a recorder
// in its place before the form is made.
using TCancelCallFn = HRESULT(WINAPI*)(DWORD thread, ULONG timeoutSeconds);
TCancelCallFn SystemCallCancel();
extern TCancelCallFn CancelCall;

// Which window the calls into a program are made for, named by the watchdog's window; set
// for a scope, and a nested scope restores the outer one.
class TTargetWindow {
public:
  explicit TTargetWindow(HWND wnd);
  ~TTargetWindow();
  TTargetWindow(const TTargetWindow&) = delete;
  TTargetWindow& operator=(const TTargetWindow&) = delete;
  static HWND Current();

private:
  HWND outer_;
};

// "Окно «title» не отвечает" for the title of wnd's root window, or with its class when it
// has none. Asked without a message to the window (it would not answer).
std::wstring NotRespondingText(HWND wnd);
// What the window says under it: the call and how long it has waited.
std::wstring StuckCallText(const wchar_t* call, ULONGLONG seconds);

class TWatchdog {
public:
  // Watches from now until destroyed; the window is placed over form. Made on the form's
  // thread: its calls are the ones a cancel asks the system to give up.
  // close: the form's "Выход"; during a long call (a list of thousands across processes is
  // one call of seconds, in which the form takes no input) a cover over it takes the click.
  TWatchdog(HINSTANCE instance, HWND form, HWND close = nullptr);
  ~TWatchdog();
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;
  // Where the left button last went up while the window showed, if that was at or after
  // since (GetTickCount64): the system gave that release to this window's thread, not the
  // form's.
  static std::optional<POINT> ButtonUpSince(ULONGLONG since);

private:
  void Run();
  void Watch();
  void Show(const TCallSnapshot& call, ULONGLONG now);
  void Hide();
  void Dismiss();
  void Cancel();
  LRESULT Handle(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK KeyHook(int code, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK MouseHook(int code, WPARAM wp, LPARAM lp);
  void WatchClose(const TCallSnapshot& call, ULONGLONG now);

  HINSTANCE instance_;
  HWND form_;
  HWND close_;
  DWORD formThread_;
  TCancelCallFn cancel_ = nullptr;  // null: the window offers only the end
  bool cancellationEnabled_ = false;
  KernelHandle stop_;
  // The watchdog thread's own, from here on.
  HWND window_ = nullptr;
  HWND detail_ = nullptr;
  HWND note_ = nullptr;
  HWND cancelButton_ = nullptr;
  HHOOK keyHook_ = nullptr, mouseHook_ = nullptr;
  std::optional<TCloseCover> cover_;
  GdiObject<HFONT> font_, boldFont_;
  const wchar_t* shownCall_ = nullptr;
  std::uint32_t shownSerial_ = 0;
  ULONGLONG shownSince_ = 0;
  ULONGLONG shownSeconds_ = 0;
  bool dismissed_ = false;
  std::thread thread_;  // last: starts once everything above is in place
};
