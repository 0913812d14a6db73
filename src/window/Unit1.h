// The main window: TForm1 and its one instance Form1. Plain Win32: the object is attached
// to its window at WM_NCCREATE, and one dispatch maps each message and control to the
// named handler that does the work.
#pragma once

#include "acctree.h"
#include "answercheck.h"
#include "cursors.h"
#include "gdiowners.h"
#include "layout.h"
#include "propswindow.h"
#include "treectl.h"
#include "watchdog.h"

#include <commctrl.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

inline constexpr wchar_t kFormClassName[] = L"TForm1";
inline constexpr wchar_t kPictureClassName[] = L"TImage";
inline constexpr wchar_t kFormCaption[] = L"IAccessible (DirectUI)";
inline constexpr wchar_t kNoDataText[] = L"<Нет данных>";
inline constexpr wchar_t kFoundClassText[] = L"|Найдено окно класса ";
inline constexpr wchar_t kWaitingCaption[] = L"Ждем...";
inline constexpr wchar_t kDoneCaption[] = L"Готово!";
inline constexpr wchar_t kN1Text[] = L"Подсветить объект";
inline constexpr wchar_t kCopyFailedText[] = L"Не удалось скопировать дерево в буфер обмена";
inline constexpr wchar_t kNotRespondingText[] = L"|Окно не отвечает|";
inline constexpr wchar_t kNotRespondingBoxText[] = L"Окно не отвечает!";
inline constexpr COLORREF kDirectUIColor = RGB(0, 128, 0);
inline constexpr COLORREF kOtherClassColor = RGB(0, 0, 0);

// Which mouse buttons and keys an event reports (the MK_ bits of its wParam).
using TShiftState = WPARAM;

// Which of the form's fonts a control takes.
enum class TFontRole { Normal, Bold, Tree };

// What the finder found last and whether a drag is under way: the state that links the
// finder to the commands.
struct TFinderState {
  HWND FWnd = nullptr;
  bool FDragging = false;
  TTargetRef<IAccessible> FAcc;
  Variant FChild;
};

// The form's handlers, for whoever watches them run.
enum class THandler {
  FormCreate,
  FormDestroy,
  BCloseClick,
  ImWndMouseDown,
  ImWndMouseMove,
  ImWndMouseUp,
  BGetDataClick,
  BDoActionClick,
  TreeContextPopup,
  N1Click,
  TreeCopy,
  N2Click,
  PenPropsShow,
};

// Told as each handler starts and once it has done its work (not when an error ended it).
class TFormObserver {
public:
  virtual ~TFormObserver() = default;
  virtual void Started(THandler) {}
  virtual void Finished(THandler) {}
};

class TForm1 : private TFinderState {
public:
  TForm1();
  virtual ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Creates the window, hidden. The main form ends the message loop when it is destroyed.
  // An owner (the application window) holds the taskbar button and is minimized for it.
  bool Create(HINSTANCE instance, bool mainForm = true, HWND owner = nullptr);
  // Shows it centred on the whole desktop, EdCName focused.
  void Show(int cmdShow = SW_SHOWNORMAL);
  HWND Handle() const;
  // The form's own keys (FormKeyDown), then IsDialogMessage: Tab, Enter and the default
  // button (commands.cpp, with the keys: the walk's pump takes it as the main loop does).
  bool PreTranslate(MSG& msg);

  // Every message box goes through here, so tests can answer them.
  using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  MessageBoxFn ShowMessage = &MessageBoxW;

  // ---- handlers ----
  void FormCreate();
  void FormDestroy();
  void BCloseClick();
  void ImWndMouseDown(TShiftState shift);
  // at: where the move happened (the message's point), when it came as a message; moves
  // handled late, after a call that blocked, are read where they happened, not where the
  // pointer has gone since. Without it, the cursor's position now.
  void ImWndMouseMove(TShiftState shift, std::optional<POINT> at = std::nullopt);
  void ImWndMouseUp(TShiftState shift);
  void BGetDataClick();
  void BDoActionClick();
  void TreeContextPopup(POINT mousePos);
  void N1Click();
  // "Свойства объекта": the selected node's properties, read live (propscommands.cpp).
  void N2Click();
  // Ctrl+I: the properties of the object found last by the pen.
  void PenPropsShow();
  // A key pressed on the tree; true when it was the tree's own command (Ctrl+C).
  bool TreeKeyDown(WORD key);
  // The selected node's subtree, or the whole tree when none is selected, onto the
  // clipboard in the tree's text form.
  void TreeCopy();
  static std::wstring GetWndClassName(HWND wnd);
  // Sees every handler run (null: none).
  void SetObserver(TFormObserver* observer);

  // ---- controls ----
  HWND ImBack = nullptr, ImWnd = nullptr, LStat = nullptr;
  HWND Label1 = nullptr, Label2 = nullptr, Label3 = nullptr, Label4 = nullptr, Label5 = nullptr,
       Label6 = nullptr;
  HWND EdCName = nullptr, EdText = nullptr, EdStat = nullptr, EdRole = nullptr,
       EdDefAction = nullptr;
  HWND BGetData = nullptr, BClose = nullptr, BDoAction = nullptr, Tree = nullptr;
  HMENU PopupMenu1 = nullptr;
  UINT N1 = idN1;
  UINT N2 = idN2;

