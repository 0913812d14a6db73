// accdemo: something to inspect. A small ticket-order panel drawn by hand in a window of
// class "DirectUIHWND" (as DirectUI programs do), with no child controls: all it shows is
// known to others only through the accessible tree it serves. Its default actions do what
// the mouse does: the order button fills in the status line, the checkbox toggles, the
// list selects, the link reports that it was followed. Tab, Shift+Tab and the arrows move
// the focus, Space and Enter act. Like a real DirectUI program it tells accessibility
// clients of each change with a WinEvent: the focus, the list's selection, the checkbox's
// state and default action, the status line's name.
//
//   accdemo.exe [--pos X,Y]
#include "accserve.h"
#include "cmdline.h"
#include "comowners.h"
#include "gdiowners.h"
#include "messageloop.h"
#include "windowclass.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The panel's client size in pixels. The rectangles in DemoTree are in the same client
// coordinates, and Run sizes the frame to fit around it.
constexpr SIZE kClient = {460, 320};
// Shared by the tree's first status text and the reset button, so that a reset brings back the
// starting text.
const wchar_t kNoDestination[] = L"Статус: выберите направление";

// Builds the model that is both painted and served to clients. The keys are the names by which
// TDemo and Paint look nodes up, so a key changed here must change there too. A city has no key
// and is recognised by its parent, the list.
TServeNode DemoTree() {
  TServeNode root =
      TServeNode::Object(L"Заказ билетов", ROLE_SYSTEM_CLIENT, {0, 0, kClient.cx, kClient.cy});
  root.Add(TServeNode::Object(L"Заказ билетов", ROLE_SYSTEM_STATICTEXT, {16, 10, 444, 42})
               .WithState(STATE_SYSTEM_READONLY)
               .WithKey(L"title"));

  TServeNode& list =
      root.Add(TServeNode::Object(L"Куда", ROLE_SYSTEM_LIST, {16, 50, 216, 244}).WithKey(L"list"));
  const wchar_t* cities[] = {L"Москва", L"Αθήνα", L"東京", L"Київ", L"თბილისი", L"Ἀλεξάνδρεια 𐀀"};
  const LONG item = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
  // Rows are 26 high and 28 apart: the first spans 54 to 80, the second 82 to 108, and the sixth
  // 194 to 220, still inside the list's bottom at 244.
  LONG top = 54;
  for (const wchar_t* city : cities) {
    list.Add(TServeNode::Element(city, ROLE_SYSTEM_LISTITEM, {20, top, 212, top + 26})
                 .WithState(item)
                 .WithAction(L"Выбрать"));
    top += 28;
  }
  // Scrolled out of the list's view: it is there, but has no place on the screen.
  list.Add(TServeNode::Element(L"Владивосток", ROLE_SYSTEM_LISTITEM, {})
               .WithState(item | STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)
               .WithAction(L"Выбрать")
               .WithoutRect());

  root.Add(TServeNode::Object(L"Уведомить по SMS", ROLE_SYSTEM_CHECKBUTTON, {232, 50, 444, 78})
               .WithState(STATE_SYSTEM_FOCUSABLE)
               .WithAction(L"Отметить")
               .WithKey(L"sms"));
  root.Add(TServeNode::Object(L"Оформить", ROLE_SYSTEM_PUSHBUTTON, {232, 90, 334, 120})
               .WithState(STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_DEFAULT)
               .WithAction(L"Нажать")
               .WithDescription(L"Оформляет билет в выбранный город")
               .WithShortcut(L"Alt+О")
               .WithKey(L"order"));
  root.Add(TServeNode::Object(L"Сбросить", ROLE_SYSTEM_PUSHBUTTON, {342, 90, 444, 120})
               .WithState(STATE_SYSTEM_FOCUSABLE)
               .WithAction(L"Нажать")
               .WithKey(L"reset"));
  // A picture nobody gave a name: common in real programs.
  root.Add(TServeNode::Object(L"", ROLE_SYSTEM_GRAPHIC, {232, 134, 276, 178}).WithKey(L"logo"));
  root.Add(TServeNode::Object(L"Правила перевозки", ROLE_SYSTEM_LINK, {288, 144, 444, 166})
               .WithState(STATE_SYSTEM_LINKED | STATE_SYSTEM_FOCUSABLE)
               .WithAction(L"Перейти")
               .WithKey(L"link"));
  root.Add(TServeNode::Object(kNoDestination, ROLE_SYSTEM_STATICTEXT, {16, 256, 444, 304})
               .WithState(STATE_SYSTEM_READONLY)
               .WithKey(L"status"));
  // A tooltip that is not showing: an object with no location.
  TServeNode& tip = root.Add(
      TServeNode::Object(L"Подсказка: билеты возврату не подлежат", ROLE_SYSTEM_TOOLTIP, {})
          .WithState(STATE_SYSTEM_INVISIBLE)
          .WithoutRect());
  tip.Description = L"Появляется над кнопкой «Оформить»";
  // Added after the older nodes, so their places in the tree stay as they were.
  root.Add(TServeNode::Object(L"Пассажир", ROLE_SYSTEM_TEXT, {232, 186, 444, 210})
               .WithState(STATE_SYSTEM_FOCUSABLE)
               .WithValue(L"Иванов Иван", true)
               .WithHelp(L"Фамилия и имя, как в паспорте")
               .WithKey(L"passenger"));
  root.Add(TServeNode::Object(L"Заполнено", ROLE_SYSTEM_PROGRESSBAR, {232, 218, 444, 240})
               .WithState(STATE_SYSTEM_READONLY)
               .WithValue(L"40%")
               .WithKey(L"progress"));
  return root;
}

