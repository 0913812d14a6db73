#include "watchdog.h"
#include "gdiowners.h"
#include "layout.h"
#include "messageloop.h"
#include "platform.h"
#include "textcut.h"
#include "windowclass.h"

#include <ole2.h>

#include <algorithm>
#include <atomic>

namespace {

void TerminateSelf(UINT exitCode) { TerminateProcess(GetCurrentProcess(), exitCode); }

std::atomic<HWND> targetWindow{nullptr};
// The last left-button release the watchdog's mouse hook saw: its point and tick.
std::atomic<LONG> buttonUpX{0}, buttonUpY{0};
std::atomic<ULONGLONG> buttonUpAt{0};

// How often the call board is read: the window shows at most this late.
constexpr DWORD kPollMs = 200;
// Longer titles are cut: the window names the program, it does not show its documents.
constexpr std::size_t kMaxTitle = 80;

// The height text takes in width when wrapped at word boundaries.
int WrappedHeight(HFONT font, const std::wstring& text, int width) {
  WindowDC dc(nullptr, WindowDC::Client);
  SelectGuard select(dc.Get(), font);
  RECT r = {0, 0, width, 0};
  DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  return r.bottom;
}

int TextWidth(HFONT font, const wchar_t* text) {
  WindowDC dc(nullptr, WindowDC::Client);
  SelectGuard select(dc.Get(), font);
  SIZE size = {};
  GetTextExtentPoint32W(dc.Get(), text, lstrlenW(text), &size);
  return size.cx;
}

}  // namespace

TEndProgramFn EndProgram = &TerminateSelf;

TCancelCallFn SystemCallCancel() {
  // Wine exports CoCancelCall from combase as a stub that ends the caller (Wine 8).
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return nullptr;
  const HMODULE ole = GetModuleHandleW(L"ole32.dll");
  return ole ? reinterpret_cast<TCancelCallFn>(
                   reinterpret_cast<void*>(GetProcAddress(ole, "CoCancelCall")))
             : nullptr;
}

TCancelCallFn CancelCall = SystemCallCancel();

TTargetWindow::TTargetWindow(HWND wnd) : outer_(targetWindow.exchange(wnd)) {}
TTargetWindow::~TTargetWindow() { targetWindow.store(outer_); }
HWND TTargetWindow::Current() { return targetWindow.load(); }

std::wstring NotRespondingText(HWND wnd) {
  HWND root = wnd ? GetAncestor(wnd, GA_ROOT) : nullptr;
  if (!root) root = wnd;
  wchar_t buffer[256] = L"";
  // InternalGetWindowText sends no message, so a hung window's title is read as well.
  int n = root ? InternalGetWindowText(root, buffer, 256) : 0;
  if (n > 0) {
    const std::wstring_view title(buffer, static_cast<std::size_t>(n));
    return L"Окно «" + ShownText(title, kMaxTitle) + L"» не отвечает";
  }
  n = wnd ? GetClassNameW(wnd, buffer, 256) : 0;
  if (n > 0)
    return L"Окно класса " + std::wstring(buffer, static_cast<std::size_t>(n)) + L" не отвечает";
  return L"Окно не отвечает";
}

std::wstring StuckCallText(const wchar_t* call, ULONGLONG seconds) {
  return std::wstring(L"Вызов ") + (call ? call : L"") + L" ждёт ответа " +
         std::to_wstring(seconds) +
         L" с. Когда он вернётся, это окно закроется, и accinspect продолжит работу.";
}

TWatchdog::TWatchdog(HINSTANCE instance, HWND form, HWND close)
    : instance_(instance),
      form_(form),
      close_(close),
      formThread_(GetCurrentThreadId()),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // Calls of this thread may be cancelled from the watchdog's only once it says so.
  if (CancelCall) {
    cancellationEnabled_ = SUCCEEDED(CoEnableCallCancellation(nullptr));
    if (cancellationEnabled_) cancel_ = CancelCall;
  }
  RegisterWindowClass(instance, {.Name = kWatchdogClassName,
                                 .Proc = ObjectWindowProc<TWatchdog, &TWatchdog::Handle>,
                                 .Icon = LoadIconW(nullptr, IDI_WARNING),
                                 .Background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)});
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font_.reset(CreateFontIndirectW(&metrics.lfMessageFont));
    metrics.lfMessageFont.lfWeight = FW_BOLD;
    boldFont_.reset(CreateFontIndirectW(&metrics.lfMessageFont));
  }
  if (stop_.Get()) thread_ = std::thread([this] { Run(); });
}

TWatchdog::~TWatchdog() {
  if (cancellationEnabled_) CoDisableCallCancellation(nullptr);
  if (!thread_.joinable()) return;
  SetEvent(stop_.Get());
  thread_.join();
}

