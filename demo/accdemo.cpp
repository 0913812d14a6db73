// accdemo: something to inspect. A small ticket-order panel drawn by hand in a window of
// class "DirectUIHWND" (as DirectUI programs do), with no child controls: all it shows is
// known to others only through the accessible tree it serves. Its default actions do what
// the mouse does: the order button fills in the status line, the checkbox toggles, the
// list selects, the link reports that it was followed.
//
//   accdemo.exe [--pos X,Y]
#include "accserve.h"
#include "comowners.h"
#include "gdiowners.h"
#include "messageloop.h"
#include "windowclass.h"

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

constexpr SIZE kClient = {460, 320};
const wchar_t kNoDestination[] = L"Статус: выберите направление";

TServeNode DemoTree() {
  TServeNode root = TServeNode::Object(L"Заказ билетов", ROLE_SYSTEM_CLIENT,
                                       {0, 0, kClient.cx, kClient.cy});
  root.Add(TServeNode::Object(L"Заказ билетов", ROLE_SYSTEM_STATICTEXT, {16, 10, 444, 42})
               .WithState(STATE_SYSTEM_READONLY)
               .WithKey(L"title"));

  TServeNode& list = root.Add(
      TServeNode::Object(L"Куда", ROLE_SYSTEM_LIST, {16, 50, 216, 244}).WithKey(L"list"));
  const wchar_t* cities[] = {L"Москва", L"Αθήνα", L"東京", L"Київ", L"თბილისი", L"Ἀλεξάνδρεια 𐀀"};
  const LONG item = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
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
  TServeNode& tip = root.Add(TServeNode::Object(L"Подсказка: билеты возврату не подлежат",
                                                ROLE_SYSTEM_TOOLTIP, {})
                                 .WithState(STATE_SYSTEM_INVISIBLE)
                                 .WithoutRect());
  tip.Description = L"Появляется над кнопкой «Оформить»";
  return root;
}

struct TDemo {
  std::shared_ptr<TServeTree> Tree;
  HWND Panel = nullptr;
  int Orders = 0;
  GdiObject<HFONT> TitleFont;
  GdiObject<HFONT> TextFont;
  GdiObject<HFONT> LinkFont;

  TServeId Id(const wchar_t* key) const { return Tree->Find(key); }
  TServeNode& Node(const wchar_t* key) { return Tree->Node(Id(key)); }

  TServeId Selected() const {
    for (TServeId c : Tree->Children(Id(L"list")))
      if (Tree->Node(c).State & STATE_SYSTEM_SELECTED) return c;
    return -1;
  }
  void Choose(TServeId item) {
    for (TServeId c : Tree->Children(Id(L"list")))
      Tree->Node(c).State &= ~(STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED);
    Tree->Node(item).State |= STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED;
    Node(L"status").Name = L"Выбрано: " + Tree->Node(item).Name;
  }
  void SetChecked(bool on) {
    TServeNode& sms = Node(L"sms");
    sms.State = on ? (sms.State | STATE_SYSTEM_CHECKED) : (sms.State & ~STATE_SYSTEM_CHECKED);
    sms.DefAction = on ? L"Снять отметку" : L"Отметить";
  }

  // What a click and accDoDefaultAction both do.
  void Act(TServeId id) {
    const TServeNode& node = Tree->Node(id);
    if (Tree->Parent(id) == Id(L"list")) {
      Choose(id);
    } else if (node.Key == L"sms") {
      SetChecked(!(node.State & STATE_SYSTEM_CHECKED));
    } else if (node.Key == L"order") {
      const TServeId to = Selected();
      if (to < 0) {
        Node(L"status").Name = L"Сначала выберите направление";
      } else {
        const bool sms = (Node(L"sms").State & STATE_SYSTEM_CHECKED) != 0;
        Node(L"status").Name = L"Заказ №" + std::to_wstring(++Orders) + L" оформлен: " +
                               Tree->Node(to).Name + (sms ? L", SMS: да" : L", SMS: нет");
      }
    } else if (node.Key == L"reset") {
      for (TServeId c : Tree->Children(Id(L"list")))
        Tree->Node(c).State &= ~(STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED);
      SetChecked(false);
      Node(L"status").Name = kNoDestination;
    } else if (node.Key == L"link") {
      Node(L"status").Name = L"Открыта ссылка «" + node.Name + L"»";
    }
    InvalidateRect(Panel, nullptr, FALSE);
  }
};

