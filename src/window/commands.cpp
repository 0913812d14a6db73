// The window's commands: "Получить данные" with the walk's host, "Выполнить", the tree's
// context menu, the keys (the form's message filter, F5, the tree's Ctrl+C) and the end of a
// label's edit. The dispatch (Unit1.cpp) calls in here; nothing here calls back into it.
#include "Unit1.h"
#include "callboard.h"
#include "clipboard.h"
#include "messageloop.h"
#include "treetext.h"

#include <windowsx.h>

namespace {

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

// The walk's host: the form's own message handling, stopped by a close.
class TForm1::WalkHost : public TAccWalkHost {
public:
  explicit WalkHost(TForm1& form) : form_(form) {}
  bool PumpMessages() override {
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

void TForm1::BGetDataClick() {
  const THandlerRun run(*this, THandler::BGetDataClick);
  if (!FWnd) return;
  if (FWalking) return;  // one walk at a time: the tree under it stays the walk's
  const HWND wnd = FWnd;
  const TTargetWindow target(wnd);
  // Before the tree is cleared: a window that does not answer leaves it as it was.
  if (!WindowAnswers(wnd, kCommandAnswerMs)) {
    ShowError(kNotRespondingBoxText);
    return;
  }
  SetWindowTextW(FHandle, kWaitingCaption);
  FTreeWnd = wnd;
  {
    WalkScope scope(FWalking, FCloseRequested, FHandle);
    WalkHost host(*this);
    try {
      BuildAccTree(wnd, &*FTreeView, host);
    } catch (...) {
      // The walk is over, whatever its box says next: the title must not claim otherwise.
      if (FHandle) SetWindowTextW(FHandle, kDoneCaption);
      throw;
    }
    if (FCloseRequested) return;
  }
  SetWindowTextW(FHandle, kDoneCaption);
}

void TForm1::BDoActionClick() {
  const THandlerRun run(*this, THandler::BDoActionClick);
  if (!FAcc) return;
  const TTargetWindow target(FAccWnd);
  if (!WindowAnswers(FAccWnd, kCommandAnswerMs)) {
    ShowNotResponding();
    return;
  }
  const CancelWatch cancel(*this);
  const TTargetRef<IAccessible> acc = FAcc;
  Variant child;
  VariantCopy(&child.Ref(), &FChild.Ref());
  {
    TTargetCall call(L"accSelect");
    acc->accSelect(SELFLAG_TAKESELECTION, Variant(CHILDID_SELF).Get());
  }
  TTargetCall call(L"accDoDefaultAction");
  acc->accDoDefaultAction(child.Get());
}

void TForm1::TreeContextPopup(POINT mousePos) {
  const THandlerRun run(*this, THandler::TreeContextPopup);
  TVHITTESTINFO hit = {};
  hit.pt = mousePos;
  const HTREEITEM item = TreeView_HitTest(Tree, &hit);
  constexpr UINT onRow = TVHT_ONITEM | TVHT_ONITEMINDENT | TVHT_ONITEMBUTTON | TVHT_ONITEMRIGHT;
  if (item && (hit.flags & onRow)) TreeView_SelectItem(Tree, item);
}

void TForm1::ContextMenu(HWND from, LPARAM screenPos) {
  POINT client;
  POINT screen = {GET_X_LPARAM(screenPos), GET_Y_LPARAM(screenPos)};
  if (screenPos == -1) {
    // From the keyboard: the selected node's place, or a place on no node.
    client = {-1, -1};
    RECT item;
    const HTREEITEM selected = TreeView_GetSelection(Tree);
    if (selected && TreeView_GetItemRect(Tree, selected, &item, TRUE))
      client = {item.left, (item.top + item.bottom) / 2};
    screen = client.x < 0 ? POINT{0, 0} : client;
    ClientToScreen(from, &screen);
  } else {
    client = screen;
    ScreenToClient(from, &client);
  }
  TreeContextPopup(client);
  TrackPopupMenu(PopupMenu1, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                 FHandle, nullptr);
}

bool TForm1::PreTranslate(MSG& msg) {
  if (!FHandle) return false;
  if (msg.message == WM_KEYDOWN && PropsKeyDown(msg.hwnd, msg.wParam)) return true;
  if (msg.message == WM_KEYDOWN && FormKeyDown(msg.hwnd, msg.wParam)) return true;
  return IsDialogMessageW(FHandle, &msg);
}

bool TForm1::FormKeyDown(HWND target, WPARAM key) {
  if (key != VK_F5) return false;
  if (target != FHandle && !IsChild(FHandle, target)) return false;
  // While a node's text is edited the keys are the editor's.
  if (target == TreeView_GetEditControl(Tree)) return false;
  // The very command Enter sends for the default button, through the same dispatch.
  SendMessageW(FHandle, WM_COMMAND, MAKEWPARAM(idBGetData, BN_CLICKED),
               reinterpret_cast<LPARAM>(BGetData));
  return true;
}

bool TForm1::TreeKeyDown(WORD key) {
  // Not with Alt: Ctrl+Alt is AltGr, which types characters on some layouts.
  if (key != 'C' || GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0) return false;
  TreeCopy();
  return true;
}

void TForm1::TreeCopy() {
  const THandlerRun run(*this, THandler::TreeCopy);
  const std::wstring text =
      TreeText(*FTreeView, FTreeView->NodeOfItem(TreeView_GetSelection(Tree)));
  // An empty tree leaves the clipboard as it was.
  if (text.empty()) return;
  if (!PutClipboardText(FHandle, text)) ShowError(kCopyFailedText);
}

bool TForm1::TreeEndLabelEdit(const TVITEMW& item) {
  if (!item.pszText) return false;  // given up
  // The control keeps what the user typed; Ctrl+C still copies the walk's name.
  FTreeView->LabelEdited(item.hItem);
  return true;
}