void TWatchdog::Run() {
  const HANDLE stop = stop_.Get();
  if (close_) cover_.emplace(instance_, form_, close_);
  for (;;) {
    if (MsgWaitForMultipleObjects(1, &stop, FALSE, kPollMs, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    PumpPending([this](MSG& msg) { return window_ && IsDialogMessageW(window_, &msg); });
    try {
      Watch();
    } catch (...) {
      // Out of memory for a text: the next round tries again.
    }
  }
  cover_.reset();
  if (window_) DestroyWindow(window_);
}

void TWatchdog::WatchClose(const TCallSnapshot& call, ULONGLONG now) {
  if (!cover_) return;
  if (call.Call && now - call.Since >= kLongCallMs)
    cover_->Show();
  else
    cover_->Hide();
}

void TWatchdog::Watch() {
  const TCallSnapshot call = TCallBoard::Instance().Current();
  const ULONGLONG now = GetTickCount64();
  WatchClose(call, now);
  const bool stuck = call.Call && now - call.Since >= kStuckCallMs;
  const bool same = stuck && call.Call == shownCall_ && call.Since == shownSince_;
  if (!same) {
    Hide();
    dismissed_ = false;
    shownCall_ = stuck ? call.Call : nullptr;
    shownSince_ = stuck ? call.Since : 0;
    shownSerial_ = stuck ? call.Serial : 0;
  }
  if (!stuck || dismissed_) return;
  if (!window_) {
    Show(call, now);
  } else if ((now - call.Since) / 1000 != shownSeconds_) {
    shownSeconds_ = (now - call.Since) / 1000;
    SetWindowTextW(detail_, StuckCallText(call.Call, shownSeconds_).c_str());
  }
}

void TWatchdog::Show(const TCallSnapshot& call, ULONGLONG now) {
  const UINT dpi = ScreenDpi();
  const int margin = ScaleToDpi(12, dpi), gap = ScaleToDpi(8, dpi), width = ScaleToDpi(380, dpi);
  const std::wstring text = NotRespondingText(TTargetWindow::Current());
  shownSeconds_ = (now - call.Since) / 1000;
  const std::wstring detail = StuckCallText(call.Call, shownSeconds_);
  const int textHeight = WrappedHeight(boldFont_.Get(), text, width);
  // Room for the longest count of seconds it will show.
  const int detailHeight = WrappedHeight(font_.Get(), StuckCallText(call.Call, 99999), width);
  // Room for whichever line may stand above the buttons.
  const int noteHeight = std::max(WrappedHeight(font_.Get(), kWatchdogNoCancelText, width),
                                  WrappedHeight(font_.Get(), kWatchdogCancelFailedText, width));
  const int buttonWidth = std::max(ScaleToDpi(160, dpi),
                                   TextWidth(font_.Get(), kWatchdogEndText) + ScaleToDpi(24, dpi));
  const int cancelWidth = std::max(
      ScaleToDpi(100, dpi), TextWidth(font_.Get(), kWatchdogCancelText) + ScaleToDpi(24, dpi));
  const int buttonHeight = ScaleToDpi(26, dpi);
  const int clientWidth = width + 2 * margin;
  const int clientHeight =
      margin + textHeight + gap + detailHeight + gap + noteHeight + gap + buttonHeight + margin;

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
  RECT outer = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  const int w = outer.right - outer.left, h = outer.bottom - outer.top;
  // Over the form, inside the screen that shows it.
  RECT over = {};
  GetWindowRect(form_, &over);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(form_, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcWork;
  const int x =
      std::clamp(static_cast<int>((over.left + over.right - w) / 2), static_cast<int>(area.left),
                 static_cast<int>(std::max(area.left, area.right - w)));
  const int y =
      std::clamp(static_cast<int>((over.top + over.bottom - h) / 2), static_cast<int>(area.top),
                 static_cast<int>(std::max(area.top, area.bottom - h)));

  window_ = CreateWindowExW(exStyle, kWatchdogClassName, kWatchdogCaption, style, x, y, w, h,
                            nullptr, nullptr, instance_, this);
  if (!window_) return;
  const auto child = [&](const wchar_t* cls, const std::wstring& t, DWORD s, int id, RECT r,
                         HFONT font) {
    const HWND c =
        CreateWindowExW(0, cls, t.c_str(), WS_CHILD | WS_VISIBLE | s, r.left, r.top,
                        r.right - r.left, r.bottom - r.top, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return c;
  };
  int top = margin;
  child(L"STATIC", text, SS_LEFT | SS_NOPREFIX, idWatchdogText,
        {margin, top, margin + width, top + textHeight}, boldFont_.Get());
  top += textHeight + gap;
  detail_ = child(L"STATIC", detail, SS_LEFT | SS_NOPREFIX, idWatchdogDetail,
                  {margin, top, margin + width, top + detailHeight}, font_.Get());
  top += detailHeight + gap;
  note_ = child(L"STATIC", cancel_ ? L"" : kWatchdogNoCancelText, SS_LEFT | SS_NOPREFIX,
                idWatchdogNote, {margin, top, margin + width, top + noteHeight}, font_.Get());
  top += noteHeight + gap;
  const int endLeft = clientWidth - margin - buttonWidth;
  child(L"BUTTON", kWatchdogEndText, BS_PUSHBUTTON | WS_TABSTOP, idWatchdogEnd,
        {endLeft, top, clientWidth - margin, top + buttonHeight}, font_.Get());
  if (cancel_)
    cancelButton_ =
        child(L"BUTTON", kWatchdogCancelText, BS_PUSHBUTTON | WS_TABSTOP, idWatchdogCancel,
              {endLeft - gap - cancelWidth, top, endLeft - gap, top + buttonHeight}, font_.Get());
  // Escape must reach this window whichever thread the system gives the keys to: without a
  // window manager Wine keeps them with the form, whose thread is the one blocked.
  keyHook_ = SetWindowsHookExW(WH_KEYBOARD_LL, KeyHook, instance_, 0);
  mouseHook_ = SetWindowsHookExW(WH_MOUSE_LL, MouseHook, instance_, 0);
  ShowWindow(window_, SW_SHOWNORMAL);
  // Input goes to the foreground thread: a capture the blocked form still holds would
  // otherwise keep every click from this window.
  SetForegroundWindow(window_);
  SetFocus(window_);  // not on the button: an Enter meant for the form ends nothing
}

void TWatchdog::Hide() {
  if (!window_) return;
  if (keyHook_) UnhookWindowsHookEx(keyHook_);
  if (mouseHook_) UnhookWindowsHookEx(mouseHook_);
  keyHook_ = mouseHook_ = nullptr;
  // The form first: the system would otherwise activate whatever lies beneath.
  if (GetForegroundWindow() == window_ && IsWindow(form_)) SetForegroundWindow(form_);
  DestroyWindow(window_);
  window_ = detail_ = note_ = cancelButton_ = nullptr;
}

void TWatchdog::Cancel() {
  if (!cancel_) return;
  const TCallSnapshot call = TCallBoard::Instance().Current();
  // Only the call this window is about: another one may have begun since.
  if (!call.Call || call.Serial != shownSerial_) return;
  if (SUCCEEDED(cancel_(formThread_, 0))) {
    TCallBoard::Instance().CallCancelled();
    return;  // the call returns failed, and the window goes with it
  }
  if (cancelButton_) EnableWindow(cancelButton_, FALSE);
  if (note_) SetWindowTextW(note_, kWatchdogCancelFailedText);
}

std::optional<POINT> TWatchdog::ButtonUpSince(ULONGLONG since) {
  const ULONGLONG at = buttonUpAt.load();
  if (!at || at < since) return std::nullopt;
  return POINT{buttonUpX.load(), buttonUpY.load()};
}

LRESULT CALLBACK TWatchdog::MouseHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && wp == WM_LBUTTONUP) {
    const POINT p = reinterpret_cast<const MSLLHOOKSTRUCT*>(lp)->pt;
    buttonUpX = p.x;
    buttonUpY = p.y;
    buttonUpAt = GetTickCount64();
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

// Escape while one of the program's windows is in front (the blocked form, or this one).
LRESULT CALLBACK TWatchdog::KeyHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && wp == WM_KEYDOWN &&
      reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp)->vkCode == VK_ESCAPE) {
    const HWND watchdog = FindWindowW(kWatchdogClassName, nullptr);
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    if (watchdog && process == GetCurrentProcessId() &&
        GetWindowThreadProcessId(watchdog, nullptr) == GetCurrentThreadId()) {
      PostMessageW(watchdog, WM_CLOSE, 0, 0);
      return 1;  // taken: the form would get it only once it answers
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

void TWatchdog::Dismiss() {
  Hide();
  dismissed_ = true;  // until another call blocks
}

LRESULT TWatchdog::Handle(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_COMMAND:
    switch (LOWORD(wp)) {
    case idWatchdogEnd: EndProgram(kWatchdogExitCode); return 0;
    case idWatchdogCancel: Cancel(); return 0;
    case IDCANCEL: Dismiss(); return 0;  // Escape
    }
    return 0;
  case WM_CLOSE: Dismiss(); return 0;
  case WM_CTLCOLORSTATIC:
    SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}
