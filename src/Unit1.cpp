/*
 * Lets the user drag a finder over the screen, shows the accessible object under the pointer,
 * lists its window's tree and acts on or outlines what was found. Both window procedures reach the
 * handlers through Guarded. A drag leaves FWnd, FAcc and FChild behind for the buttons, and the
 * walk leaves location records in the tree items for the popup menu. The walk pumps messages, so
 * handlers can run inside it: FWalking keeps a second walk out and makes a close wait.
 */
#include "Unit1.h"

#include "messageloop.h"
#include "utf.h"
#include "windowclass.h"

#include <windowsx.h>

#include <exception>
#include <new>

// Set by the constructor and cleared by the destructor if it still points to that form.
// PictureProc falls back on it for a picture without a parent.
TForm1* Form1 = nullptr;

namespace {

constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int kTreeIndent = 19;
constexpr wchar_t kDirectUIClass[] = L"DirectUIHWND";
constexpr wchar_t kUnknownErrorText[] = L"Неизвестная ошибка";
constexpr wchar_t kN1Text[] = L"Подсветить объект";

const wchar_t* LabelText(int id) {
  switch (id) {
  case idLStat: return kNoDataText;
  case idLabel1: return L"Имя класса окна:";
  case idLabel2: return L"Текст объекта:";
  case idLabel3: return L"Состояние:";
  case idLabel4: return L"Роль:";
  case idLabel5: return L"Содержимое (правый клик для показа меню):";
  case idLabel6: return L"Действие по умолчанию:";
  }
  return L"";
}

std::wstring WindowText(HWND wnd) {
  // The extra unit is for the terminator. The string is then cut to what was really copied: for
  // "abc" the buffer holds 4 and the result 3.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(wnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(wnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Clears a flag when the scope ends, however it ends, and lets a close asked for meanwhile
// happen once the walk is out of the way.
class WalkScope {
public:
  WalkScope(bool& walking, bool& closeRequested, HWND form)
      : walking_(walking), closeRequested_(closeRequested), form_(form) {
    walking_ = true;
  }
  ~WalkScope() {
    walking_ = false;
    // Posted and not called directly, because the walk's callers are still on the stack. When
    // WM_CLOSE is handled, walking_ is already false, so Close goes through.
    if (closeRequested_) PostMessageW(form_, WM_CLOSE, 0, 0);
  }
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;

private:
  bool& walking_;
  bool& closeRequested_;
  HWND form_;
};

}  // namespace

std::wstring ExceptionText(const char* what) {
  // An exception can come with an empty message; the fallback keeps the error box from being
  // blank.
  std::wstring text = ExceptionMessage(what);
  return text.empty() ? kUnknownErrorText : text;
}

// ---- the cursor list ----

HCURSOR TScreenCursors::Find(int id) const {
  const auto it = cursors_.find(id);
  return it == cursors_.end() ? nullptr : it->second;
}

bool TScreenCursors::Apply() const {
  // crDefault means no override: false lets WM_SETCURSOR go on to the window's own handling.
  if (current_ == crDefault) return false;
  const HCURSOR cursor = Find(current_);
  // An id that was not registered, or whose cursor failed to load, shows the arrow.
  SetCursor(cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW));
  return true;
}

