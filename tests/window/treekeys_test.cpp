// The window's keys: Ctrl+C on the tree copies it to the clipboard in its text form, F5
// presses "Получить данные". Real keys through SendInput, the clipboard read back through
// the platform.
#include "accserver.h"
#include "fakeacc.h"
#include "formtest.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

void SetClipboardTo(const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* chars = static_cast<wchar_t*>(GlobalLock(h));
  text.copy(chars, text.size());
  chars[text.size()] = L'\0';
  GlobalUnlock(h);
  if (!SetClipboardData(CF_UNICODETEXT, h)) GlobalFree(h);
  CloseClipboard();
}

// The text the control holds for an item: what the user sees.
std::wstring ItemText(HWND tree, HTREEITEM item) {
  wchar_t text[512] = {};
  TVITEMW it = {};
  it.mask = TVIF_TEXT | TVIF_HANDLE;
  it.hItem = item;
  it.pszText = text;
  it.cchTextMax = 512;
  TreeView_GetItem(tree, &it);
  return text;
}

const wchar_t kMarker[] = L"what the clipboard held before";

// A tree with depth, elements, names to escape and nodes without a rectangle, built by the
// form's own walk.
class TreeKeys : public FormTest {
protected:
  void SetUp() override {
    FormTest::SetUp();
    root = FakeAcc::Make(L"root");
    panel = FakeAcc::Make(L"Панель «Настройки»");
    panel->Location[0] = {S_OK, 10, 20, 300, 240};
    panel->AddElement(1, L"Применить");
    panel->Location[1] = {S_OK, 20, 30, 130, 30};
    group = FakeAcc::Make(L"Группа");  // no rectangle
    group->AddElement(1, L"Вложенный элемент");
    group->Location[1] = {S_OK, 30, 60, 250, 25};
    panel->Add(group.Get());
    odd = FakeAcc::Make(L"odd");
    odd->Name[0] = {S_OK, L"Строка\nвторая\tтаб\r\x1B \U0001D11E \xD800 \x85 \0 конец"s};
    odd->Location[0] = {S_OK, -5, -10, 0, 0};
    root->Add(panel.Get());
    root->Add(odd.Get());
    root->AddElement(7, L"");
    root->AddElement(8, L"");
    root->Name[8] = {E_FAIL, std::nullopt};
    server.emplace(root.Get(), RECT{900, 40, 1100, 200}, L"DirectUIHWND", true);
    form.SetFinderWindow(server->Hwnd());
    form.BGetDataClick();
    ASSERT_EQ(TreeView_GetCount(form.Tree), 7u);
  }
  void TearDown() override {
    FormTest::TearDown();
    server.reset();
  }
  // The item at a path of positions among siblings, from the top level.
  HTREEITEM Item(std::vector<int> path) {
    HTREEITEM item = TreeView_GetRoot(form.Tree);
    for (std::size_t level = 0; level < path.size(); ++level) {
      if (level > 0) item = TreeView_GetChild(form.Tree, item);
      for (int i = 0; i < path[level]; ++i) item = TreeView_GetNextSibling(form.Tree, item);
    }
    return item;
  }
  void CopyWithSelection(HTREEITEM item) {
    SetFocus(form.Tree);
    Pump(form);
    TreeView_SelectItem(form.Tree, item);  // after the focus, which selects a first node
    Press('C', true);
    Pump(form);
  }

  ComPtr<FakeAcc> root, panel, group, odd;
  std::optional<AccServerWindow> server;
};

const std::wstring kOddLine =
    L"Строка\\nвторая\\tтаб\\r\\u001B \U0001D11E \\uD800 \\u0085 \\u0000 конец | -5,-10 0x0\r\n";
const std::wstring kPanelLines =
    L"Панель «Настройки» | 10,20 300x240\r\n"
    L"  Применить | 20,30 130x30\r\n"
    L"  Группа | no rect\r\n"
    L"    Вложенный элемент | 30,60 250x25\r\n";

}  // namespace