// The panel's state and behaviour. The tree holds what is shown: the methods change it and
// invalidate Panel, and Paint reads it back. The window and the tree's callbacks refer to this
// object by address, so it must stay in place while they can still be called.
struct TDemo {
  std::shared_ptr<TServeTree> Tree;
  HWND Panel = nullptr;
  // Counts accepted orders only; an attempt without a destination does not use up a number.
  int Orders = 0;
  GdiObject<HFONT> TitleFont;
  GdiObject<HFONT> TextFont;
  GdiObject<HFONT> LinkFont;

  TServeId Id(const wchar_t* key) const { return Tree->Find(key); }
  // The found id is used without a test, so the key must be one that DemoTree has set.
  TServeNode& Node(const wchar_t* key) { return Tree->Node(Id(key)); }
  bool InList(TServeId id) const { return Tree->Parent(id) == Id(L"list"); }

  // The id of the first selected city, or -1 when there is none; callers test for a value below
  // zero.
  TServeId Selected() const {
    for (TServeId c : Tree->Children(Id(L"list")))
      if (Tree->Node(c).State & STATE_SYSTEM_SELECTED) return c;
    return -1;
  }
  // The cities a user can reach: those shown in the list's view.
  std::vector<TServeId> ShownItems() const {
    // Kept in tree order, which is also top to bottom on the screen, because ListStep moves by
    // index in this vector. The city without a rectangle is left out, so the arrows cannot reach
    // it.
    std::vector<TServeId> items;
    for (TServeId c : Tree->Children(Id(L"list")))
      if (Tree->Node(c).HasRect) items.push_back(c);
    return items;
  }
  // Every change of the selection, the program's own or a client's accSelect, ends here.
  void SelectionChanged(TServeId id) {
    // A removed selection leaves the status text alone, so whoever removes it must write the text
    // that fits, as the reset branch of Act does.
    if (InList(id) && (Tree->Node(id).State & STATE_SYSTEM_SELECTED))
      Tree->SetName(Id(L"status"), L"Выбрано: " + Tree->Node(id).Name);
    InvalidateRect(Panel, nullptr, FALSE);
  }
  // Focus and selection move together, so that the arrow keys go on from the chosen city.
  void Choose(TServeId item) { Tree->Select(item, SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION); }
  void SetChecked(bool on) {
    const TServeId sms = Id(L"sms");
    const LONG state = Tree->Node(sms).State;
    // Built from the present state so that the other bits, such as focusable, survive the change.
    Tree->SetState(sms, on ? (state | STATE_SYSTEM_CHECKED) : (state & ~STATE_SYSTEM_CHECKED));
    // The action names what the next press will do, so it has to change along with the check mark.
    Tree->SetDefAction(sms, on ? L"Снять отметку" : L"Отметить");
  }

