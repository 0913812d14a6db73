// The properties window: opened from the tree's menu by a real right click and the menu's
// keys, or by Ctrl+I for the pen's object; what it shows is the table read live, copied by
// Ctrl+C as "label: value" lines, closed by Esc.
#include "accserver.h"
#include "fakeacc.h"
#include "formtest.h"

#include <atomic>
#include <string>

namespace {

// GetRoleTextW returns the number of characters it wrote, without the terminator, and that count
// becomes the string's length. The expected role name is therefore in whatever language the system
// uses.
std::wstring RoleTextOf(DWORD role) {
  wchar_t buf[256];
  return std::wstring(buf, GetRoleTextW(role, buf, 256));
}

FakeValue Number(LONG n) {
  FakeValue v;
  v.I4 = n;
  return v;
}

// Picks the second item of the menu once it is open, with the keyboard.
std::atomic<bool> g_picked{false};
// The timer has no window, so this runs wherever messages are dispatched, the menu's own modal
// loop included. A tick that finds no visible menu (class #32768) leaves the timer running and the
// next tick tries again. The timer is killed before the keys go out, so they are sent once.
void CALLBACK PickSecondItem(HWND, UINT, UINT_PTR id, DWORD) {
  const HWND menu = FindWindowW(L"#32768", nullptr);
  if (!menu || !IsWindowVisible(menu)) return;
  KillTimer(nullptr, id);
  g_picked = true;
  // The first Down highlights item one, the second Down item two, and Enter picks it.
  for (WORD vk : {WORD(VK_DOWN), WORD(VK_DOWN), WORD(VK_RETURN)}) Press(vk);
}

// The whole expected text, so a row added, dropped or moved fails the comparison. The last row has
// no line break. The place is left,top then width x height, as given to Location in SetUp.
const std::wstring kButtonLines =
    L"Имя: Оформить\r\n"
    L"Значение: 40%\r\n"
    L"Описание: Оформляет заказ\r\n"
    L"Роль: " +
    RoleTextOf(ROLE_SYSTEM_PUSHBUTTON) + L"\r\nСостояние: " + StateText(STATE_SYSTEM_FOCUSABLE) +
    L"\r\n"
    L"Справка: Нажмите, чтобы оформить заказ\r\n"
    L"Клавиша доступа: Alt+О\r\n"
    L"Действие по умолчанию: Нажать\r\n"
    L"Расположение: 910,60 100x30\r\n"
    L"Число детей: 0\r\n"
    L"Идентификатор потомка: 0\r\n"
    L"Фокус: |Нет|\r\n"
    L"Выделение: |Нет|";

class PropsWindow : public FormTest {
protected:
  // The order matters: the objects are filled and linked before the server window offers them, and
  // the finder needs that window before the walk. The count of 2 shows that root's children become
  // the top-level nodes and root gets none.
  void SetUp() override {
    FormTest::SetUp();
    root = FakeAcc::Make(L"root");
    button = FakeAcc::Make(L"Оформить");
    button->Value[0] = {S_OK, L"40%"};
    button->Description[0] = {S_OK, L"Оформляет заказ"};
    button->Role[0] = Number(ROLE_SYSTEM_PUSHBUTTON);
    button->State[0] = Number(STATE_SYSTEM_FOCUSABLE);
    button->Help[0] = {S_OK, L"Нажмите, чтобы оформить заказ"};
    button->Shortcut[0] = {S_OK, L"Alt+О"};
    button->DefaultAction[0] = {S_OK, L"Нажать"};
    button->Location[0] = {S_OK, 910, 60, 100, 30};
    root->Add(button.Get());
    root->AddElement(1, L"Москва");
    // Child 1 has no value (S_FALSE without a string) and an empty description; both are expected
    // to read |Нет|. It is given no role, and that row is expected to show E_FAIL.
    root->Value[1] = {S_FALSE, std::nullopt};
    root->Description[1] = {S_OK, L""};
    server.emplace(root.Get(), RECT{900, 40, 1100, 200}, L"DirectUIHWND", true);
    form.SetFinderWindow(server->Hwnd());
    form.BGetDataClick();
    ASSERT_EQ(TreeView_GetCount(form.Tree), 2u);
  }
  // The form goes first, while the server window and the objects it may still refer to exist; the
  // links between the objects are cut last.
  void TearDown() override {
    FormTest::TearDown();
    server.reset();
    root->Unlink();
  }
  // Counts along the top-level siblings from the first: 0 is the button, 1 is the simple element
  // "Москва".
  HTREEITEM Item(int i) {
    HTREEITEM item = TreeView_GetRoot(form.Tree);
    while (i-- > 0) item = TreeView_GetNextSibling(form.Tree, item);
    return item;
  }
  // A right click on the node, then the menu's second item by its keys.
  void OpenFromMenu(int node) {
    RECT r;
    // TRUE asks for the rectangle of the label alone, so its centre is on the text and not on the
    // empty rest of the row.
    TreeView_GetItemRect(form.Tree, Item(node), &r, TRUE);
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(form.Tree, &p);
    MouseMoveTo(p);
    Pump(form);
    g_picked = false;
    // Must be running before the click: the menu opens inside the Pump below, which cannot return
    // to this code until the menu is closed.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, PickSecondItem);
    MouseButton(MOUSEEVENTF_RIGHTDOWN);
    MouseButton(MOUSEEVENTF_RIGHTUP);
    Pump(form, 400);
    // Matters when the menu never appeared: the callback has then not killed the timer, and it
    // would go on ticking into later tests.
    KillTimer(nullptr, timer);
    EXPECT_TRUE(g_picked);
  }
  HWND Props() { return form.PropsWindow() ? form.PropsWindow()->Handle() : nullptr; }
  // Needs an open window, since PropsWindow() is used unchecked. The buffer has one character more
  // for the terminator, which the resize to the returned length cuts off.
  std::wstring PropsText() {
    const HWND box = form.PropsWindow()->TextBox();
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(box, text.data(), int(text.size()))));
    return text;
  }

  ComPtr<FakeAcc> root, button;
  std::optional<AccServerWindow> server;
};

}  // namespace