void TScreenCursors::Set(int id) {
  current_ = id;
  if (Apply()) return;
  // Back to each window's own cursor: ask the one under the pointer, if it is ours.
  POINT pt;
  GetCursorPos(&pt);
  const HWND under = WindowFromPoint(pt);
  // Limited to windows of this thread, since a SendMessageW to another program would wait for it
  // to answer.
  if (under && GetWindowThreadProcessId(under, nullptr) == GetCurrentThreadId()) {
    // Repeats what the system does on a mouse move: the hit test, given in screen coordinates,
    // says which part is under the pointer, and WM_SETCURSOR passes that on with the message that
    // caused it.
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
  } else {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
}

// ---- the walk's host: the form's own message handling, stopped by a close ----

class TForm1::WalkHost : public TAccWalkHost {
public:
  explicit WalkHost(TForm1& form) : form_(form) {}
  bool PumpMessages() override {
    // The first function offers messages to the form's dialog keys, the second stops the pump. The
    // flag is read once more afterwards because the last message handled may have set it.
    return PumpPending([this](MSG& msg) { return form_.PreTranslate(msg); },
                       [this] { return form_.FCloseRequested; }) &&
           !form_.FCloseRequested;
  }
  void ReportError(const std::wstring& text) override {
    form_.ShowMessage(nullptr, text.c_str(), nullptr, MB_ICONERROR);
  }

private:
  TForm1& form_;
};

// ---- life ----

TForm1::TForm1() { Form1 = this; }

TForm1::~TForm1() {
  // DestroyWindow sends its messages before it returns, so FormDestroy runs here while the members
  // still exist. A form already closed has a null FHandle and skips this.
  if (FHandle) DestroyWindow(FHandle);
  if (Form1 == this) Form1 = nullptr;
}

bool TForm1::Create(HINSTANCE instance, bool mainForm, HWND owner) {
  FInstance = instance;
  FMainForm = mainForm;
  const TWindowClass cls = {
      .Name = kFormClassName,
      .Proc = FormProc,
      .Icon = LoadIconW(instance, L"MAINICON"),
      .SmallIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_SHARED)),
      .Background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)};
  if (!RegisterWindowClass(instance, cls)) return false;
  if (!RegisterWindowClass(instance, {.Name = kPictureClassName, .Proc = PictureProc}))
    return false;
  // The result is judged by FHandle, which FormProc sets in WM_NCCREATE and clears in
  // WM_NCDESTROY, so a window torn down during creation also counts as a failure.
  CreateWindowExW(0, kFormClassName, kFormCaption, kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, instance, this);
  if (!FHandle) return false;
  // The design size at the window's own dpi, known only now.
  const SIZE client = DesignClientSize(FDpi);
  RECT outer = {0, 0, client.cx, client.cy};
  AdjustWindowRectExForDpi(&outer, kFormStyle, FALSE, 0, FDpi);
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
  // Centres on the area of all monitors, whose origin can be negative. With vx -1920, vw 3840 and
  // a width of 600, the left edge is -1920 + 1620 = -300.
  SetWindowPos(FHandle, nullptr, vx + (vw - w) / 2, vy + (vh - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(FHandle, cmdShow);
  UpdateWindow(FHandle);
  SetFocus(EdCName);
}

// Gives the form a dialog's keys, such as Tab and Enter. After WM_NCDESTROY FHandle is null and
// messages take the usual way.
bool TForm1::PreTranslate(MSG& msg) { return FHandle && IsDialogMessageW(FHandle, &msg); }

void TForm1::Close() {
  // The walk must unwind first: it stops at its next message pump, then WalkScope closes.
  if (FWalking) {
    FCloseRequested = true;
    return;
  }
  DestroyWindow(FHandle);
}

void TForm1::ShowError(const std::wstring& text) {
  ShowMessage(FHandle, text.c_str(), nullptr, MB_ICONERROR);
}

// ---- the dispatch ----

LRESULT CALLBACK TForm1::FormProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The first message to carry the pointer given to CreateWindowExW. WM_GETMINMAXINFO can come
  // before it, which is why a null self goes to the default handling below.
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->FHandle = wnd;
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(wnd, msg, wp, lp);
  return self->Guarded(&TForm1::Dispatch, wnd, msg, wp, lp);
}

LRESULT CALLBACK TForm1::PictureProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  TForm1* self = Form1;
  const HWND parent = GetParent(wnd);
  // A picture stores no pointer of its own; it uses the one its parent form keeps in its user
  // data.
  if (parent) self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(parent, GWLP_USERDATA));
  if (!self) return DefWindowProcW(wnd, msg, wp, lp);
  return self->Guarded(&TForm1::DispatchPicture, wnd, msg, wp, lp);
}