  // What a click and accDoDefaultAction both do.
  void Act(TServeId id) {
    // A city is told by its parent and the other elements by their keys. An element that matches
    // no branch, such as the passenger's name, gets a repaint and nothing else.
    const TServeNode& node = Tree->Node(id);
    const TServeId status = Id(L"status");
    if (InList(id)) {
      Choose(id);
    } else if (node.Key == L"sms") {
      SetChecked(!(node.State & STATE_SYSTEM_CHECKED));
    } else if (node.Key == L"order") {
      const TServeId to = Selected();
      // Without a destination the status line asks for one, and Orders stays as it is.
      if (to < 0) {
        Tree->SetName(status, L"Сначала выберите направление");
      } else {
        const bool sms = (Node(L"sms").State & STATE_SYSTEM_CHECKED) != 0;
        // The number is raised first, so the first order is 1: with 東京 selected and the box clear
        // the text is "Заказ №1 оформлен: 東京, SMS: нет".
        Tree->SetName(status, L"Заказ №" + std::to_wstring(++Orders) + L" оформлен: " +
                                  Tree->Node(to).Name + (sms ? L", SMS: да" : L", SMS: нет"));
      }
    } else if (node.Key == L"reset") {
      // The starting text is written last, after the selection and the check mark are gone, so
      // that it is what remains in the status line.
      const TServeId was = Selected();
      if (was >= 0) Tree->Select(was, SELFLAG_REMOVESELECTION);
      SetChecked(false);
      Tree->SetName(status, kNoDestination);
    } else if (node.Key == L"link") {
      Tree->SetName(status, L"Открыта ссылка «" + node.Name + L"»");
    }
    InvalidateRect(Panel, nullptr, FALSE);
  }