void Text(HDC dc, const std::wstring& text, RECT r, UINT format) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            format | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void Paint(HDC dc, TDemo& demo) {
  const TServeTree& tree = *demo.Tree;
  RECT all = {0, 0, kClient.cx, kClient.cy};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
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
    r.left += 6;
    Text(dc, item.Name, r, DT_SINGLELINE | DT_VCENTER);
  }
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));

  const TServeNode& sms = demo.Node(L"sms");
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
    SelectGuard brush(dc, orange.Get());
    SelectGuard pen(dc, GetStockObject(NULL_PEN));
    RoundRect(dc, logo.left, logo.top + 8, logo.right, logo.bottom - 8, 8, 8);
  }
  SelectGuard white(dc, GetStockObject(WHITE_BRUSH));
  SelectGuard nopen(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, logo.left + 14, logo.top + 16, logo.left + 30, logo.top + 28);

  const TServeNode& link = demo.Node(L"link");
  {
    SelectGuard underline(dc, demo.LinkFont.Get());
    SetTextColor(dc, RGB(0, 90, 200));
    Text(dc, link.Name, link.Rect, DT_SINGLELINE | DT_VCENTER);
  }

  const TServeNode& status = demo.Node(L"status");
  RECT s = status.Rect;
  DrawEdge(dc, &s, BDR_SUNKENOUTER, BF_RECT);
  s.left += 8;
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  Text(dc, status.Name, s, DT_WORDBREAK | DT_VCENTER);
}

LRESULT HandlePanel(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, TDemo& demo) {
  switch (msg) {
  case WM_GETOBJECT: {
    const LRESULT r = demo.Tree->GetObjectResult(wp, lp);
    return r ? r : DefWindowProcW(wnd, msg, wp, lp);
  }
  case WM_PAINT: {
    PaintDC dc(wnd);
    Paint(dc.Get(), demo);
    return 0;
  }
  case WM_ERASEBKGND:
    return 1;
  case WM_LBUTTONUP: {
    const POINT p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    const TServeId id = demo.Tree->NodeAt(p);
    if (id > 0) demo.Tree->DoDefaultAction(id);
    return 0;
  }
  case WM_DESTROY:
    demo.Tree->Shutdown();
    return 0;
  default:
    return DefWindowProcW(wnd, msg, wp, lp);
  }
}

LRESULT CALLBACK PanelProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* demo = reinterpret_cast<TDemo*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (!demo) return DefWindowProcW(wnd, msg, wp, lp);
  try {
    return HandlePanel(wnd, msg, wp, lp, *demo);
  } catch (...) {
    return DefWindowProcW(wnd, msg, wp, lp);  // out of memory while painting, say
  }
}

LRESULT CALLBACK FrameProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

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

int Run(POINT pos) {
  ComInit com;
  TDemo demo;
  demo.Tree = TServeTree::Make(DemoTree());
  demo.Tree->OnDefaultAction = [&demo](TServeId id) { demo.Act(id); };
  demo.Tree->OnSelect = [&demo](TServeId id, LONG) {
    if (demo.Tree->Parent(id) == demo.Id(L"list") &&
        (demo.Tree->Node(id).State & STATE_SYSTEM_SELECTED))
      demo.Choose(id);
    InvalidateRect(demo.Panel, nullptr, FALSE);
  };
  demo.TitleFont = GdiObject<HFONT>(MakeFont(20, FW_BOLD, false));
  demo.TextFont = GdiObject<HFONT>(MakeFont(13, FW_NORMAL, false));
  demo.LinkFont = GdiObject<HFONT>(MakeFont(13, FW_NORMAL, true));

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const TWindowClass frame = {.Name = L"AccDemoFrame",
                              .Proc = FrameProc,
                              .Icon = LoadIconW(nullptr, IDI_APPLICATION),
                              .Background = GetSysColorBrush(COLOR_BTNFACE)};
  const TWindowClass panel = {.Name = L"DirectUIHWND",
                              .Proc = PanelProc,
                              .Icon = frame.Icon,
                              .Cursor = IDC_HAND};
  if (!RegisterWindowClass(instance, frame) || !RegisterWindowClass(instance, panel)) return 3;

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT outer = {0, 0, kClient.cx, kClient.cy};
  AdjustWindowRectEx(&outer, style, FALSE, 0);
  HWND top = CreateWindowExW(0, frame.Name, L"accdemo — DirectUI demo", style, pos.x, pos.y,
                             outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                             instance, nullptr);
  if (!top) return 3;
  demo.Panel = CreateWindowExW(0, panel.Name, L"", WS_CHILD | WS_VISIBLE, 0, 0, kClient.cx,
                               kClient.cy, top, nullptr, instance, &demo);
  if (!demo.Panel) return 3;
  demo.Tree->Attach(demo.Panel);
  ShowWindow(top, SW_SHOWNORMAL);
  UpdateWindow(top);

  return RunMessageLoop();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  POINT pos = {CW_USEDEFAULT, CW_USEDEFAULT};
  bool ok = true;
  for (int i = 1; i < argc && ok; ++i) {
    long x = 0, y = 0;
    ok = std::wcscmp(argv[i], L"--pos") == 0 && i + 1 < argc &&
         std::swscanf(argv[i + 1], L"%ld,%ld", &x, &y) == 2;
    if (ok) {
      pos = {x, y};
      ++i;
    }
  }
  LocalFree(argv);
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