TEST_F(PropsWindow, TheMenuKeepsTheHighlightFirstAndOpensTheNodesProperties) {
  ASSERT_EQ(GetMenuItemCount(form.PopupMenu1), 2);
  wchar_t item[64] = {};
  GetMenuStringW(form.PopupMenu1, 1, item, 64, MF_BYPOSITION);
  EXPECT_STREQ(item, L"Свойства объекта");
  EXPECT_EQ(GetMenuItemID(form.PopupMenu1, 0), static_cast<UINT>(idN1));

  // Opening the properties must neither move nor resize the main window, so its rectangle is
  // compared before and after.
  RECT formBefore;
  GetWindowRect(form.Handle(), &formBefore);
  OpenFromMenu(0);
  ASSERT_NE(Props(), nullptr);
  EXPECT_TRUE(IsWindowVisible(Props()));
  EXPECT_EQ(GetWindow(Props(), GW_OWNER), form.Handle());
  EXPECT_EQ(TextOf(Props()), L"Свойства объекта: Оформить");
  EXPECT_EQ(PropsText(), kButtonLines);
  EXPECT_EQ(form.Highlights, 0);
  RECT formAfter;
  GetWindowRect(form.Handle(), &formAfter);
  EXPECT_TRUE(EqualRect(&formBefore, &formAfter));

  // Ctrl+C in the window copies every line; Esc closes it.
  EXPECT_EQ(GetFocus(), form.PropsWindow()->TextBox());
  Press('C', true);
  Pump(form, 100);
  EXPECT_EQ(ClipboardText(), kButtonLines);
  Press(VK_ESCAPE);
  Pump(form, 100);
  EXPECT_EQ(Props(), nullptr);
  EXPECT_TRUE(IsWindow(form.Handle()));
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(PropsWindow, ReadLiveASimpleElementHasNoFocusRowsAndAGoneNodeSaysSo) {
  struct Case {
    const char* what;
    void (*change)(FakeAcc& root, FakeAcc& button);
    int node;
    std::wstring text;
  };
  // The changes are made after SetUp's walk, so only a live read can show them. The cases share
  // one form and one set of objects; the one that clears root's entries has to stay last.
  const Case cases[] = {
      {"the value as it is now, not at the walk",
       [](FakeAcc&, FakeAcc& b) {
         b.Value[0] = {S_OK, L"75%"};
       },
       0, L"Значение: 75%\r\n"},
      {"a simple element: none, empty and failures kept apart", nullptr, 1,
       L"Имя: Москва\r\nЗначение: |Нет|\r\nОписание: |Нет|\r\nРоль: |Ошибка 0x80004005 "
       L"E_FAIL|\r\n"},
      {"a node the tree no longer has", [](FakeAcc& r, FakeAcc&) { r.ClearEntries(); }, 1,
       L"|Объект не найден|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.change) c.change(*root.Get(), *button.Get());
    OpenFromMenu(c.node);
    ASSERT_NE(Props(), nullptr);
    const std::wstring text = PropsText();
    EXPECT_NE(text.find(c.text), std::wstring::npos) << text.c_str();
    // The null change singles out the untouched simple element; the last case also uses node 1 but
    // expects only the "not found" text.
    if (c.node == 1 && c.change == nullptr) {
      EXPECT_EQ(text.find(L"Фокус"), std::wstring::npos);
      EXPECT_NE(text.find(L"Идентификатор потомка: 1"), std::wstring::npos);
    }
  }
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(PropsWindow, CtrlIShowsThePensObject) {
  SetFocus(form.EdCName);
  Pump(form);
  Press('I', true);  // no object found yet: nothing
  Pump(form, 100);
  EXPECT_EQ(Props(), nullptr);

  // Where a drag over the button would have left it.
  form.SetFinderObject(button.Get(), CHILDID_SELF, server->Hwnd());
  Press('I', true);
  Pump(form, 100);
  ASSERT_NE(Props(), nullptr);
  EXPECT_EQ(PropsText(), kButtonLines);
  EXPECT_EQ(TextOf(Props()), L"Свойства объекта: Оформить");
  // Takes the button and the server window away from the form before TearDown destroys them.
  form.SetFinderObject(nullptr, CHILDID_SELF, nullptr);
}