  // ---- the keyboard: Tab between the controls, arrows within the list ----
  std::vector<TServeId> TabStops() const {
    // The list is one stop although its rows are what takes the focus; Tab and FocusList translate
    // between the two.
    std::vector<TServeId> stops;
    // The passenger's name before the link, which stays last (Shift+Tab from the list).
    for (const wchar_t* key : {L"list", L"sms", L"order", L"reset", L"passenger", L"link"})
      stops.push_back(Id(key));
    return stops;
  }
  // Into the list: its selected city, else the first one.
  void FocusList() {
    // Moves the focus without selecting, so tabbing into the list does not choose a city. With
    // nothing selected and no row shown, the focus stays where it was.
    const TServeId selected = Selected();
    const std::vector<TServeId> items = ShownItems();
    if (selected >= 0)
      Tree->Focus(selected);
    else if (!items.empty())
      Tree->Focus(items.front());
  }
  void Tab(bool back) {
    const std::vector<TServeId> stops = TabStops();
    TServeId at = Tree->Focused();
    // A focused row is not among the stops, so it is counted as the list.
    if (at >= 0 && InList(at)) at = Id(L"list");
    std::size_t i = 0;
    while (i < stops.size() && stops[i] != at) ++i;
    const std::size_t n = stops.size();
    // With six stops, going back from 0 gives (0 + 6 - 1) % 6 = 5, the link; adding n first keeps
    // the unsigned sum from passing below zero. When the focus is on no stop, i equals n, and Tab
    // starts at the first one and Shift+Tab at the last.
    const std::size_t next = i == n ? (back ? n - 1 : 0) : (back ? i + n - 1 : i + 1) % n;
    if (stops[next] == Id(L"list"))
      FocusList();
    else
      Tree->Focus(stops[next]);
  }
  void ListStep(int step) {
    const std::vector<TServeId> items = ShownItems();
    const TServeId at = Tree->Focused();
    std::size_t i = 0;
    while (i < items.size() && items[i] != at) ++i;
    // The focus is on no shown row, so there is no place to step from.
    if (i == items.size() || items.empty()) return;
    // Signed, so that a step up from the first row gives -1, which the clamp turns into 0. With
    // six rows, Home from row 2 gives -998 and lands on 0, and End gives 1002 and lands on 5.
    const long next = static_cast<long>(i) + step;
    Choose(
        items[static_cast<std::size_t>(std::clamp(next, 0L, static_cast<long>(items.size()) - 1))]);
  }
  void KeyDown(WPARAM key) {
    const TServeId focused = Tree->Focused();
    switch (key) {
    // GetKeyState has its high bit set while the key is down, which makes the value negative.
    case VK_TAB: Tab(GetKeyState(VK_SHIFT) < 0); break;
    case VK_UP:
      if (focused >= 0 && InList(focused)) ListStep(-1);
      break;
    case VK_DOWN:
      if (focused >= 0 && InList(focused)) ListStep(1);
      break;
    case VK_HOME:
      // Larger than the list is long: ListStep clamps the result to the first row, and for End to
      // the last.
      if (focused >= 0 && InList(focused)) ListStep(-1000);
      break;
    case VK_END:
      if (focused >= 0 && InList(focused)) ListStep(1000);
      break;
    case VK_SPACE:
      if (focused >= 0) Act(focused);
      break;
    case VK_RETURN: {
      // Enter presses the focused button or link, and elsewhere the default button.
      const LONG role = focused >= 0 ? Tree->Node(focused).Role : 0;
      // So Enter on the checkbox places the order, while Space toggles it. With no focus the role
      // is 0, which also leads to the order button.
      Act(role == ROLE_SYSTEM_PUSHBUTTON || role == ROLE_SYSTEM_LINK ? focused : Id(L"order"));
      break;
    }
    default: break;
    }
    InvalidateRect(Panel, nullptr, FALSE);
  }
  // Typing into the passenger's name: printable characters append, Backspace takes the
  // last character (a surrogate pair whole).
  void Char(wchar_t c) {
    const TServeId focused = Tree->Focused();
    // Typing counts only while the passenger's name has the focus; elsewhere the character is
    // dropped.
    if (focused < 0 || focused != Id(L"passenger")) return;
    std::wstring value = Tree->Node(focused).Value;
    if (c == L'\b') {
      if (value.empty()) return;
      // The size is tested before the element at size - 2 is read. For "a𐀀", three units long,
      // both halves of the pair go and one unit is left.
      const bool pair = value.size() >= 2 && IS_LOW_SURROGATE(value.back()) &&
                        IS_HIGH_SURROGATE(value[value.size() - 2]);
      value.resize(value.size() - (pair ? 2 : 1));
    } else if (c >= 0x20 && c != 0x7F) {
      // A character outside the basic plane arrives as two WM_CHAR messages, so its halves are
      // appended one after the other.
      value += c;
    } else {
      return;
    }
    Tree->SetValue(focused, std::move(value));
    InvalidateRect(Panel, nullptr, FALSE);
  }
  // Alt+О presses "Оформить", as its keyboard shortcut says.
  bool SysChar(wchar_t c) {
    // Both cases of the Cyrillic letter, since Shift or Caps Lock may be on. False sends the key
    // on to DefWindowProcW, which handles the system's own combinations such as Alt+Space.
    if (c != L'о' && c != L'О') return false;
    Act(Id(L"order"));
    return true;
  }
  // The window took the keyboard: the element with the focus says so, as a program's
  // focused control does when its window is activated.
  void PanelFocused() {
    // The focus inside the tree has not moved, so just the event is raised for it. Before anything
    // has had the focus, FocusList gives it to a city.
    const TServeId focused = Tree->Focused();
    if (focused >= 0)
      Tree->Raise(EVENT_OBJECT_FOCUS, focused);
    else
      FocusList();
    InvalidateRect(Panel, nullptr, FALSE);
  }
};