  // ---- state ----
  // The finder's state (FWnd, FDragging, FAcc, FChild), to read.
  const TFinderState& Finder() const;
  // The seams for tests and the benchmark whose target must not be asked anything before the
  // command (a drag reads out the object under the pointer): the window the commands act
  // on, as a drag that ended over it leaves FWnd; and the object with its child id and
  // window, as a drag that ended over it leaves FAcc and FChild.
  void SetFinderWindow(HWND wnd);
  void SetFinderObject(TTargetRef<IAccessible> acc, LONG childId, HWND wnd);

  TScreenCursors Cursors;
  // The colour the finder gave LStat; none until the first move.
  std::optional<COLORREF> LStatColor;
  TTreeViewControl& TreeView();
  bool Walking() const;
  // The properties window, or null before it was first opened.
  TPropsWindow* PropsWindow();
  UINT Dpi() const;

private:
  class WalkHost;
  // A call of the scope that the watchdog had the system cancel leaves FAcc kept aside
  // with the objects of windows that do not answer: its release would wait as well.
  class CancelWatch {
  public:
    explicit CancelWatch(TForm1& form) : form_(form), cancels_(TCallBoard::Instance().Cancels()) {}
    ~CancelWatch() {
      if (TCallBoard::Instance().Cancels() != cancels_)
        form_.FParked.Keep(form_.FAcc, form_.FAccWnd);
    }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

  private:
    TForm1& form_;
    std::uint32_t cancels_;
  };
  // Tells the observer of one run of a handler, on every way out but an error.
  class THandlerRun {
  public:
    THandlerRun(TForm1& form, THandler handler)
        : observer_(form.FObserver), handler_(handler), errors_(std::uncaught_exceptions()) {
      if (observer_) observer_->Started(handler_);
    }
    ~THandlerRun() {
      if (observer_ && std::uncaught_exceptions() == errors_) observer_->Finished(handler_);
    }
    THandlerRun(const THandlerRun&) = delete;
    THandlerRun& operator=(const THandlerRun&) = delete;

  private:
    TFormObserver* observer_;
    THandler handler_;
    int errors_;
  };

  // The form's and its pictures' messages, each through Guarded.
  LRESULT FormMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT PictureMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Guarded(LRESULT (TForm1::*dispatch)(HWND, UINT, WPARAM, LPARAM), HWND wnd, UINT msg,
                  WPARAM wp, LPARAM lp);
  LRESULT Dispatch(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT DispatchPicture(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Command(WORD id, WORD code, HWND control);
  LRESULT Notify(const NMHDR& header);
  // The user is done typing over a node's text (commands.cpp); true lets the control take it.
  bool TreeEndLabelEdit(const TVITEMW& item);
  // The error box of a handler, through ShowMessage: with the form as owner, the error's icon
  // and the system's caption.
  void ShowError(const std::wstring& text);

  // The form's own messages (formwindow.cpp).
  void FormCreateWindow(HWND wnd);
  // A key going to the form or one of its controls (commands.cpp); true when it was taken.
  bool FormKeyDown(HWND target, WPARAM key);
  bool FormSysCommand(WPARAM command);
  void FormGetMinMaxInfo(MINMAXINFO& info);
  void FormDpiChanged(UINT dpi, const RECT& suggested);
  void FormActivate(WORD state, bool minimized);
  void FormSetFocus();
  LRESULT FormCtlColorStatic(HDC dc, HWND control);

  // The controls (formcontrols.cpp).
  HFONT FontFor(TFontRole role) const;
  void CreateControls();
  void MakeFonts();
  void LayOut();
  void SizeLabel(HWND label);
  void SetLabelText(HWND label, const std::wstring& text);
  void PaintPicture(HWND picture);
  void ContextMenu(HWND from, LPARAM screenPos);
  // The finder's and commands' side of a target that does not answer (finder.cpp).
  void ReleaseFound(HWND checked, bool answers);
  void ShowNotResponding();
  // After a move whose calls blocked: a release the form never got ends the drag.
  void EndDragReleasedElsewhere(ULONGLONG began);
  void FocusChanged(HWND button, bool focused);
  void Close();
  // The properties window's keys (Esc, Ctrl+C) and the form's Ctrl+I; true when taken.
  bool PropsKeyDown(HWND target, WPARAM key);
  void ShowProps(const std::wstring& title, const std::wstring& text);

  HWND FHandle = nullptr;
  HINSTANCE FInstance = nullptr;
  bool FMainForm = true;
  UINT FDpi = kBaseDpi;
  std::optional<ComInit> FCom;
  std::optional<TTreeViewControl> FTreeView;
  MouseCapture FCapture;
  bool FWalking = false;
  bool FCloseRequested = false;
  HWND FLastFocus = nullptr;
  GdiObject<HFONT> FFont, FBoldFont, FTreeFont;
  IconHandle FMonitorIcon, FPenIcon;
  MenuHandle FPopupMenu;
  TFormObserver* FObserver = nullptr;
  // The window FAcc was found in, asked whether it answers before FAcc is let go.
  HWND FAccWnd = nullptr;
  TParkedRefs FParked;
  std::optional<TWatchdog> FWatchdog;
  // The window the tree was last built from: its nodes lead back to objects of it.
  HWND FTreeWnd = nullptr;
  std::unique_ptr<TPropsWindow> FProps;
};

// The one instance, set while a TForm1 exists.
extern TForm1* Form1;
