// The properties of one object in their own window: a node of the tree ("Свойства
// объекта", led back to its live object through its place in the tree) or the object found
// last by the pen (Ctrl+I), each read when asked for, after the check that its window
// answers, as the other commands make it.
#include "Unit1.h"
#include "callboard.h"
#include "clipboard.h"
#include "linetext.h"
#include "nodepath.h"
#include "textcut.h"

namespace {

// How much of an object's name goes into the window's caption.
constexpr std::size_t kCaptionName = 80;

std::wstring CaptionName(const std::wstring& name) {
  return ShownText(OneLineText(name), kCaptionName);
}

// The object's name as the table reads it, for the caption.
std::wstring NameOf(const std::vector<TPropValue>& values) {
  for (const TPropValue& v : values)
    if (v.Prop == TAccProp::Name) return PropText(v, TPropForm::Window);
  return std::wstring();
}

}  // namespace

void TForm1::N2Click() {
  const THandlerRun run(*this, THandler::N2Click);
  // The tree under a walk is not yet what its places would be resolved against.
  if (FWalking || !FTreeWnd) return;
  const TTreeNode node = FTreeView->NodeOfItem(TreeView_GetSelection(Tree));
  if (!node) return;
  const TAccPath path = NodePathOf(*FTreeView, TTreeViewControl::Index(node));
  if (path.empty()) return;
  const HWND wnd = FTreeWnd;
  const TTargetWindow target(wnd);
  if (!WindowAnswers(wnd, kCommandAnswerMs)) {
    ShowError(kNotRespondingBoxText);
    return;
  }

  std::wstring text = kPropsGoneText;
  {
    const TPathLookup lookup = ResolveAccPath(wnd, path);
    const TAccElement& object = lookup.Element;
    if (lookup.Result == TPathResult::Found && object.Acc)
      text = PropsText(ReadWindowProps(object.Acc.Get(), object.ChildId));
  }
  ShowProps(FTreeView->Name(node), text);
}

void TForm1::PenPropsShow() {
  const THandlerRun run(*this, THandler::PenPropsShow);
  if (!FAcc || FDragging) return;
  const TTargetWindow target(FAccWnd);
  if (!WindowAnswers(FAccWnd, kCommandAnswerMs)) {
    ShowNotResponding();
    return;
  }
  const TTargetRef<IAccessible> acc = FAcc;
  const LONG childId = FChild.Type() == VT_I4 ? FChild.Get().lVal : CHILDID_SELF;
  const std::vector<TPropValue> values = ReadWindowProps(acc.Get(), childId);
  ShowProps(NameOf(values), PropsText(values));
}

void TForm1::ShowProps(const std::wstring& title, const std::wstring& text) {
  if (!FHandle) return;  // closed while the properties were read
  if (!FProps) FProps = std::make_unique<TPropsWindow>();
  FProps->Show(FInstance, FHandle, FontFor(TFontRole::Normal), FDpi, CaptionName(title), text);
}

bool TForm1::PropsKeyDown(HWND target, WPARAM key) {
  // Not with Alt: Ctrl+Alt is AltGr, which types characters on some layouts.
  const bool ctrl = GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0;
  const HWND props = FProps ? FProps->Handle() : nullptr;
  if (props && (target == props || IsChild(props, target))) {
    if (key == VK_ESCAPE) {
      FProps->Close();
      return true;
    }
    if (key == 'C' && ctrl) {
      const std::wstring text = FProps->CopyText();
      if (!text.empty() && !PutClipboardText(props, text))
        ShowMessage(props, kPropsCopyFailedText, nullptr, MB_ICONERROR);
      return true;
    }
    return false;
  }
  if (key != 'I' || !ctrl) return false;
  if (target != FHandle && !IsChild(FHandle, target)) return false;
  if (target == TreeView_GetEditControl(Tree)) return false;  // the editor's keys
  PenPropsShow();
  return true;
}
