// The main window as it opens: layout at 96 and 144 dpi, start-up state, keyboard, sizing,
// closing, and the resources the program carries.
#include "accserver.h"
#include "application.h"
#include "fakeacc.h"
#include "formcontrols.h"
#include "formtest.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Rect holds the four edges in client coordinates, not a width and height.
struct ExpectedRect {
  int Id;
  RECT Rect;
};

std::string Describe(int id, const RECT& r) {
  return "control " + std::to_string(id) + " at {" + std::to_string(r.left) + ", " +
         std::to_string(r.top) + ", " + std::to_string(r.right) + ", " + std::to_string(r.bottom) +
         "}";
}

// Checks only the controls listed, so a test may pass a partial list. The ASSERT leaves this
// helper alone: after a missing control the rest of the list is skipped, but the calling test goes
// on.
void ExpectLayout(const TFormLayout& layout, const std::vector<ExpectedRect>& expected) {
  for (const ExpectedRect& e : expected) {
    const RECT* r = layout.Find(e.Id);
    ASSERT_NE(r, nullptr) << e.Id;
    EXPECT_TRUE(EqualRect(r, &e.Rect))
        << Describe(e.Id, *r) << ", expected " << Describe(e.Id, e.Rect);
  }
}

// The designed places, at 96 dpi: left, top, right, bottom.
const std::vector<ExpectedRect> kDesign96 = {
    {idImBack, {8, 22, 72, 86}},         {idImWnd, {24, 32, 56, 64}},
    {idEdCName, {84, 28, 294, 49}},      {idEdText, {84, 71, 294, 92}},
    {idEdStat, {8, 152, 294, 173}},      {idEdRole, {8, 194, 294, 215}},
    {idEdDefAction, {8, 237, 209, 258}}, {idBGetData, {308, 237, 440, 262}},
    {idBClose, {453, 237, 585, 262}},    {idTree, {308, 27, 586, 231}},
    {idBDoAction, {215, 235, 290, 260}},
};
// Labels are sized to their text: only where they start is designed.
const std::vector<std::pair<int, POINT>> kLabels96 = {
    {idLStat, {8, 107}},  {idLabel1, {84, 11}},  {idLabel2, {84, 55}}, {idLabel3, {8, 136}},
    {idLabel4, {8, 178}}, {idLabel5, {308, 11}}, {idLabel6, {8, 221}},
};

}  // namespace

// Edges are scaled, not sizes. Both edits are 21 high at 96 dpi, yet at 144 the first runs from 42
// to 74 (49 x 1.5 = 73.5, rounded up) and is 32 high, while the second runs from 107 to 138 and is
// 31.
TEST(Layout, DesignSizeAt96And144Dpi) {
  ExpectLayout(LayoutForm({594, 270}, 96), kDesign96);
  // Every edge scaled by 1.5 and rounded, so neighbours stay flush.
  ExpectLayout(LayoutForm({891, 405}, 144), {
                                                {idImWnd, {36, 48, 84, 96}},
                                                {idImBack, {12, 33, 108, 129}},
                                                {idEdCName, {126, 42, 441, 74}},
                                                {idEdText, {126, 107, 441, 138}},
                                                {idEdStat, {12, 228, 441, 260}},
                                                {idEdRole, {12, 291, 441, 323}},
                                                {idEdDefAction, {12, 356, 314, 387}},
                                                {idBGetData, {462, 356, 660, 393}},
                                                {idBClose, {680, 356, 878, 393}},
                                                {idTree, {462, 41, 879, 347}},
                                                {idBDoAction, {323, 353, 435, 390}},
                                            });
  for (const auto& [id, at] : kLabels96) {
    const RECT* r = LayoutForm({594, 270}, 96).Find(id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->left, at.x) << id;
    EXPECT_EQ(r->top, at.y) << id;
    const RECT* big = LayoutForm({891, 405}, 144).Find(id);
    EXPECT_EQ(big->left, MulDiv(at.x, 144, 96)) << id;
    EXPECT_EQ(big->top, MulDiv(at.y, 144, 96)) << id;
  }
  EXPECT_EQ(DesignClientSize(144).cx, 891);
  EXPECT_EQ(DesignClientSize(144).cy, 405);
  // The outer size includes the frame, hence 602x304 against a client area of 594x270. At 144 dpi
  // it is scaled by 1.5 as a whole: 903x456.
  EXPECT_EQ(MinOuterSize(96).cx, 602);
  EXPECT_EQ(MinOuterSize(96).cy, 304);
  EXPECT_EQ(MinOuterSize(144).cx, 903);
  EXPECT_EQ(MinOuterSize(144).cy, 456);
}

