// The form's life: its one instance, its closing, and what its creation and end do.
#include "Unit1.h"
#include "callboard.h"
#include "platform.h"

TForm1* Form1 = nullptr;

// ---- life ----

TForm1::TForm1() { Form1 = this; }

TForm1::~TForm1() {
  if (FHandle) DestroyWindow(FHandle);
  if (Form1 == this) Form1 = nullptr;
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

// ---- its handle and state, for its parts, the tests and the benchmark ----

HWND TForm1::Handle() const { return FHandle; }
void TForm1::SetObserver(TFormObserver* observer) { FObserver = observer; }
const TFinderState& TForm1::Finder() const { return *this; }
void TForm1::SetFinderWindow(HWND wnd) { FWnd = wnd; }
void TForm1::SetFinderObject(TTargetRef<IAccessible> acc, LONG childId, HWND wnd) {
  FAcc = std::move(acc);
  FChild = Variant(childId);
  FAccWnd = wnd;
}
TTreeViewControl& TForm1::TreeView() { return *FTreeView; }
bool TForm1::Walking() const { return FWalking; }
TPropsWindow* TForm1::PropsWindow() { return FProps.get(); }
UINT TForm1::Dpi() const { return FDpi; }
void TForm1::ShowError(const std::wstring& text) {
  ShowMessage(FHandle, text.c_str(), nullptr, MB_ICONERROR);
}

// ---- what its creation and end do ----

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