// The rectangle is a copy that callers need not protect. DT_NOPREFIX shows an ampersand in a typed
// name as it is, instead of underlining the next letter.
void Text(HDC dc, const std::wstring& text, RECT r, UINT format) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            format | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// Redraws the whole client area from the tree, back to front. A text colour stays set until the
// next SetTextColor, so a part that needs its own sets it before its text.
void Paint(HDC dc, TDemo& demo) {
  const TServeTree& tree = *demo.Tree;
  RECT all = {0, 0, kClient.cx, kClient.cy};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  // The guard puts the former font back at the end of its scope. The title's guard in the block
  // below is nested in this one, so the text font returns after the title.
  SelectGuard font(dc, demo.TextFont.Get());

  {
    SelectGuard title(dc, demo.TitleFont.Get());
    Text(dc, demo.Node(L"title").Name, demo.Node(L"title").Rect, DT_SINGLELINE | DT_VCENTER);
  }

  RECT box = demo.Node(L"list").Rect;
  FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
  DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT);
  for (TServeId c : tree.Children(demo.Id(L"list"))) {
    const TServeNode& item = tree.Node(c);
    if (!item.HasRect) continue;
    RECT r = item.Rect;
    const bool selected = (item.State & STATE_SYSTEM_SELECTED) != 0;
    if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // The copy is moved after the highlight was filled: the colour spans the row while the text
    // starts 6 pixels in.
    r.left += 6;
    Text(dc, item.Name, r, DT_SINGLELINE | DT_VCENTER);
  }
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));

  const TServeNode& sms = demo.Node(L"sms");
  // A 16 pixel square centred in the 28 pixel row: with the top at 50 it spans 56 to 72, around
  // the middle at 64.
  RECT check = {sms.Rect.left, sms.Rect.top + 6, sms.Rect.left + 16, sms.Rect.top + 22};
  DrawFrameControl(dc, &check, DFC_BUTTON,
                   DFCS_BUTTONCHECK | ((sms.State & STATE_SYSTEM_CHECKED) ? DFCS_CHECKED : 0));
  RECT label = sms.Rect;
  label.left += 22;
  Text(dc, sms.Name, label, DT_SINGLELINE | DT_VCENTER);

  for (const wchar_t* key : {L"order", L"reset"}) {
    const TServeNode& b = demo.Node(key);
    RECT r = b.Rect;
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH);
    if (b.State & STATE_SYSTEM_DEFAULT) FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    Text(dc, b.Name, r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }

  // The unnamed picture: a ticket stub.
  const RECT logo = demo.Node(L"logo").Rect;
  GdiObject<HBRUSH> orange(CreateSolidBrush(RGB(240, 150, 40)));
  {
    // The inner scope takes the orange brush out of the DC before its owner deletes it; a brush
    // still selected must not be deleted.
    SelectGuard brush(dc, orange.Get());
    SelectGuard pen(dc, GetStockObject(NULL_PEN));
    RoundRect(dc, logo.left, logo.top + 8, logo.right, logo.bottom - 8, 8, 8);
  }
  // These two stay selected until Paint returns, so a shape added below that needs an outline or
  // another fill must select its own.
  SelectGuard white(dc, GetStockObject(WHITE_BRUSH));
  SelectGuard nopen(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, logo.left + 14, logo.top + 16, logo.left + 30, logo.top + 28);

  const TServeNode& link = demo.Node(L"link");
  {
    SelectGuard underline(dc, demo.LinkFont.Get());
    SetTextColor(dc, RGB(0, 90, 200));
    Text(dc, link.Name, link.Rect, DT_SINGLELINE | DT_VCENTER);
  }

  const TServeNode& passenger = demo.Node(L"passenger");
  RECT edit = passenger.Rect;
  FillRect(dc, &edit, GetSysColorBrush(COLOR_WINDOW));
  DrawEdge(dc, &edit, EDGE_SUNKEN, BF_RECT);
  edit.left += 6;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  Text(dc, passenger.Value, edit, DT_SINGLELINE | DT_VCENTER);

  const TServeNode& progress = demo.Node(L"progress");
  RECT bar = progress.Rect;
  DrawEdge(dc, &bar, BDR_SUNKENOUTER, BF_RECT);
  RECT filled = bar;
  InflateRect(&filled, -2, -2);
  // Multiplied before dividing, to keep the fraction: the bar's inside runs from 234 to 442, 208
  // wide, and 208 * 40 / 100 = 83 puts the end at 317. The 40 must agree with the "40%" given in
  // DemoTree.
  filled.right = filled.left + (filled.right - filled.left) * 40 / 100;
  FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  Text(dc, progress.Value, bar, DT_SINGLELINE | DT_VCENTER | DT_CENTER);

  const TServeNode& status = demo.Node(L"status");
  RECT s = status.Rect;
  DrawEdge(dc, &s, BDR_SUNKENOUTER, BF_RECT);
  s.left += 8;
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  Text(dc, status.Name, s, DT_WORDBREAK | DT_VCENTER);

  const TServeId focused = tree.Focused();
  // The focus frame shows while the panel has the keyboard and the focused element has a place.
  // Both focus messages invalidate the panel to keep this up to date.
  if (focused >= 0 && tree.Node(focused).HasRect && GetFocus() == demo.Panel) {
    RECT f = tree.Node(focused).Rect;
    InflateRect(&f, -2, -2);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawFocusRect(dc, &f);
  }
}