TEST(Layout, WideningGrowsTheTreeAndMovesTheTwoButtonsOnly) {
  struct Case {
    UINT Dpi;
    SIZE Client;
    RECT Tree, GetData, Close;
  };
  // Extra client size is added in real pixels and not scaled again. At 144 dpi the client grows
  // from 891x405 to 1041x480, that is by 150 and 75, so the tree's right edge goes from 879 to
  // 1029 and its bottom from 347 to 422, and the buttons shift by the same 150 and 75.
  const Case cases[] = {
      {96, {794, 370}, {308, 27, 786, 331}, {508, 337, 640, 362}, {653, 337, 785, 362}},
      {144, {1041, 480}, {462, 41, 1029, 422}, {612, 431, 810, 468}, {830, 431, 1028, 468}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Dpi);
    const TFormLayout design = LayoutForm(DesignClientSize(c.Dpi), c.Dpi);
    const TFormLayout wide = LayoutForm(c.Client, c.Dpi);
    ExpectLayout(wide, {{idTree, c.Tree}, {idBGetData, c.GetData}, {idBClose, c.Close}});
    for (const TControlRect& control : design.Controls) {
      // The three anchored controls were compared above; every other one must keep the exact
      // rectangle of the design size.
      if (control.Id == idTree || control.Id == idBGetData || control.Id == idBClose) continue;
      EXPECT_TRUE(EqualRect(wide.Find(control.Id), &control.Rect)) << control.Id;
    }
  }
}

using Window = FormTest;

