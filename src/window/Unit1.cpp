// The form: its life, and the dispatch that maps each message and control to its handler.
#include "Unit1.h"
#include "callboard.h"
#include "errortext.h"
#include "platform.h"
#include "windowclass.h"

#include <windowsx.h>

#include <exception>

TForm1* Form1 = nullptr;

namespace {

constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// A mouse message's point on the screen (its lParam is in wnd's client coordinates).
POINT MessagePoint(HWND wnd, LPARAM lp) {
  POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  ClientToScreen(wnd, &p);
  return p;
}

}  // namespace

// ---- life ----

TForm1::TForm1() { Form1 = this; }

TForm1::~TForm1() {
  if (FHandle) DestroyWindow(FHandle);
  if (Form1 == this) Form1 = nullptr;
}

bool TForm1::Create(HINSTANCE instance, bool mainForm, HWND owner) {
  FInstance = instance;
  FMainForm = mainForm;
  const TWindowClass cls = {.Name = kFormClassName,
                            .Proc = FormProc,
                            .Icon = LoadIconW(instance, L"MAINICON"),
                            .SmallIcon = static_cast<HICON>(LoadImageW(
                                instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                GetSystemMetrics(SM_CYSMICON), LR_SHARED)),
                            .Background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)};
  if (!RegisterWindowClass(instance, cls)) return false;
  if (!RegisterWindowClass(instance, {.Name = kPictureClassName, .Proc = PictureProc}))
    return false;
  CreateWindowExW(0, kFormClassName, kFormCaption, kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, instance, this);
  if (!FHandle) return false;
  // The design size at the window's own dpi, known only now.
  const SIZE client = DesignClientSize(FDpi);
  RECT outer = {0, 0, client.cx, client.cy};
  AdjustWindowRectForDpi(outer, kFormStyle, false, 0, FDpi);
  SetWindowPos(FHandle, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

void TForm1::Show(int cmdShow) {
  RECT r;
  GetWindowRect(FHandle, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  SetWindowPos(FHandle, nullptr, vx + (vw - w) / 2, vy + (vh - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(FHandle, cmdShow);
  UpdateWindow(FHandle);
  SetFocus(EdCName);
}

void TForm1::Close() {
  // The walk must unwind first: it stops at its next message pump, then WalkScope closes.
  // What it holds is let go of meanwhile, one call into the target each (seconds for a long
  // list): the window goes from the screen now, and ends once that is done.
  if (FWalking) {
    FCloseRequested = true;
    const HWND owner = GetWindow(FHandle, GW_OWNER);
    ShowWindow(FHandle, SW_HIDE);
    if (owner) ShowWindow(owner, SW_HIDE);
    return;
  }
  // A close sent while a call into a target waits arrives beneath that call (COM handles
  // sent messages meanwhile); ending the window and COM there would pull both from under it.
  if (TCallBoard::Instance().Current().Call) {
    PostMessageW(FHandle, WM_CLOSE, 0, 0);
    return;
  }
  DestroyWindow(FHandle);
}

// ---- the dispatch ----

LRESULT CALLBACK TForm1::FormProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = WindowObject<TForm1>(wnd, msg, lp);
  if (msg == WM_NCCREATE && self) self->FHandle = wnd;
  if (!self) return DefWindowProcW(wnd, msg, wp, lp);
  return self->Guarded(&TForm1::Dispatch, wnd, msg, wp, lp);
}

LRESULT CALLBACK TForm1::PictureProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  TForm1* self = Form1;
  const HWND parent = GetParent(wnd);
  if (parent) self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(parent, GWLP_USERDATA));
  if (!self) return DefWindowProcW(wnd, msg, wp, lp);
  return self->Guarded(&TForm1::DispatchPicture, wnd, msg, wp, lp);
}

// The one boundary no error crosses: it ends the handler, shows its box, and the loop goes on.
LRESULT TForm1::Guarded(LRESULT (TForm1::*dispatch)(HWND, UINT, WPARAM, LPARAM), HWND wnd, UINT msg,
                        WPARAM wp, LPARAM lp) {
  try {
    return (this->*dispatch)(wnd, msg, wp, lp);
  } catch (...) {
    // Naming the error takes memory; where even that is missing, the box still says so.
    try {
      ShowError(CurrentErrorText());
    } catch (...) {
      ShowMessage(FHandle, kOutOfMemoryText, nullptr, MB_ICONERROR);
    }
  }
  return 0;
}

LRESULT TForm1::Dispatch(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_CREATE: FormCreateWindow(wnd); return 0;
  case WM_DESTROY:
    FormDestroy();
    if (FMainForm) PostQuitMessage(0);
    return 0;
  case WM_NCDESTROY:
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    FHandle = nullptr;
    break;
  case WM_CLOSE: Close(); return 0;
  case WM_SYSCOMMAND:
    if (FormSysCommand(wp)) return 0;
    break;
  case WM_SIZE: LayOut(); return 0;
  case WM_GETMINMAXINFO: FormGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lp)); return 0;
  case WM_DPICHANGED: FormDpiChanged(HIWORD(wp), *reinterpret_cast<const RECT*>(lp)); return 0;
  case WM_ACTIVATE: FormActivate(LOWORD(wp), HIWORD(wp) != 0); return 0;
  case WM_SETFOCUS: FormSetFocus(); return 0;
  case WM_SETCURSOR:
    if (Cursors.Apply()) return TRUE;
    break;
  case WM_CTLCOLORSTATIC:
    return FormCtlColorStatic(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
  case DM_GETDEFID: return MAKELRESULT(idBGetData, DC_HASDEFID);
  case WM_COMMAND: return Command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
  case WM_NOTIFY: return Notify(*reinterpret_cast<const NMHDR*>(lp));
  case WM_CONTEXTMENU:
    if (reinterpret_cast<HWND>(wp) != Tree) break;
    ContextMenu(Tree, lp);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

// ---- the form's own messages ----

void TForm1::FormCreateWindow(HWND wnd) {
  FDpi = WindowDpi(wnd);
  MakeFonts();
  CreateControls();
  FormCreate();
}

bool TForm1::FormSysCommand(WPARAM command) {
  // Owned windows cannot go to the taskbar themselves: the owner goes, and hides them.
  if ((command & 0xFFF0) != SC_MINIMIZE) return false;
  const HWND owner = GetWindow(FHandle, GW_OWNER);
  if (!owner) return false;
  ShowWindow(owner, SW_MINIMIZE);
  return true;
}

void TForm1::FormGetMinMaxInfo(MINMAXINFO& info) {
  const SIZE min = MinOuterSize(FDpi);
  info.ptMinTrackSize = {min.cx, min.cy};
}

void TForm1::FormDpiChanged(UINT dpi, const RECT& suggested) {
  FDpi = dpi;
  MakeFonts();
  SetWindowPos(FHandle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  LayOut();
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TForm1::FormActivate(WORD state, bool minimized) {
  if (state == WA_INACTIVE) {
    const HWND focus = GetFocus();
    if (focus && IsChild(FHandle, focus)) FLastFocus = focus;
  } else if (!minimized) {
    FormSetFocus();
  }
}

void TForm1::FormSetFocus() { SetFocus(FLastFocus && IsWindow(FLastFocus) ? FLastFocus : EdCName); }

LRESULT TForm1::FormCtlColorStatic(HDC dc, HWND control) {
  const bool status = control == LStat;
  SetTextColor(dc, status && LStatColor ? *LStatColor : GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT TForm1::Command(WORD id, WORD code, HWND control) {
  if (code == BN_SETFOCUS || code == BN_KILLFOCUS) {
    FocusChanged(control, code == BN_SETFOCUS);
    return 0;
  }
  switch (id) {
  case idBGetData: BGetDataClick(); break;
  case idBClose: BCloseClick(); break;
  case idBDoAction: BDoActionClick(); break;
  case idN1: N1Click(); break;
  case idN2: N2Click(); break;
  }
  return 0;
}

LRESULT TForm1::Notify(const NMHDR& header) {
  if (header.hwndFrom == Tree) {
    switch (header.code) {
    case TVN_BEGINLABELEDITW: return FALSE;
    case TVN_KEYDOWN: return TreeKeyDown(reinterpret_cast<const NMTVKEYDOWN&>(header).wVKey);
    case TVN_ENDLABELEDITW:
      return TreeEndLabelEdit(reinterpret_cast<const NMTVDISPINFOW&>(header).item);
    }
  }
  return 0;
}

// The pictures: the capture is held by ImBack, which stays visible while the pen is hidden,
// and every event of either picture reaches the same three handlers.
LRESULT TForm1::DispatchPicture(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_PAINT: PaintPicture(wnd); return 0;
  case WM_ERASEBKGND: return 1;
  case WM_LBUTTONDOWN:
    FCapture.Take(ImBack);
    ImWndMouseDown(wp);
    return 0;
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN: ImWndMouseDown(wp); return 0;
  case WM_MOUSEMOVE:
    if (FCapture.Held()) Cursors.Apply();  // no WM_SETCURSOR while captured
    ImWndMouseMove(wp, MessagePoint(wnd, lp));
    return 0;
  case WM_LBUTTONUP:
    FCapture.Release();
    ImWndMouseUp(wp);
    return 0;
  case WM_RBUTTONUP:
  case WM_MBUTTONUP: ImWndMouseUp(wp); return 0;
  case WM_CAPTURECHANGED:
    // Only a capture taken away from us: our own release has already forgotten it.
    if (FCapture.Lost()) ImWndMouseUp(MK_LBUTTON);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

void TForm1::FormCreate() {
  const THandlerRun run(*this, THandler::FormCreate);
  FCom.emplace();
  FWatchdog.emplace(FInstance, FHandle, BClose);
  FChild.Clear();
  Cursors.Register(crFinder, LoadCursorW(FInstance, L"MainCursor"));
  FDragging = false;
}

void TForm1::FormDestroy() {
  const THandlerRun run(*this, THandler::FormDestroy);
  // Before COM goes: the rects of the last walk, then the objects.
  if (FTreeView) ClearAccTree(*FTreeView);
  FParked.Keep(FAcc, FAccWnd);  // asked with the rest, each thread once
  FChild.Clear();
  // COM's clean-up would call into a program that still does not answer, and hold the
  // end for as long as it hangs; nothing is stored, so the process ends here instead.
  if (!FParked.ReleaseAll(kCommandAnswerMs)) {
    EndProgram(0);
    FParked.Abandon();  // (only a test's EndProgram returns)
  }
  FCom.reset();
  FWatchdog.reset();
  PopupMenu1 = nullptr;
  FPopupMenu.reset();
  FCapture.Release();
  if (Cursors.Current() != crDefault) Cursors.Set(crDefault);
}

void TForm1::BCloseClick() {
  const THandlerRun run(*this, THandler::BCloseClick);
  Close();
}