// The casts to short keep the sign: a point one pixel left of the client area arrives as 0xFFFF
// and must become -1, not 65535.
POINT PointOf(LPARAM lp) {
  return {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
}

LRESULT HandlePanel(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, TDemo& demo) {
  switch (msg) {
  case WM_GETOBJECT: {
    // Zero means the tree had no answer to this request, so the system's default takes it.
    const LRESULT r = demo.Tree->GetObjectResult(wp, lp);
    return r ? r : DefWindowProcW(wnd, msg, wp, lp);
  }
  case WM_PAINT: {
    PaintDC dc(wnd);
    Paint(dc.Get(), demo);
    return 0;
  }
  // Reports the background as erased, since Paint fills the whole client area; erasing it first
  // would flicker.
  case WM_ERASEBKGND: return 1;
  case WM_LBUTTONDOWN: {
    // The press takes the focus, to the element under it where that can have it.
    SetFocus(wnd);
    const TServeId id = demo.Tree->NodeAt(PointOf(lp));
    if (id > 0 && demo.Tree->Focus(id)) InvalidateRect(wnd, nullptr, FALSE);
    return 0;
  }
  case WM_LBUTTONUP: {
    // The click goes through the tree's default action, which calls Act through OnDefaultAction,
    // the way a client's request does.
    const TServeId id = demo.Tree->NodeAt(PointOf(lp));
    if (id > 0) demo.Tree->DoDefaultAction(id);
    return 0;
  }
  case WM_KEYDOWN: demo.KeyDown(wp); return 0;
  case WM_CHAR: demo.Char(static_cast<wchar_t>(wp)); return 0;
  case WM_SYSCHAR:
    if (demo.SysChar(static_cast<wchar_t>(wp))) return 0;
    return DefWindowProcW(wnd, msg, wp, lp);
  case WM_SETFOCUS: demo.PanelFocused(); return 0;
  case WM_KILLFOCUS: InvalidateRect(wnd, nullptr, FALSE); return 0;
  // The tree is shut down while the window handle is still valid and the TDemo still exists.
  case WM_DESTROY: demo.Tree->Shutdown(); return 0;
  default: return DefWindowProcW(wnd, msg, wp, lp);
  }
}

LRESULT CALLBACK PanelProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until the window has been given its TDemo; messages sent before that get the default
  // handling.
  auto* demo = WindowObject<TDemo>(wnd, msg, lp);
  if (!demo) return DefWindowProcW(wnd, msg, wp, lp);
  // A C++ exception must not leave a window procedure and unwind through the system's code that
  // called it.
  try {
    return HandlePanel(wnd, msg, wp, lp, *demo);
  } catch (...) {
    return DefWindowProcW(wnd, msg, wp, lp);  // out of memory while painting, say
  }
}

LRESULT CALLBACK FrameProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_SETFOCUS:
    // The panel is all there is to type into.
    if (const HWND panel = GetWindow(wnd, GW_CHILD)) SetFocus(panel);
    return 0;
  // The panel's own WM_DESTROY follows this one, still inside DestroyWindow, so the tree is shut
  // down before the loop sees the quit message.
  case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