TEST_F(Window, OpensWithNoDataAndEverythingEmpty) {
  EXPECT_EQ(TextOf(form.Handle()), L"IAccessible (DirectUI)");
  EXPECT_EQ(TextOf(form.LStat), L"<Нет данных>");
  for (HWND edit : {form.EdCName, form.EdText, form.EdStat, form.EdRole, form.EdDefAction})
    EXPECT_EQ(TextOf(edit), L"") << GetDlgCtrlID(edit);
  EXPECT_EQ(TreeView_GetCount(form.Tree), 0u);
  EXPECT_EQ(GetFocus(), form.EdCName);
  EXPECT_EQ(form.Finder().FWnd, nullptr);
  EXPECT_FALSE(form.Finder().FDragging);
  EXPECT_FALSE(form.Finder().FAcc);
  EXPECT_EQ(form.Finder().FChild.Type(), VT_EMPTY);
  EXPECT_TRUE(IsWindowVisible(form.ImWnd));

  // LStat in the system's window-text colour until the finder sets one.
  WindowDC dc(form.LStat, WindowDC::Client);
  // Sends by hand the message a static control sends its parent before painting. The form answers
  // by setting the colour on the device context passed in, where it can then be read back.
  SendMessageW(form.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.Get()),
               reinterpret_cast<LPARAM>(form.LStat));
  EXPECT_EQ(GetTextColor(dc.Get()), GetSysColor(COLOR_WINDOWTEXT));

  // "Получить данные" and "Выполнить" do nothing yet, not even the caption.
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  SendMessageW(form.BDoAction, BM_CLICK, 0, 0);
  Pump(form);
  // The counters show that the clicks did arrive, so the unchanged caption and empty tree below
  // mean the handlers had nothing to work on, not that they were never called.
  EXPECT_EQ(form.GetData, 1);
  EXPECT_EQ(form.DoAction, 1);
  EXPECT_EQ(TextOf(form.Handle()), L"IAccessible (DirectUI)");
  EXPECT_EQ(TreeView_GetCount(form.Tree), 0u);
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(Window, FrameAndPlaceOnTheDesktop) {
  const LONG style = GetWindowLongW(form.Handle(), GWL_STYLE);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_FALSE(GetWindowLongW(form.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  // A window class may name a system colour instead of a brush, written as the colour's index plus
  // one.
  EXPECT_EQ(GetClassLongPtrW(form.Handle(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

  // The designed client size, unless the smallest outer size asks for more (Wine's frame is
  // thinner than the one the sizes were designed with).
  RECT outer, design = {0, 0, ScaleToDpi(594, form.Dpi()), ScaleToDpi(270, form.Dpi())};
  // Turns the client rectangle into the outer one. Its left and top become negative, so the size
  // is taken as a difference of edges below.
  AdjustWindowRectExForDpi(&design, style, FALSE, 0, form.Dpi());
  GetWindowRect(form.Handle(), &outer);
  EXPECT_EQ(outer.right - outer.left,
            std::max<LONG>(design.right - design.left, MinOuterSize(form.Dpi()).cx));
  EXPECT_EQ(outer.bottom - outer.top,
            std::max<LONG>(design.bottom - design.top, MinOuterSize(form.Dpi()).cy));
  // The centre of the whole virtual screen, all monitors together, whose origin need not be 0,0.
  // One pixel of difference is allowed because the halves of odd sizes are rounded.
  const int cx = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN) / 2;
  const int cy = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN) / 2;
  EXPECT_LE(std::abs((outer.left + outer.right) / 2 - cx), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) / 2 - cy), 1);
}

TEST_F(Window, EveryControlWhereTheLayoutPutsIt) {
  RECT client;
  GetClientRect(form.Handle(), &client);
  // Planned from the client size the window really has, which can exceed the design size when the
  // smallest outer size wins.
  const TFormLayout layout = LayoutForm({client.right, client.bottom}, form.Dpi());
  for (const TControlDef& def : kFormControls) {
    const TControlPlace& place = def.Place;
    const HWND control = GetDlgItem(form.Handle(), place.Id);
    ASSERT_NE(control, nullptr) << place.Id;
    const RECT actual = RectInParent(control);
    const RECT& planned = *layout.Find(place.Id);
    // A control with a fixed size must match on all four edges. The others depend on the font's
    // measurements, so only their top left corner is compared with the plan.
    if (!place.AutoSize) {
      EXPECT_TRUE(EqualRect(&actual, &planned)) << Describe(place.Id, actual);
      continue;
    }
    EXPECT_EQ(actual.left, planned.left) << place.Id;
    EXPECT_EQ(actual.top, planned.top) << place.Id;
    // Sized to its text in its own font.
    WindowDC dc(control, WindowDC::Client);
    // A new device context starts with the system font, so the control's own must be selected
    // before measuring, or the size would belong to other letters.
    SelectGuard font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::wstring text = TextOf(control);
    SIZE size;
    GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    EXPECT_EQ(actual.right - actual.left, size.cx) << place.Id;
    EXPECT_EQ(actual.bottom - actual.top, size.cy) << place.Id;
  }
  // The pen lies above the monitor: a press on it reaches ImWnd.
  POINT pen = CenterOnScreen(form.ImWnd);
  ScreenToClient(form.Handle(), &pen);
  // ImWnd's rectangle lies wholly inside ImBack's, so both cover this point and the stacking order
  // alone decides which one gets the mouse.
  EXPECT_EQ(ChildWindowFromPointEx(form.Handle(), pen, CWP_SKIPINVISIBLE), form.ImWnd);
}

TEST_F(Window, FontsTextsAndSettings) {
  auto fontOf = [](HWND control) {
    LOGFONTW lf = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf;
  };
  for (const TControlDef& def : kFormControls) {
    const TControlPlace& place = def.Place;
    if (place.Id == idImBack || place.Id == idImWnd) continue;  // pictures show no text
    const LOGFONTW lf = fontOf(GetDlgItem(form.Handle(), place.Id));
    EXPECT_STREQ(lf.lfFaceName, L"Tahoma") << place.Id;
    // A negative height asks for that character height without the internal leading: 11 pixels at
    // 96 dpi.
    EXPECT_EQ(lf.lfHeight, -ScaleToDpi(11, form.Dpi())) << place.Id;
    // Compares two conditions, so it fails both when LStat is not bold and when any other control
    // is.
    EXPECT_EQ(lf.lfWeight >= FW_BOLD, place.Id == idLStat) << place.Id;
    if (place.Id == idTree) {
      EXPECT_EQ(lf.lfCharSet, RUSSIAN_CHARSET);
    }
  }
  const std::pair<HWND, const wchar_t*> texts[] = {
      {form.Label1, L"Имя класса окна:"},
      {form.Label2, L"Текст объекта:"},
      {form.Label3, L"Состояние:"},
      {form.Label4, L"Роль:"},
      {form.Label5, L"Содержимое (правый клик для показа меню):"},
      {form.Label6, L"Действие по умолчанию:"},
      {form.BGetData, L"Получить данные"},
      {form.BClose, L"Выход"},
      {form.BDoAction, L"Выполнить"},
  };
  for (const auto& [control, text] : texts) EXPECT_EQ(TextOf(control), text);

  const LONG tree = GetWindowLongW(form.Tree, GWL_STYLE);
  // Each bit is tested by itself, so a failure names the style that is missing.
  for (LONG bit : {TVS_HASLINES, TVS_HASBUTTONS, TVS_LINESATROOT, TVS_EDITLABELS})
    EXPECT_TRUE(tree & bit) << bit;
  EXPECT_FALSE(tree & TVS_SHOWSELALWAYS);
  EXPECT_FALSE(tree & TVS_NOTOOLTIPS);
  EXPECT_EQ(TreeView_GetIndent(form.Tree), static_cast<UINT>(ScaleToDpi(19, form.Dpi())));
  // The dialog code tells whether a button is drawn and treated as the default one; with the focus
  // in an edit, that is BGetData.
  EXPECT_EQ(SendMessageW(form.BGetData, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON,
            DLGC_DEFPUSHBUTTON);

  ASSERT_EQ(GetMenuItemCount(form.PopupMenu1), 2);
  wchar_t item[64] = {};
  GetMenuStringW(form.PopupMenu1, 0, item, 64, MF_BYPOSITION);
  EXPECT_STREQ(item, L"Подсветить объект");
  EXPECT_EQ(GetMenuItemID(form.PopupMenu1, 0), static_cast<UINT>(idN1));
}

TEST_F(Window, TabVisitsTheControlsInOrder) {
  // One full round: it starts after EdCName, which has the focus at the start, and ends on it
  // again, so the wrap from the last control to the first is covered too.
  const std::vector<HWND> order = {form.EdText,      form.EdStat,    form.EdRole,
                                   form.EdDefAction, form.BGetData,  form.BClose,
                                   form.Tree,        form.BDoAction, form.EdCName};
  ASSERT_EQ(GetFocus(), form.EdCName);
  for (HWND next : order) {
    Key(VK_TAB, false);
    Key(VK_TAB, true);
    Pump(form);
    EXPECT_EQ(GetFocus(), next) << GetDlgCtrlID(next);
  }
  // Shift is held down around the whole Tab press. From EdCName, the first control, going back
  // must wrap round to the last one.
  Key(VK_SHIFT, false);
  Key(VK_TAB, false);
  Key(VK_TAB, true);
  Key(VK_SHIFT, true);
  Pump(form);
  EXPECT_EQ(GetFocus(), form.BDoAction);
}

TEST_F(Window, EnterPressesGetDataFromAnyControlButAnotherButton) {
  ComPtr<FakeAcc> root = FakeAcc::Make(L"root");
  // With a window to read from, "Получить данные" runs to its end and sets the caption "Готово!",
  // which gives the loop below something to check besides the counter.
  AccServerWindow server(root.Get(), {900, 40, 1100, 200}, L"DirectUIHWND", true);
  form.SetFinderWindow(server.Hwnd());
  for (HWND control : {form.EdCName, form.EdText, form.EdDefAction, form.Tree, form.BGetData}) {
    // Cleared on each pass, so that "Готово!" can only come from this press and not from the one
    // before.
    SetWindowTextW(form.Handle(), L"");
    const int before = form.GetData;
    SetFocus(control);
    Key(VK_RETURN, false);
    Key(VK_RETURN, true);
    Pump(form);
    EXPECT_EQ(form.GetData, before + 1) << GetDlgCtrlID(control);
    EXPECT_EQ(TextOf(form.Handle()), L"Готово!") << GetDlgCtrlID(control);
  }
  // A button with the focus is the one Enter presses, as in any dialog.
  SetFocus(form.BDoAction);
  Pump(form);
  // While another button has the focus it takes over the default mark, so BGetData must have lost
  // it; once the focus is back in an edit, the mark must return.
  EXPECT_EQ(SendMessageW(form.BGetData, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
  const int before = form.GetData;
  Key(VK_RETURN, false);
  Key(VK_RETURN, true);
  Pump(form);
  EXPECT_EQ(form.DoAction, 1);
  EXPECT_EQ(form.GetData, before);
  SetFocus(form.EdText);
  Pump(form);
  EXPECT_EQ(SendMessageW(form.BGetData, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON,
            DLGC_DEFPUSHBUTTON);
}

TEST_F(Window, ResizingKeepsTheAnchorsAndStopsAtTheSmallestSize) {
  RECT outer;
  GetWindowRect(form.Handle(), &outer);
  // The width grows by this much and the height by half of it: 200 and 100 at 96 dpi. The frame
  // keeps its thickness, so the client area grows by the same amounts.
  const int grow = ScaleToDpi(200, form.Dpi());
  SetWindowPos(form.Handle(), nullptr, 0, 0, outer.right - outer.left + grow,
               outer.bottom - outer.top + grow / 2, SWP_NOMOVE | SWP_NOZORDER);
  Pump(form);
  RECT client;
  GetClientRect(form.Handle(), &client);
  const TFormLayout wide = LayoutForm({client.right, client.bottom}, form.Dpi());
  const TFormLayout design = LayoutForm(DesignClientSize(form.Dpi()), form.Dpi());
  for (const TControlDef& def : kFormControls) {
    const TControlPlace& place = def.Place;
    if (place.AutoSize) continue;
    const RECT actual = RectInParent(GetDlgItem(form.Handle(), place.Id));
    EXPECT_TRUE(EqualRect(&actual, wide.Find(place.Id))) << Describe(place.Id, actual);
  }
  // These compare with the design itself and not with the layout of the new size, so a mistake in
  // LayoutForm shared by both sides of the loop above would still show here.
  EXPECT_EQ(RectInParent(form.Tree).right - design.Find(idTree)->right, grow);
  EXPECT_EQ(RectInParent(form.BClose).left - design.Find(idBClose)->left, grow);
  const RECT stat = RectInParent(form.EdStat);
  EXPECT_TRUE(EqualRect(&stat, design.Find(idEdStat)));

  // Far below the smallest size: the request must not be taken as it is but end at exactly
  // MinOuterSize.
  SetWindowPos(form.Handle(), nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
  Pump(form);
  GetWindowRect(form.Handle(), &outer);
  EXPECT_EQ(outer.right - outer.left, MinOuterSize(form.Dpi()).cx);
  EXPECT_EQ(outer.bottom - outer.top, MinOuterSize(form.Dpi()).cy);
}

TEST_F(Window, CloseButtonAndSystemMenuEndTheProgram) {
  SendMessageW(form.BClose, BM_CLICK, 0, 0);
  Pump(form);
  EXPECT_EQ(form.Handle(), nullptr);

  // The program's main form: its end posts the quit the loop waits for.
  CountedForm main;
  main.ShowMessage = &RecordMessageBox;
  ASSERT_TRUE(main.Create(GetModuleHandleW(nullptr), true));
  main.Show();
  Pump(main);
  // SendMessage returns only after the close has been handled, so the handle is already null here
  // without a Pump.
  SendMessageW(main.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(main.Handle(), nullptr);
  MSG msg;
  // PM_REMOVE also takes the quit out of the thread's queue. Left there, it would reach the
  // message loop of a later test in the same process.
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// The taskbar button is the application window's, named after the program's file, so it
// does not follow the form's caption; minimizing the form minimizes that owner.
TEST(Lifecycle, TheTaskbarButtonBelongsToAnOwnerNamedAfterTheProgram) {
  TApplication application;
  ASSERT_TRUE(application.Create(GetModuleHandleW(nullptr)));
  wchar_t title[64] = {};
  GetWindowTextW(application.Handle(), title, 64);
  // The name of the test program's file, without path or extension.
  EXPECT_STREQ(title, L"window_test");
  EXPECT_TRUE(IsWindowVisible(application.Handle()));
  RECT r;
  GetWindowRect(application.Handle(), &r);
  // The owner has to be visible to get a taskbar button, so it is kept as small as a window can be
  // instead of hidden.
  EXPECT_LE(r.right - r.left, GetSystemMetrics(SM_CXMIN)) << "it must show nothing of itself";

  CountedForm form;
  form.ShowMessage = &RecordMessageBox;
  // The form gets the application window as its owner at creation, and is made known to it by
  // SetMainForm before anything is minimized or closed.
  ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), false, application.Handle()));
  application.SetMainForm(form.Handle());
  form.Show();
  Pump(form);
  EXPECT_EQ(GetWindow(form.Handle(), GW_OWNER), application.Handle());
  SetWindowTextW(form.Handle(), L"Готово!");
  GetWindowTextW(application.Handle(), title, 64);
  EXPECT_STREQ(title, L"window_test");

  // The command goes to the form but must act on the owner. Windows hides owned windows when their
  // owner is minimized, so the form is expected to be invisible, not iconic.
  SendMessageW(form.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Pump(form);
  EXPECT_TRUE(IsIconic(application.Handle()));
  EXPECT_FALSE(IsWindowVisible(form.Handle()));
  SendMessageW(application.Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
  Pump(form);
  EXPECT_FALSE(IsIconic(application.Handle()));
  EXPECT_TRUE(IsWindowVisible(form.Handle()));

  // "Close window" on the button closes the form.
  SendMessageW(application.Handle(), WM_CLOSE, 0, 0);
  Pump(form);
  EXPECT_EQ(form.Handle(), nullptr);
}

namespace {

// How many times COM is initialised on this thread, found by taking the calls back one by
// one until CoInitialize starts afresh, then putting them back.
int ComDepth() {
  // CoInitialize returns S_OK only when the thread had no initialisation left, and S_FALSE
  // otherwise. With two in force, two passes get S_FALSE and each takes one away, the third gets
  // S_OK, and the result is 2. COM is really closed on the thread for a moment, so no COM object
  // that needs it may be in use across this call.
  int depth = 0;
  for (;;) {
    const HRESULT hr = CoInitialize(nullptr);
    CoUninitialize();
    // The probe's own CoInitialize has been undone by now, so leaving here keeps the count at zero
    // for the loop that restores it.
    if (hr == S_OK) break;
    CoUninitialize();
    ++depth;
  }
  for (int i = 0; i < depth; ++i) CoInitialize(nullptr);
  return depth;
}

}  // namespace

// CoInitialize in FormCreate and CoUninitialize in FormDestroy pair up inside the thread's own.
TEST(Lifecycle, ComInitialisationsBalance) {
  const HRESULT own = CoInitialize(nullptr);  // the program's own, as the entry makes it
  // S_FALSE counts as success too and also needs its CoUninitialize, so the test works whether or
  // not COM was already initialised on the thread.
  ASSERT_TRUE(SUCCEEDED(own));
  const int before = ComDepth();
  {
    TForm1 form;
    ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), false));
    EXPECT_EQ(ComDepth(), before + 1);
    // Destroying the window must give the initialisation back, before the C++ object ends. The
    // check after the scope then shows that the destructor does not give it back a second time.
    DestroyWindow(form.Handle());
    EXPECT_EQ(ComDepth(), before);
  }
  EXPECT_EQ(ComDepth(), before);
  CoUninitialize();
}

// ---- resources ----

namespace {

// Alpha has one byte per pixel, row by row from the top. Zero sizes and an empty Alpha mean that
// the icon could not be read.
struct BitmapBits {
  int Width = 0, Height = 0, BitsPerPixel = 0;
  std::vector<unsigned char> Alpha;
};

// Works for cursors as well, since GetIconInfo takes both. On failure it returns the bits filled
// so far and leaves the judgement to the caller's checks.
BitmapBits ColourOf(HICON icon, POINT* hotSpot = nullptr) {
  ICONINFO info = {};
  BitmapBits bits;
  if (!GetIconInfo(icon, &info)) return bits;
  // GetIconInfo makes new bitmaps that the caller must delete. They get their owners at once, so
  // that the early return below frees them too.
  GdiObject<HBITMAP> colour(info.hbmColor), mask(info.hbmMask);
  if (hotSpot) *hotSpot = {static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
  BITMAP bm = {};
  // A black and white icon has only a mask and no colour bitmap; the result then stays at zero.
  if (!colour || !GetObjectW(colour.Get(), sizeof bm, &bm)) return bits;
  bits.Width = bm.bmWidth;
  bits.Height = bm.bmHeight;
  bits.BitsPerPixel = bm.bmBitsPixel;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = bm.bmWidth;
  // A negative height asks for the rows from top to bottom; a positive one would give them bottom
  // up.
  bi.bmiHeader.biHeight = -bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  // Four bytes per pixel, so a 32x32 picture takes 4096. Rows of 32-bit pixels need no padding,
  // and the buffer can be read as one run.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight * 4);
  WindowDC screen(nullptr);
  GetDIBits(screen.Get(), colour.Get(), 0, bm.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
  // Each pixel is stored as blue, green, red, alpha, so the alpha bytes are at 3, 7, 11 and so on.
  for (std::size_t i = 3; i < pixels.size(); i += 4) bits.Alpha.push_back(pixels[i]);
  return bits;
}

// Alpha that is really used: transparent background, opaque body, soft edges between.
void ExpectRealAlpha(const BitmapBits& bits) {
  // Stops here when ColourOf failed, as the counts below would say nothing about an empty list.
  ASSERT_FALSE(bits.Alpha.empty());
  const auto count = [&](auto pred) {
    return std::count_if(bits.Alpha.begin(), bits.Alpha.end(), pred);
  };
  // All three kinds must occur. A picture whose alpha is 0 throughout, or 255 throughout, fails,
  // and so does one with hard edges only.
  EXPECT_GT(count([](unsigned char a) { return a == 0; }), 0);
  EXPECT_GT(count([](unsigned char a) { return a == 255; }), 0);
  EXPECT_GT(count([](unsigned char a) { return a > 0 && a < 255; }), 0);
}

// Makes the built program's path one that Windows calls accept: "/build/a.exe" becomes
// "\build\a.exe" and then "Z:\build\a.exe", Z: being the drive where Wine shows the host's root. A
// path with a drive letter only has its slashes turned.
std::wstring ExePath() {
  std::wstring path = ACCINSPECT_EXE;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (!path.empty() && path[0] == L'\\') path = L"Z:" + path;
  return path;
}

#pragma pack(push, 2)
// One entry of an icon group as stored in the resource, 14 bytes long. With the default alignment
// the compiler would round the size up to 16, and every entry after the first would be read from
// the wrong place.
struct GroupIconEntry {
  BYTE Width, Height, Colours, Reserved;
  WORD Planes, BitCount;
  DWORD Bytes;
  WORD Id;
};
#pragma pack(pop)

}  // namespace

TEST(Resources, TheFinderCursorLoadsByItsNameWithItsHotSpotAndAlpha) {
  const HCURSOR cursor = LoadCursorW(GetModuleHandleW(nullptr), L"MainCursor");
  ASSERT_NE(cursor, nullptr);
  POINT hot = {};
  const BitmapBits bits = ColourOf(cursor, &hot);
  EXPECT_EQ(bits.BitsPerPixel, 32);
  const int size = bits.Width;
  // The hot spot is given for a 32 pixel cursor and scaled to the size the system loaded: 4,30 at
  // 32 becomes 6,45 at 48.
  EXPECT_EQ(hot.x, MulDiv(4, size, 32));
  EXPECT_EQ(hot.y, MulDiv(30, size, 32));
  ExpectRealAlpha(bits);

  // The form registers that cursor under crFinder.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    TForm1 form;
    ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), false));
    // LoadCursorW returns a shared handle for the same resource, so the two can be compared
    // directly. Registering the cursor must not select it: the current one is still the default.
    EXPECT_EQ(form.Cursors.Find(crFinder), cursor);
    EXPECT_EQ(form.Cursors.Current(), crDefault);
  }
  // The form lives in an inner scope so that it is gone before COM is closed.
  CoUninitialize();
}

TEST(Resources, ThePicturesAreIconsWithTransparentBackgrounds) {
  const struct {
    const wchar_t* Name;
    int Size;
  } pictures[] = {{L"PEN", 32}, {L"MONITOR", 64}, {L"MAINICON", 32}};
  for (const auto& p : pictures) {
    // Loaded without LR_SHARED, the icon is a private copy that has to be destroyed, which is left
    // to IconHandle.
    IconHandle icon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), p.Name, IMAGE_ICON, p.Size, p.Size, 0)));
    ASSERT_NE(icon.Get(), nullptr) << Utf8(p.Name);
    const BitmapBits bits = ColourOf(icon.Get());
    EXPECT_EQ(bits.Width, p.Size);
    EXPECT_EQ(bits.BitsPerPixel, 32);
    ExpectRealAlpha(bits);
  }
}

