// The form's window: its class and creation, and the dispatch that maps each message and
// control to its handler.
#include "Unit1.h"
#include "errortext.h"
#include "platform.h"
#include "windowclass.h"

#include <windowsx.h>

#include <exception>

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

// ---- the window ----

bool TForm1::Create(HINSTANCE instance, bool mainForm, HWND owner) {
  FInstance = instance;
  FMainForm = mainForm;
  const TWindowClass cls = {.Name = kFormClassName,
                            .Proc = ObjectWindowProc<TForm1, &TForm1::FormMessage>,
                            .Icon = LoadIconW(instance, L"MAINICON"),
                            .SmallIcon = static_cast<HICON>(LoadImageW(
                                instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                GetSystemMetrics(SM_CYSMICON), LR_SHARED)),
                            .Background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)};
  if (!RegisterWindowClass(instance, cls)) return false;
  if (!RegisterWindowClass(instance, {.Name = kPictureClassName,
                                      .Proc = ObjectWindowProc<TForm1, &TForm1::PictureMessage>}))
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

// ---- the dispatch ----

LRESULT TForm1::FormMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  return Guarded(&TForm1::Dispatch, wnd, msg, wp, lp);
}

LRESULT TForm1::PictureMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  return Guarded(&TForm1::DispatchPicture, wnd, msg, wp, lp);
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
  case WM_NCCREATE: FHandle = wnd; break;
  case WM_CREATE: FormCreateWindow(wnd); return 0;
  case WM_DESTROY:
    FormDestroy();
    if (FMainForm) PostQuitMessage(0);
    return 0;
  case WM_NCDESTROY: FHandle = nullptr; break;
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