TEST_F(TreeKeys, CtrlCCopiesTheSelectedSubtreeOrTheWholeTreeInTheTextForm) {
  struct Case {
    const char* What;
    std::vector<int> Selected;  // empty: none
    std::wstring Text;
  };
  const Case cases[] = {
      {"nothing selected: the whole tree",
       {},
       kPanelLines + kOddLine +
           L"|Пустое имя| | no rect\r\n|Не удалось получить имя| | no rect\r\n"},
      {"a top-level node and all below it", {0}, kPanelLines},
      {"a node without a rectangle, unindented",
       {0, 1},
       L"Группа | no rect\r\n  Вложенный элемент | 30,60 250x25\r\n"},
      {"a simple element three levels down", {0, 1, 0}, L"Вложенный элемент | 30,60 250x25\r\n"},
      {"control characters, surrogates and a NUL made one line", {1}, kOddLine},
      {"the failure texts as the tree shows them", {3}, L"|Не удалось получить имя| | no rect\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetClipboardTo(kMarker);
    CopyWithSelection(c.Selected.empty() ? nullptr : Item(c.Selected));
    EXPECT_EQ(ClipboardText(), c.Text);
  }
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(TreeKeys, AnEditedLabelShowsWhatTheUserTypedAndCtrlCCopiesTheWalksName) {
  // Typed over twice: the second edit must not take the first one for the walk's name.
  for (const wchar_t* typed : {L"переименовано", L"ещё раз"}) {
    SetFocus(form.Tree);
    Pump(form);
    const HWND editor = TreeView_EditLabel(form.Tree, Item({0, 1}));
    ASSERT_NE(editor, nullptr);
    SetWindowTextW(editor, typed);
    TreeView_EndEditLabelNow(form.Tree, FALSE);
    Pump(form);
    EXPECT_EQ(ItemText(form.Tree, Item({0, 1})), typed);
    CopyWithSelection(Item({0, 1}));
    EXPECT_EQ(ClipboardText(), L"Группа | no rect\r\n  Вложенный элемент | 30,60 250x25\r\n");
  }
  // An edit given up by Escape leaves the label as it was.
  const HWND editor = TreeView_EditLabel(form.Tree, Item({0}));
  ASSERT_NE(editor, nullptr);
  SetWindowTextW(editor, L"брошено");
  Press(VK_ESCAPE);
  Pump(form);
  EXPECT_EQ(TreeView_GetEditControl(form.Tree), nullptr);
  EXPECT_EQ(ItemText(form.Tree, Item({0})), L"Панель «Настройки»");
  // A new walk forgets the edits: the node in the same place has the new walk's name.
  group->Name[0] = {S_OK, L"Группа 2"};
  form.BGetDataClick();
  EXPECT_EQ(ItemText(form.Tree, Item({0, 1})), L"Группа 2");
  CopyWithSelection(Item({0, 1}));
  EXPECT_EQ(ClipboardText(), L"Группа 2 | no rect\r\n  Вложенный элемент | 30,60 250x25\r\n");
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(TreeKeys, ANameLongerThanAnyFirstReadIsCopiedWhole) {
  const std::wstring name = std::wstring(5000, L'я') + L"!";
  panel->Name[0] = {S_OK, name};
  form.BGetDataClick();
  CopyWithSelection(Item({0}));
  EXPECT_EQ(ClipboardText(), name + kPanelLines.substr(kPanelLines.find(L" | 10,20")));
}

TEST_F(TreeKeys, OnlyCtrlCOnTheTreeCopiesIt) {
  // Elsewhere Ctrl+C is the control's own.
  SetClipboardTo(kMarker);
  SetWindowTextW(form.EdText, L"текст поля");
  SetFocus(form.EdText);
  SendMessageW(form.EdText, EM_SETSEL, 0, -1);
  Press('C', true);
  Pump(form);
  EXPECT_EQ(ClipboardText(), L"текст поля");
  // C alone on the tree copies nothing.
  SetClipboardTo(kMarker);
  SetFocus(form.Tree);
  Press('C');
  Pump(form);
  EXPECT_EQ(ClipboardText(), kMarker);
  // Nor does an empty tree: the clipboard keeps what it had.
  ClearAccTree(form.TreeView());
  Press('C', true);
  Pump(form);
  EXPECT_EQ(ClipboardText(), kMarker);
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(TreeKeys, AClipboardHeldByAnotherProgramGivesABoxAndTheNextCopyWorks) {
  SetClipboardTo(kMarker);
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    // Wine's clipboard manager opens the clipboard for a moment after each change, to hand
    // it to X: try until it has let go.
    for (int i = 0; i < 400 && !held; ++i) {
      held = OpenClipboard(nullptr) != FALSE;
      if (!held) Sleep(5);
    }
    while (held && !release) Sleep(5);
    if (held) CloseClipboard();
    held = false;
    release = false;
  });
  for (int i = 0; i < 600 && !held; ++i) Sleep(5);
  ASSERT_TRUE(held);
  CopyWithSelection(Item({0, 1, 0}));
  release = true;
  holder.join();
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].Text, L"Не удалось скопировать дерево в буфер обмена");
  EXPECT_EQ(MessageBoxes()[0].Flags, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(ClipboardText(), kMarker);

  CopyWithSelection(Item({0, 1, 0}));
  EXPECT_EQ(ClipboardText(), L"Вложенный элемент | 30,60 250x25\r\n");
  EXPECT_EQ(MessageBoxes().size(), 1u);
}

TEST_F(TreeKeys, F5PressesGetDataFromAnyControlButTheLabelEditor) {
  for (HWND control : {form.EdCName, form.EdDefAction, form.Tree, form.BClose, form.BDoAction}) {
    SCOPED_TRACE(GetDlgCtrlID(control));
    SetWindowTextW(form.Handle(), L"");
    ClearAccTree(form.TreeView());
    const int before = form.GetData;
    SetFocus(control);
    Pump(form);
    Press(VK_F5);
    Pump(form);
    EXPECT_EQ(form.GetData, before + 1);
    EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
    EXPECT_EQ(TreeView_GetCount(form.Tree), 7u);
    EXPECT_EQ(form.DoAction, 0);  // a focused button is not pressed
  }
  // Typing over a node's text: F5 is the editor's and walks nothing.
  SetFocus(form.Tree);
  Pump(form);
  const HWND editor = TreeView_EditLabel(form.Tree, Item({1}));
  ASSERT_NE(editor, nullptr);
  Pump(form);
  const int before = form.GetData;
  Press(VK_F5);
  Pump(form);
  EXPECT_EQ(form.GetData, before);
  TreeView_EndEditLabelNow(form.Tree, TRUE);
  // Before any window was found it does what the button does then: nothing.
  form.SetFinderWindow(nullptr);
  SetWindowTextW(form.Handle(), L"IAccessible (DirectUI)");
  SetFocus(form.EdText);
  Press(VK_F5);
  Pump(form);
  EXPECT_EQ(form.GetData, before + 1);
  EXPECT_EQ(TextOf(form.Handle()), L"IAccessible (DirectUI)");
  EXPECT_TRUE(MessageBoxes().empty());
}