TEST(Resources, TheProgramCarriesItsManifestIconAndVersion) {
  // Opens the built program as data, to read its resources without running any of its code. The
  // other resource tests look into the test program itself.
  const HMODULE exe = LoadLibraryExW(ExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr) << GetLastError();

  const HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifest, nullptr);
  // A resource has no terminating zero, so the length must come from SizeofResource.
  const std::string xml(static_cast<const char*>(LockResource(LoadResource(exe, manifest))),
                        SizeofResource(exe, manifest));
  // The parts are searched as plain text, so the quotes, the spacing and the order of the
  // attributes within one part have to match as well.
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
                           "level=\"asInvoker\"", "uiAccess=\"false\"", "PerMonitorV2", "true/pm"})
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  // Supported: Windows 7, 8, 8.1 and 10/11, the releases the program starts on.
  std::vector<std::string> supported;
  // Collects every Id in the order of the manifest. The searched text is 16 characters long, and a
  // GUID with its braces 38.
  for (std::size_t at = xml.find("supportedOS Id=\""); at != std::string::npos;
       at = xml.find("supportedOS Id=\"", at + 1))
    supported.push_back(xml.substr(at + 16, 38));
  // Compares the whole list, so an extra entry or another order fails just as a missing one does.
  EXPECT_EQ(supported, (std::vector<std::string>{"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                                                 "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                                                 "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                                                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}));

  const HRSRC group = FindResourceW(exe, L"MAINICON", RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  // The group starts with three WORDs, the third being the number of entries; the entries follow
  // directly after them.
  const auto* dir = static_cast<const WORD*>(LockResource(LoadResource(exe, group)));
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(dir + 3);
  std::set<int> sizes;
  for (WORD i = 0; i < dir[2]; ++i) {
    // The width is a single byte and cannot hold 256, which the format writes as 0.
    sizes.insert(entries[i].Width == 0 ? 256 : entries[i].Width);
    EXPECT_EQ(entries[i].BitCount, 32);
  }
  // A set ignores order and repeats, so only which sizes exist is checked here.
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 256}));
  // Resource names are found without regard to case, so this is the same name as "MainCursor"
  // above.
  EXPECT_NE(FindResourceW(exe, L"MAINCURSOR", RT_GROUP_CURSOR), nullptr);
  EXPECT_NE(FindResourceW(exe, L"PEN", RT_GROUP_ICON), nullptr);
  EXPECT_NE(FindResourceW(exe, L"MONITOR", RT_GROUP_ICON), nullptr);

  const HRSRC version = FindResourceW(exe, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  ASSERT_NE(version, nullptr);
  const auto* block = static_cast<const unsigned char*>(LockResource(LoadResource(exe, version)));
  // Takes the whole version block, binary fields included, as UTF-16 text; that is enough to
  // search for names and values in it.
  const std::wstring text(reinterpret_cast<const wchar_t*>(block),
                          SizeofResource(exe, version) / sizeof(wchar_t));
  // The literal contains zeros, so its length is given: 11 for the name, 2 zeros and 10 for the
  // value make 23. The first zero ends the name and the second pads the value to a 4 byte
  // boundary.
  EXPECT_NE(text.find(std::wstring(L"ProductName\0\0accinspect", 23)), std::wstring::npos);
  EXPECT_NE(text.find(L"FileDescription"), std::wstring::npos);
  // Comes last because the pointers from LockResource lead into the loaded file and end with it.
  FreeLibrary(exe);
}