// The one boundary no error crosses: it ends the handler, shows its box, and the loop goes on.
LRESULT TForm1::Guarded(LRESULT (TForm1::*dispatch)(HWND, UINT, WPARAM, LPARAM), HWND wnd,
                        UINT msg, WPARAM wp, LPARAM lp) {
  try {
    return (this->*dispatch)(wnd, msg, wp, lp);
  } catch (const std::exception& e) {
    ShowError(ExceptionText(e.what()));
  } catch (...) {
    ShowError(kUnknownErrorText);
  }
  return 0;
}

LRESULT TForm1::Dispatch(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_CREATE:
    // The order matters: fonts are scaled by the dpi, the controls are given those fonts, and
    // FormCreate comes when both are there.
    FDpi = GetDpiForWindow(wnd);
    MakeFonts();
    CreateControls();
    FormCreate();
    return 0;
  case WM_DESTROY:
    // WM_DESTROY reaches the form before its children are destroyed, so the tree control can still
    // be emptied.
    FormDestroy();
    if (FMainForm) PostQuitMessage(0);
    return 0;
  case WM_NCDESTROY:
    // With the link cut, a later message for this handle no longer reaches the object.
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    FHandle = nullptr;
    break;
  case WM_CLOSE:
    Close();
    return 0;
  // The low four bits of the command are used by the system, so they are masked off before the
  // comparison.
  case WM_SYSCOMMAND:
    // Owned windows cannot go to the taskbar themselves: the owner goes, and hides them.
    if ((wp & 0xFFF0) == SC_MINIMIZE) {
      if (const HWND owner = GetWindow(wnd, GW_OWNER)) {
        ShowWindow(owner, SW_MINIMIZE);
        return 0;
      }
    }
    break;
  case WM_SIZE:
    LayOut();
    return 0;
  case WM_GETMINMAXINFO: {
    const SIZE min = MinOuterSize(FDpi);
    reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {min.cx, min.cy};
    return 0;
  }
  case WM_DPICHANGED: {
    FDpi = HIWORD(wp);
    // Done before the resize, because WM_SIZE leads to LayOut, which measures the labels with the
    // new fonts.
    MakeFonts();
    const RECT* r = reinterpret_cast<const RECT*>(lp);
    SetWindowPos(wnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Called here as well, since a suggested rectangle of the same size brings no WM_SIZE.
    LayOut();
    InvalidateRect(wnd, nullptr, TRUE);
    return 0;
  }
  case WM_ACTIVATE:
    if (LOWORD(wp) == WA_INACTIVE) {
      const HWND focus = GetFocus();
      // Remembered only if it is one of the form's own controls, so that activation can put the
      // focus back there.
      if (focus && IsChild(wnd, focus)) FLastFocus = focus;
    } else if (!HIWORD(wp)) {
      // A nonzero high word means the form is minimized, and then the focus is left alone. The
      // remembered control is tested first and the class name edit stands in for it.
      SetFocus(FLastFocus && IsWindow(FLastFocus) ? FLastFocus : EdCName);
    }
    return 0;
  case WM_SETFOCUS:
    SetFocus(FLastFocus && IsWindow(FLastFocus) ? FLastFocus : EdCName);
    return 0;
  case WM_SETCURSOR:
    if (Cursors.Apply()) return TRUE;
    break;
  case WM_CTLCOLORSTATIC: {
    const HDC dc = reinterpret_cast<HDC>(wp);
    const bool status = reinterpret_cast<HWND>(lp) == LStat;
    // LStatColor is empty until a drag has found a window; until then the status has the ordinary
    // text colour.
    SetTextColor(dc, status && LStatColor ? *LStatColor : GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  case DM_GETDEFID:
    // Tells the dialog key handling which button Enter presses when the focus is not on a button.
    return MAKELRESULT(idBGetData, DC_HASDEFID);
  case WM_COMMAND:
    return Command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
  case WM_NOTIFY:
    return Notify(*reinterpret_cast<const NMHDR*>(lp));
  case WM_CONTEXTMENU:
    if (reinterpret_cast<HWND>(wp) == Tree) {
      ContextMenu(Tree, lp);
      return 0;
    }
    break;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

LRESULT TForm1::Command(WORD id, WORD code, HWND control) {
  // Taken out before the switch on the id, or a button would act as soon as it got the focus.
  if (code == BN_SETFOCUS || code == BN_KILLFOCUS) {
    FocusChanged(control, code == BN_SETFOCUS);
    return 0;
  }
  switch (id) {
  case idBGetData: BGetDataClick(); break;
  case idBClose: BCloseClick(); break;
  case idBDoAction: BDoActionClick(); break;
  case idN1: N1Click(); break;
  }
  return 0;
}

LRESULT TForm1::Notify(const NMHDR& header) {
  if (header.hwndFrom == Tree) {
    switch (header.code) {
    case TVN_BEGINLABELEDITW: return FALSE;
    // Nothing reads the texts back; the control keeps what the user typed.
    case TVN_ENDLABELEDITW:
      // A null text means the edit was cancelled; a nonzero result makes the control keep the new
      // label.
      return reinterpret_cast<const NMTVDISPINFOW&>(header).item.pszText != nullptr;
    }
  }
  return 0;
}

// The pictures: the capture is held by ImBack, which stays visible while the pen is hidden,
// and every event of either picture reaches the same three handlers.
LRESULT TForm1::DispatchPicture(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_PAINT:
    PaintPicture(wnd);
    return 0;
  case WM_ERASEBKGND:
    return 1;
  case WM_LBUTTONDOWN:
    // Taken before the handler hides ImWnd, so that the drag goes on even when it began on the
    // pen.
    FCapture.Take(ImBack);
    ImWndMouseDown(wp);
    return 0;
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN:
    ImWndMouseDown(wp);
    return 0;
  case WM_MOUSEMOVE:
    if (FCapture.Held()) Cursors.Apply();  // no WM_SETCURSOR while captured
    ImWndMouseMove(wp);
    return 0;
  case WM_LBUTTONUP:
    // Released before the handler runs, so the WM_CAPTURECHANGED this causes finds nothing lost
    // and the drag ends once.
    FCapture.Release();
    ImWndMouseUp(wp);
    return 0;
  case WM_RBUTTONUP:
  case WM_MBUTTONUP:
    ImWndMouseUp(wp);
    return 0;
  case WM_CAPTURECHANGED:
    // Only a capture taken away from us: our own release has already forgotten it.
    if (FCapture.Lost()) ImWndMouseUp(MK_LBUTTON);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

// ---- the controls ----

void TForm1::MakeFonts() {
  const int height = -ScaleToDpi(11, FDpi);
  auto font = [&](int weight, BYTE charset) {
    return GdiObject<HFONT>(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charset,
                                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                        DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  };
  GdiObject<HFONT> normal = font(FW_NORMAL, DEFAULT_CHARSET);
  GdiObject<HFONT> bold = font(FW_BOLD, DEFAULT_CHARSET);
  GdiObject<HFONT> tree = font(FW_NORMAL, RUSSIAN_CHARSET);
  // The controls take the new fonts before the old ones go.
  for (HWND child = GetWindow(FHandle, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // On the first call there are no children yet; CreateControls then hands out the fonts itself.
    const HFONT f = child == LStat ? bold.Get() : child == Tree ? tree.Get() : normal.Get();
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  }
  FFont = std::move(normal);
  FBoldFont = std::move(bold);
  FTreeFont = std::move(tree);

  const int pen = ScaleToDpi(32, FDpi), monitor = ScaleToDpi(64, FDpi);
  // Loaded without LR_SHARED, so the form owns the icons, and a change of dpi replaces them with
  // ones loaded at the new size.
  FPenIcon.reset(static_cast<HICON>(LoadImageW(FInstance, L"PEN", IMAGE_ICON, pen, pen, 0)));
  FMonitorIcon.reset(
      static_cast<HICON>(LoadImageW(FInstance, L"MONITOR", IMAGE_ICON, monitor, monitor, 0)));
  if (Tree) TreeView_SetIndent(Tree, ScaleToDpi(kTreeIndent, FDpi));
}

void TForm1::CreateControls() {
  // Controls are made with no size, for LayOut to place. Creation order is also Tab order, so the
  // order of kControlPlaces matters for the keyboard.
  for (const TControlPlace& place : kControlPlaces) {
    const wchar_t* cls = WC_EDITW;
    const wchar_t* text = L"";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (place.Id) {
    case idImWnd:
    case idImBack:
      cls = kPictureClassName;
      // The pen lies over the monitor; clipping siblings keeps one picture from painting over the
      // other.
      style |= WS_CLIPSIBLINGS;
      break;
    case idLStat:
    case idLabel1:
    case idLabel2:
    case idLabel3:
    case idLabel4:
    case idLabel5:
    case idLabel6:
      cls = WC_STATICW;
      text = LabelText(place.Id);
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case idBGetData:
      cls = WC_BUTTONW;
      text = L"Получить данные";
      // Without BS_NOTIFY a button does not report focus changes, and FocusChanged would not be
      // called.
      style |= WS_TABSTOP | BS_DEFPUSHBUTTON | BS_NOTIFY;
      break;
    case idBClose:
      cls = WC_BUTTONW;
      text = L"Выход";
      style |= WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY;
      break;
    case idBDoAction:
      cls = WC_BUTTONW;
      text = L"Выполнить";
      style |= WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY;
      break;
    case idTree:
      cls = WC_TREEVIEWW;
      style |= WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    default:  // the edits
      style |= WS_TABSTOP | ES_AUTOHSCROLL;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    }
    // For a child window the menu argument is its id, by which LayOut finds it and WM_COMMAND
    // names it.
    const HWND control =
        CreateWindowExW(exStyle, cls, text, style, 0, 0, 0, 0, FHandle,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.Id)), FInstance, nullptr);
    if (!control) throw std::bad_alloc();
    const HFONT font = place.Id == idLStat  ? FBoldFont.Get()
                       : place.Id == idTree ? FTreeFont.Get()
                                            : FFont.Get();
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    switch (place.Id) {
    case idImBack: ImBack = control; break;
    case idImWnd: ImWnd = control; break;
    case idLStat: LStat = control; break;
    case idLabel1: Label1 = control; break;
    case idLabel2: Label2 = control; break;
    case idLabel3: Label3 = control; break;
    case idLabel4: Label4 = control; break;
    case idLabel5: Label5 = control; break;
    case idLabel6: Label6 = control; break;
    case idEdCName: EdCName = control; break;
    case idEdText: EdText = control; break;
    case idEdStat: EdStat = control; break;
    case idEdRole: EdRole = control; break;
    case idEdDefAction: EdDefAction = control; break;
    case idBGetData: BGetData = control; break;
    case idBClose: BClose = control; break;
    case idBDoAction: BDoAction = control; break;
    case idTree: Tree = control; break;
    }
  }
  TreeView_SetIndent(Tree, ScaleToDpi(kTreeIndent, FDpi));
  // Made once the handle exists; the walk, the menu and FormDestroy reach the tree through it.
  FTreeView.emplace(Tree);

  FPopupMenu.reset(CreatePopupMenu());
  PopupMenu1 = FPopupMenu.Get();
  AppendMenuW(PopupMenu1, MF_STRING, N1, kN1Text);
  FLastFocus = EdCName;
  LayOut();
}

void TForm1::SizeLabel(HWND label) {
  const std::wstring text = WindowText(label);
  WindowDC dc(label, WindowDC::Client);
  // A fresh DC holds the system font, so the label's own font has to be selected or the measured
  // width would be wrong.
  SelectGuard font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE size = {};
  GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
  // An empty text measures as zero high; the font's height keeps the label one line tall.
  if (size.cy == 0) {
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc.Get(), &tm);
    size.cy = tm.tmHeight;
  }
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::SetLabelText(HWND label, const std::wstring& text) {
  // The text is set first because SizeLabel reads it back from the window.
  SetWindowTextW(label, text.c_str());
  SizeLabel(label);
  InvalidateRect(label, nullptr, TRUE);
}

void TForm1::LayOut() {
  if (!FHandle || !Tree) return;
  RECT client;
  GetClientRect(FHandle, &client);
  const TFormLayout layout = LayoutForm({client.right, client.bottom}, FDpi);
  // A batch moves the controls together. DeferWindowPos may return another handle, or null on
  // failure, so its result replaces batch, and after a null the remaining moves are skipped.
  HDWP batch = BeginDeferWindowPos(kControlCount);
  for (int i = 0; i < kControlCount; ++i) {
    const HWND control = GetDlgItem(FHandle, layout.Controls[i].Id);
    const RECT& r = layout.Controls[i].Rect;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // Both arrays are read at the same index, so their order must agree. Labels that size
    // themselves get only a position here and their size from SizeLabel below.
    if (kControlPlaces[i].AutoSize) flags |= SWP_NOSIZE;
    if (batch) batch = DeferWindowPos(batch, control, nullptr, r.left, r.top, r.right - r.left,
                                      r.bottom - r.top, flags);
  }
  if (batch) EndDeferWindowPos(batch);
  for (const HWND label : {LStat, Label1, Label2, Label3, Label4, Label5, Label6}) SizeLabel(label);
}

void TForm1::PaintPicture(HWND picture) {
  PaintDC paint(picture);
  RECT r;
  GetClientRect(picture, &r);
  FillRect(paint.Get(), &r, GetSysColorBrush(COLOR_BTNFACE));
  if (picture == ImWnd) {
    // The pen lies on the monitor's screen: what shows around it is the monitor.
    RECT back, pen;
    GetWindowRect(ImBack, &back);
    GetWindowRect(ImWnd, &pen);
    // The monitor is drawn in the pen's coordinates, shifted to line up with the real one: with
    // its left at 100 and the pen's at 116, it starts at -16.
    DrawIconEx(paint.Get(), back.left - pen.left, back.top - pen.top, FMonitorIcon.Get(),
               back.right - back.left, back.bottom - back.top, 0, nullptr, DI_NORMAL);
  }
  const HICON icon = picture == ImWnd ? FPenIcon.Get() : FMonitorIcon.Get();
  DrawIconEx(paint.Get(), 0, 0, icon, r.right, r.bottom, 0, nullptr, DI_NORMAL);
}

void TForm1::FocusChanged(HWND button, bool focused) {
  // As a dialog does: a focused button is the one Enter presses, else BGetData is.
  if (button != BClose && button != BDoAction) return;
  // Going from BClose to BDoAction, the loss of focus first returns the default look to BGetData,
  // then the gain moves it to BDoAction, so one button has it in the end.
  SendMessageW(button, BM_SETSTYLE, focused ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  SendMessageW(BGetData, BM_SETSTYLE, focused ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
}

void TForm1::ContextMenu(HWND from, LPARAM screenPos) {
  POINT client;
  POINT screen = {GET_X_LPARAM(screenPos), GET_Y_LPARAM(screenPos)};
  // Both coordinates are -1 when the menu was asked for with the keyboard.
  if (screenPos == -1) {
    // From the keyboard: the selected node's place, or a place on no node.
    client = {-1, -1};
    RECT item;
    const HTREEITEM selected = TreeView_GetSelection(Tree);
    // TRUE asks for the rectangle of the text alone, and the call fails for an item that is not
    // visible. A text from 40 to 56 gives y = 48.
    if (selected && TreeView_GetItemRect(Tree, selected, &item, TRUE))
      client = {item.left, (item.top + item.bottom) / 2};
    // With no usable item the menu opens at the tree's corner, while client stays at -1, -1, so
    // the hit test changes no selection.
    screen = client.x < 0 ? POINT{0, 0} : client;
    ClientToScreen(from, &screen);
  } else {
    client = screen;
    ScreenToClient(from, &client);
  }
  // Selects the clicked node before the menu opens, because N1Click works on the selection.
  TreeContextPopup(client);
  TrackPopupMenu(PopupMenu1, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                 FHandle, nullptr);
}

// ---- the handlers ----

void TForm1::FormCreate() {
  // COM is opened before a handler can make an accessibility call.
  FCom.emplace();
  FChild.Clear();
  Cursors.Register(crFinder, LoadCursorW(FInstance, L"MainCursor"));
  FDragging = false;
}

void TForm1::FormDestroy() {
  // Before COM goes: the records of the last walk, then the objects.
  if (FTreeView) ClearAccTree(*FTreeView);
  FAcc.Reset();
  FChild.Clear();
  // Closed after the objects above are released; releasing a COM object once COM is closed is not
  // allowed.
  FCom.reset();
  PopupMenu1 = nullptr;
  FPopupMenu.reset();
  FCapture.Release();
  // The form can go in the middle of a drag, with the finder cursor still set.
  if (Cursors.Current() != crDefault) Cursors.Set(crDefault);
}

void TForm1::BCloseClick() { Close(); }

void TForm1::ImWndMouseDown(TShiftState shift) {
  // The right and middle buttons come here too, but a drag starts only while the left one is down.
  if (!(shift & MK_LBUTTON)) return;
  FDragging = true;
  Cursors.Set(crFinder);
  ShowWindow(ImWnd, SW_HIDE);
}

void TForm1::ImWndMouseMove(TShiftState shift) {
  if (!FDragging) return;
  // Dropped at the start of each move, so that a failed lookup leaves no object from an earlier
  // place for BDoActionClick to act on.
  FAcc.Reset();
  SetWindowTextW(EdStat, L"");
  if (!(shift & MK_LBUTTON)) return;

  POINT pt;
  GetCursorPos(&pt);
  // Kept after the drag ends: this is the window whose tree BGetDataClick builds.
  FWnd = WindowFromPoint(pt);
  const std::wstring cls = GetWndClassName(FWnd);
  SetWindowTextW(EdCName, cls.c_str());
  SetLabelText(LStat, kFoundClassText + cls + L"|");
  // Set before the repaint, because WM_CTLCOLORSTATIC reads the colour while the label is drawn.
  LStatColor = cls == kDirectUIClass ? kDirectUIColor : kOtherClassColor;
  InvalidateRect(LStat, nullptr, TRUE);

  FChild.Clear();
  FAcc.Reset();
  GetCursorPos(&pt);
  if (AccessibleObjectFromPoint(pt, FAcc.ReleaseAndGetAddressOf(), FChild.Out()) != S_OK) {
    FAcc.Reset();  // a failed answer may still have written it
    return;
  }
  // S_OK without an object: treated as no object found.
  if (!FAcc) return;
  // Held here: a handler that runs inside a call into the other program may replace them.
  const ComPtr<IAccessible> acc = FAcc;
  Variant child;
  // A copy, so that child still goes with acc if FChild changes during the calls below.
  VariantCopy(&child.Ref(), &FChild.Ref());
  DescribeAccObject(acc.Get(), child.Get(), [this](const TAccFieldText& field) {
    HWND edit = nullptr;
    switch (field.Field) {
    case TAccField::Name: edit = EdText; break;
    case TAccField::State: edit = EdStat; break;
    case TAccField::Role: edit = EdRole; break;
    case TAccField::DefAction: edit = EdDefAction; break;
    }
    SetWindowTextW(edit, field.Text.c_str());
  });
}

// Ends the drag on the release of any of the three buttons, and also when another window takes the
// capture.
void TForm1::ImWndMouseUp(TShiftState) {
  FDragging = false;
  ShowWindow(ImWnd, SW_SHOW);
  Cursors.Set(crDefault);
  // A null window makes the system redraw all windows, not just this form.
  InvalidateRect(nullptr, nullptr, FALSE);
}

std::wstring TForm1::GetWndClassName(HWND wnd) {
  wchar_t buffer[256];
  // The count leaves out the terminator. It is zero on failure, a null window included, and the
  // name is then empty.
  const int n = GetClassNameW(wnd, buffer, 256);
  return n > 0 ? std::wstring(buffer, static_cast<std::size_t>(n)) : std::wstring();
}

void TForm1::BGetDataClick() {
  if (!FWnd) return;
  if (FWalking) return;  // one walk at a time: the tree under it stays the walk's
  SetWindowTextW(FHandle, kWaitingCaption);
  {
    WalkScope scope(FWalking, FCloseRequested, FHandle);
    WalkHost host(*this);
    BuildAccTree(FWnd, &*FTreeView, host);
    // Leaves the caption as it is; the end of the scope posts the close that was asked for.
    if (FCloseRequested) return;
  }
  SetWindowTextW(FHandle, kDoneCaption);
}

void TForm1::BDoActionClick() {
  if (!FAcc) return;
  // Own references, because the calls below can let messages in, and a handler may then replace
  // FAcc and FChild.
  const ComPtr<IAccessible> acc = FAcc;
  Variant child;
  VariantCopy(&child.Ref(), &FChild.Ref());
  // The result is not looked at, so an object that refuses the selection still gets its default
  // action.
  acc->accSelect(SELFLAG_TAKESELECTION, Variant(CHILDID_SELF).Get());
  acc->accDoDefaultAction(child.Get());
}

void TForm1::TreeContextPopup(POINT mousePos) {
  TVHITTESTINFO hit = {};
  hit.pt = mousePos;
  const HTREEITEM item = TreeView_HitTest(Tree, &hit);
  constexpr UINT onRow = TVHT_ONITEM | TVHT_ONITEMINDENT | TVHT_ONITEMBUTTON | TVHT_ONITEMRIGHT;
  // Right of the text still counts as the row, but empty space below the last item does not, and
  // there the old selection stays.
  if (item && (hit.flags & onRow)) TreeView_SelectItem(Tree, item);
}

void TForm1::N1Click() {
  const TAccLocation* record = FTreeView->DataOfItem(TreeView_GetSelection(Tree));
  // No record means there is no place to outline, so the command does nothing.
  if (!record) return;
  const LONG left = record->Left, top = record->Top;
  const LONG right = left + record->Width, bottom = top + record->Height;

  // A null window gives the DC of the whole screen, where the records' coordinates apply directly.
  WindowDC screen(nullptr);
  if (!screen) return;
  const HDC dc = screen.Get();
  // R2_NOT inverts what is on the screen whatever the pen and brush colours, so drawing the same
  // rectangle again restores it.
  Rop2Guard mix(dc, R2_NOT);
  GdiObject<HPEN> pen(CreatePen(PS_INSIDEFRAME, 0, RGB(0, 0, 0)));
  if (!pen) return;
  // Declared in this order so the brush goes back first, then the pen, then it is deleted.
  SelectGuard penGuard(dc, pen.Get());
  SelectGuard brushGuard(dc, GetStockObject(BLACK_BRUSH));
  for (int blink = 0; blink < 3; ++blink) {
    // The first step inverts the area and the second puts it back. Three blinks make six drawings,
    // an even number, so the screen ends as it began.
    for (int step = 0; step < 2; ++step) {
      Rectangle(dc, left, top, right, bottom);
      // Reading a pixel back makes Wine put the drawing on the screen before the sleep.
      GetPixel(dc, left, top);
      // Six pauses hold up the form's messages for about 0.6 seconds in total.
      Sleep(100);
    }
  }
}
