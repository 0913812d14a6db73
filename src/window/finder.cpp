// The finder: the pen dragged from the window over any window, reading out what lies under
// the pointer on every move. A window whose thread does not answer is not asked anything.
#include "Unit1.h"
#include "callboard.h"
#include "scopeend.h"
#include "textcut.h"

namespace {

constexpr wchar_t kDirectUIClass[] = L"DirectUIHWND";

}  // namespace

void TForm1::ImWndMouseDown(TShiftState shift) {
  const THandlerRun run(*this, THandler::ImWndMouseDown);
  if (!(shift & MK_LBUTTON)) return;
  FDragging = true;
  Cursors.Set(crFinder);
  ShowWindow(ImWnd, SW_HIDE);
}

void TForm1::ImWndMouseMove(TShiftState shift, std::optional<POINT> at) {
  const THandlerRun run(*this, THandler::ImWndMouseMove);
  if (!FDragging) return;
  const ULONGLONG began = GetTickCount64();
  const AtScopeEnd released([this, began] { EndDragReleasedElsewhere(began); });
  SetWindowTextW(EdStat, L"");
  if (!(shift & MK_LBUTTON)) {
    ReleaseFound(nullptr, false);
    return;
  }

  POINT pt;
  if (at)
    pt = *at;
  else
    GetCursorPos(&pt);
  FWnd = WindowFromPoint(pt);
  const std::wstring cls = GetWndClassName(FWnd);
  SetWindowTextW(EdCName, cls.c_str());
  const TTargetWindow target(FWnd);
  const bool answers = WindowAnswers(FWnd, kMoveAnswerMs);
  ReleaseFound(FWnd, answers);
  FChild.Clear();
  if (!answers) {
    ShowNotResponding();
    for (HWND edit : {EdText, EdRole, EdDefAction}) SetWindowTextW(edit, L"");  // EdStat: above
    return;
  }
  SetLabelText(LStat, kFoundClassText + cls + L"|");
  LStatColor = cls == kDirectUIClass ? kDirectUIColor : kOtherClassColor;  // painted with it

  if (!at) GetCursorPos(&pt);
  const CancelWatch cancel(*this);
  HRESULT hr;
  {
    TTargetCall call(L"AccessibleObjectFromPoint");
    hr = AccessibleObjectFromPoint(pt, FAcc.ReleaseAndGetAddressOf(), FChild.Out());
  }
  FAccWnd = FWnd;
  if (hr != S_OK) {
    FAcc.Reset();  // a failed answer may still have written it
    return;
  }
  // S_OK without an object: treated as no object found.
  if (!FAcc) return;
  // Held here: a handler that runs inside a call into the other program may replace them.
  const TTargetRef<IAccessible> acc = FAcc;
  Variant child;
  VariantCopy(&child.Ref(), &FChild.Ref());
  DescribeAccObject(acc.Get(), child.Get(), [this](const TAccFieldText& field) {
    HWND edit = nullptr;
    switch (field.Field) {
    case TAccField::Name: edit = EdText; break;
    case TAccField::State: edit = EdStat; break;
    case TAccField::Role: edit = EdRole; break;
    case TAccField::DefAction: edit = EdDefAction; break;
    }
    // A text of megabytes would cost the edit seconds; the whole text stays the object's.
    SetWindowTextW(edit, ShownText(field.Text).c_str());
  });
}

void TForm1::ImWndMouseUp(TShiftState) {
  const THandlerRun run(*this, THandler::ImWndMouseUp);
  FDragging = false;
  ShowWindow(ImWnd, SW_SHOW);
  Cursors.Set(crDefault);
  // Every window on the screen, as InvalidateRect with no window asks, but without its
  // erasing now: that waits on each window's thread, and one that stopped would hold the
  // release for as long as it hangs. Each thread repaints when it next takes messages.
  RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// A release while the readout waited in the target ends the drag here, unless the button
// went up over another program's window, which the moves that came meanwhile lead to. Over
// the inspector's own window they would read its own controls, which the hand only passed
// on its way out. It ends over what was read if the button went up over the window read;
// where it went up elsewhere, or where that is not known (the watchdog's window had the
// mouse and its hook missed it), the readout shows the failure texts rather than keep a
// stale object.
void TForm1::EndDragReleasedElsewhere(ULONGLONG began) {
  if (!FDragging || GetTickCount64() - began < kLongCallMs) return;
  // Peeking first has the display's input read: under Wine a blocked thread leaves it
  // unread, and the button's state with it.
  std::optional<POINT> up;
  MSG pending;
  if (PeekMessageW(&pending, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE)) {
    const HWND over = WindowFromPoint(pending.pt);
    DWORD process = 0;
    GetWindowThreadProcessId(over, &process);
    if (over != FWnd && process != GetCurrentProcessId()) return;
    PeekMessageW(&pending, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE);
    up = pending.pt;
  } else {
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (GetAsyncKeyState(button) < 0) return;  // still held
    // While the watchdog's window stood in for the form the system gave it the mouse.
    up = TWatchdog::ButtonUpSince(began);
  }
  if (!up || !FWnd || WindowFromPoint(*up) != FWnd) {
    try {
      ReleaseFound(nullptr, false);
    } catch (...) {
      // No room to keep it aside: it stays found, the texts still say the readout failed.
    }
    FChild.Clear();
    for (HWND edit : {EdText, EdStat, EdRole, EdDefAction}) SetWindowTextW(edit, kReadoutErrorText);
  }
  FCapture.Release();
  ImWndMouseUp(MK_LBUTTON);
}

std::wstring TForm1::GetWndClassName(HWND wnd) {
  wchar_t buffer[256];
  const int n = GetClassNameW(wnd, buffer, 256);
  return n > 0 ? std::wstring(buffer, static_cast<std::size_t>(n)) : std::wstring();
}

// Lets go of FAcc. Its last reference tells the program that served it, so it is kept
// aside while that program does not answer. checked: a window just asked, which answered
// or not; what is known of its thread is not asked again.
void TForm1::ReleaseFound(HWND checked, bool answers) {
  const bool sameThread =
      checked && FAccWnd &&
      GetWindowThreadProcessId(checked, nullptr) == GetWindowThreadProcessId(FAccWnd, nullptr);
  // The releases are calls into the object's program: the watchdog names its window.
  if (checked && answers) {
    const TTargetWindow target(checked);
    FParked.Answered(checked);
  }
  if (!FAcc) return;
  const TTargetWindow target(FAccWnd);
  if (!sameThread)
    FParked.Release(FAcc, FAccWnd, kMoveAnswerMs);
  else if (answers)
    FAcc.Reset();
  else
    FParked.Keep(FAcc, FAccWnd);
}

void TForm1::ShowNotResponding() {
  SetLabelText(LStat, kNotRespondingText);
  LStatColor.reset();  // the window-text colour, at the paint SetLabelText asked for
}