// The caller owns the returned font. A negative height asks for the size of the characters
// themselves, without the internal leading a positive one includes.
HFONT MakeFont(int height, int weight, bool underline) {
  LOGFONTW lf = {};
  lf.lfHeight = -height;
  lf.lfWeight = weight;
  lf.lfUnderline = underline;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  std::wcscpy(lf.lfFaceName, L"Tahoma");
  return CreateFontIndirectW(&lf);
}

// Locals are destroyed in reverse order, so the tree in demo goes before COM is closed. Returns 3
// when a class or window cannot be made, else the loop's exit code.
int Run(POINT pos) {
  ComInit com;
  TDemo demo;
  demo.Tree = TServeTree::Make(DemoTree());
  // The callbacks hold demo by reference and are set before a window exists, so that no message
  // can find them missing.
  demo.Tree->OnDefaultAction = [&demo](TServeId id) { demo.Act(id); };
  demo.Tree->OnSelect = [&demo](TServeId id, LONG) { demo.SelectionChanged(id); };
  demo.Tree->OnValueSet = [&demo](TServeId) { InvalidateRect(demo.Panel, nullptr, FALSE); };
  demo.TitleFont = GdiObject<HFONT>(MakeFont(20, FW_BOLD, false));
  demo.TextFont = GdiObject<HFONT>(MakeFont(13, FW_NORMAL, false));
  demo.LinkFont = GdiObject<HFONT>(MakeFont(13, FW_NORMAL, true));

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const TWindowClass frame = {.Name = L"AccDemoFrame",
                              .Proc = FrameProc,
                              .Icon = LoadIconW(nullptr, IDI_APPLICATION),
                              .Background = GetSysColorBrush(COLOR_BTNFACE)};
  const TWindowClass panel = {
      .Name = L"DirectUIHWND", .Proc = PanelProc, .Icon = frame.Icon, .Cursor = IDC_HAND};
  if (!RegisterWindowClass(instance, frame) || !RegisterWindowClass(instance, panel)) return 3;

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  // The outer size is worked out from the client size; passing 460 by 320 directly would let the
  // caption and borders cut into the panel.
  RECT outer = {0, 0, kClient.cx, kClient.cy};
  AdjustWindowRectEx(&outer, style, FALSE, 0);
  HWND top = CreateWindowExW(0, frame.Name, L"accdemo — DirectUI demo", style, pos.x, pos.y,
                             outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                             instance, nullptr);
  if (!top) return 3;
  // The last argument carries demo to PanelProc. Panel is still null for the messages sent during
  // this call.
  demo.Panel = CreateWindowExW(0, panel.Name, L"", WS_CHILD | WS_VISIBLE, 0, 0, kClient.cx,
                               kClient.cy, top, nullptr, instance, &demo);
  if (!demo.Panel) return 3;
  // Attached before the window is shown, because showing it can give the panel the keyboard, and
  // PanelFocused then reports a focus through the tree.
  demo.Tree->Attach(demo.Panel);
  ShowWindow(top, SW_SHOWNORMAL);
  UpdateWindow(top);

  return RunMessageLoop();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const auto args = CommandLineArguments();
  if (!args) return 2;
  // With this x the system picks the position and ignores y.
  POINT pos = {CW_USEDEFAULT, CW_USEDEFAULT};
  bool ok = true;
  for (std::size_t i = 0; i < args->size() && ok; ++i) {
    long x = 0, y = 0;
    // The length test comes before the value is read, so a trailing --pos ends in the usage box.
    // For "--pos 40,60" both numbers are read and the extra step skips the value; a repeated --pos
    // replaces the earlier one.
    ok = (*args)[i] == L"--pos" && i + 1 < args->size() &&
         std::swscanf((*args)[i + 1].c_str(), L"%ld,%ld", &x, &y) == 2;
    if (ok) {
      pos = {x, y};
      ++i;
    }
  }
  if (!ok) {
    MessageBoxW(nullptr, L"accdemo.exe [--pos X,Y]", L"accdemo", MB_ICONINFORMATION);
    return 2;
  }
  try {
    return Run(pos);
  } catch (...) {
    return 3;
  }
}
