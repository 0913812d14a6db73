// The program where Windows lacks the functions newer than 7 that it looks up at run time:
// the real window opens laid out at the system's dpi with each of them missing in turn and
// with all of them missing, and the chains that take their place ask what they should.
// ./test runs it at 96 dpi and, in a prefix of its own, at 144 (ACCINSPECT_DPI=144).
#include "formcontrols.h"
#include "formtest.h"
#include "importhook.h"
#include "platform.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An unset or empty variable means 96; anything else goes through atoi, so "144" gives 144.
UINT SystemDpiOfThisRun() {
  const char* v = std::getenv("ACCINSPECT_DPI");
  return v && *v ? static_cast<UINT>(std::atoi(v)) : 96;
}

// The restorer, the "All" case and the lookup test all run over this list, so a function left out
// of it would stay overridden after a test.
constexpr TLateFunction kAll[] = {TLateFunction::SetProcessDpiAwarenessContext,
                                  TLateFunction::SetProcessDpiAwareness,
                                  TLateFunction::GetDpiForWindow, TLateFunction::GetDpiForMonitor,
                                  TLateFunction::AdjustWindowRectExForDpi};

// Puts every lookup back to the system's when the test ends, however it ends.
struct TLookupsRestored {
  // A destructor also runs when a failed ASSERT leaves the test body early, so no override leaks
  // into the next test.
  ~TLookupsRestored() {
    for (TLateFunction f : kAll) RestoreLateFunction(f);
  }
};

// The step through void (*)() is the cast between function types that GCC's -Wcast-function-type
// lets pass.
template <class F>
FARPROC AsFarProc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

struct TMissingCase {
  const char* Name;
  std::vector<TLateFunction> Missing;
};

class Missing : public testing::TestWithParam<TMissingCase> {
protected:
  // The overrides must come before OpenForm, since the window takes its dpi and its size while it
  // opens. A null override makes the lookup answer as if Windows lacked the function.
  void SetUp() override {
    for (TLateFunction f : GetParam().Missing) OverrideLateFunction(f, nullptr);
    OpenForm(form, comInit_);
  }
  // The window goes first, then a short pump handles what it left in the queue, and COM closes
  // last. CoUninitialize balances only a CoInitialize that succeeded, which includes S_FALSE.
  void TearDown() override {
    if (form.Handle()) DestroyWindow(form.Handle());
    Pump(form, 10);
    if (SUCCEEDED(comInit_)) CoUninitialize();
  }
  // Declared first and so destroyed last: the overrides hold until the form object is gone.
  TLookupsRestored restored_;
  HRESULT comInit_ = E_FAIL;
  TForm1 form;
};

}  // namespace

TEST_P(Missing, TheWindowOpensLaidOutAtTheSystemDpi) {
  // Shows that the overrides took hold; otherwise the case would pass without testing any
  // fallback.
  for (TLateFunction f : GetParam().Missing) ASSERT_EQ(FindLateFunction(f), nullptr);
  const UINT dpi = SystemDpiOfThisRun();
  ASSERT_EQ(form.Dpi(), dpi);

  // The designed client size in the frame the system draws (its own answer, asked here
  // directly), unless the smallest outer size asks for more.
  const HWND wnd = form.Handle();
  RECT design = {0, 0, ScaleToDpi(594, dpi), ScaleToDpi(270, dpi)};
  // Called directly and not through the lookup, so the expected frame is right even in the cases
  // where the form itself can't find this function. FALSE: the window has no menu bar.
  AdjustWindowRectExForDpi(&design, GetWindowLongW(wnd, GWL_STYLE), FALSE,
                           GetWindowLongW(wnd, GWL_EXSTYLE), dpi);
  RECT outer;
  GetWindowRect(wnd, &outer);
  EXPECT_EQ(outer.right - outer.left,
            std::max<LONG>(design.right - design.left, MinOuterSize(dpi).cx));
  EXPECT_EQ(outer.bottom - outer.top,
            std::max<LONG>(design.bottom - design.top, MinOuterSize(dpi).cy));
  // The structure starts zeroed, so the limits compared below are what the window wrote in answer
  // to the message.
  MINMAXINFO limits = {};
  SendMessageW(wnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, MinOuterSize(dpi).cx);
  EXPECT_EQ(limits.ptMinTrackSize.y, MinOuterSize(dpi).cy);

  RECT client;
  GetClientRect(wnd, &client);
  // The plan is made from the client area the window really got, so it also holds where the
  // smallest outer size made the window larger than designed.
  const TFormLayout layout = LayoutForm({client.right, client.bottom}, dpi);
  for (const TControlDef& def : kFormControls) {
    const TControlPlace& place = def.Place;
    const HWND control = GetDlgItem(wnd, place.Id);
    const RECT actual = RectInParent(control);
    const RECT& planned = *layout.Find(place.Id);
    EXPECT_EQ(actual.left, planned.left) << place.Id;
    EXPECT_EQ(actual.top, planned.top) << place.Id;
    // For an AutoSize control only the top left corner is compared with the plan, not its extent.
    if (!place.AutoSize) {
      EXPECT_EQ(actual.right, planned.right) << place.Id;
      EXPECT_EQ(actual.bottom, planned.bottom) << place.Id;
    }
    // If a control has no font set, WM_GETFONT gives null, lf stays zeroed and the height check
    // fails. A negative lfHeight asks for a character height, not a cell height.
    LOGFONTW lf = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    if (place.Id != idImBack && place.Id != idImWnd) {
      EXPECT_EQ(lf.lfHeight, -ScaleToDpi(11, dpi)) << place.Id;
    }
  }
  EXPECT_EQ(TreeView_GetIndent(form.Tree), static_cast<UINT>(ScaleToDpi(19, dpi)));
}

// "None" is the baseline with every lookup left alone; then each function is missing by itself,
// and at last all of kAll. The names become part of the test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Functions, Missing,
    testing::Values(
        TMissingCase{"None", {}},
        TMissingCase{"SetProcessDpiAwarenessContext",
                     {TLateFunction::SetProcessDpiAwarenessContext}},
        TMissingCase{"SetProcessDpiAwareness", {TLateFunction::SetProcessDpiAwareness}},
        TMissingCase{"GetDpiForWindow", {TLateFunction::GetDpiForWindow}},
        TMissingCase{"GetDpiForMonitor", {TLateFunction::GetDpiForMonitor}},
        TMissingCase{"AdjustWindowRectExForDpi", {TLateFunction::AdjustWindowRectExForDpi}},
        TMissingCase{"All", std::vector<TLateFunction>(std::begin(kAll), std::end(kAll))}),
    [](const testing::TestParamInfo<TMissingCase>& info) { return std::string(info.param.Name); });

// Overrides nothing itself, so it relies on earlier tests having put their overrides back.
TEST(LateFunctions, TheSystemHasThemUnderWine) {
  // Wine 8 has all five, so the run-time lookup itself is shown to find them.
  for (TLateFunction f : kAll) EXPECT_NE(FindLateFunction(f), nullptr) << LateFunctionInfo(f).Name;
}

// ---- the awareness chain, against stand-ins ----

namespace {

std::vector<std::string> g_calls;
BOOL g_contextAnswer = FALSE;
DWORD g_contextError = 0;
HRESULT g_shcoreAnswer = S_OK;

BOOL WINAPI FakeSetContext(DPI_AWARENESS_CONTEXT context) {
  g_calls.push_back(context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 ? "context v2"
                                                                          : "context ?");
  // Set after the push_back, whose allocation might change the last error. The code under test
  // needs this value to tell a setting already made (ERROR_ACCESS_DENIED) from an unknown context
  // (ERROR_INVALID_PARAMETER).
  SetLastError(g_contextError);
  return g_contextAnswer;
}
HRESULT WINAPI FakeSetAwareness(int value) {
  g_calls.push_back("shcore " + std::to_string(value));
  return g_shcoreAnswer;
}
BOOL WINAPI FakeSetProcessDPIAware() {
  g_calls.push_back("system");
  return TRUE;
}

struct TAwarenessCase {
  const char* Name;
  bool HasContext;
  BOOL ContextAnswer;
  DWORD ContextError;
  bool HasShcore;
  HRESULT ShcoreAnswer;
  // Calls holds the exact sequence expected, so a step asked needlessly fails the case just as a
  // skipped one does.
  TDpiAwareness Expected;
  std::vector<std::string> Calls;
};

class Awareness : public testing::TestWithParam<TAwarenessCase> {};

}  // namespace

TEST_P(Awareness, NewestFirstAndASettingMadeBeforeStays) {
  const TAwarenessCase& c = GetParam();
  TLookupsRestored restored;
  OverrideLateFunction(TLateFunction::SetProcessDpiAwarenessContext,
                       c.HasContext ? AsFarProc(&FakeSetContext) : nullptr);
  OverrideLateFunction(TLateFunction::SetProcessDpiAwareness,
                       c.HasShcore ? AsFarProc(&FakeSetAwareness) : nullptr);
  // SetProcessDPIAware is not among the late functions but a normal import, so it is replaced in
  // the import table. The hook puts the slot back when the test ends.
  TImportHook system("user32.dll", "SetProcessDPIAware",
                     reinterpret_cast<void*>(&FakeSetProcessDPIAware));
  // Without the hook the last step would reach the real function, changing the test process and
  // leaving no "system" in g_calls.
  ASSERT_TRUE(system.Installed());
  g_calls.clear();
  g_contextAnswer = c.ContextAnswer;
  g_contextError = c.ContextError;
  g_shcoreAnswer = c.ShcoreAnswer;

  EXPECT_EQ(DeclareDpiAwareness(), c.Expected);
  EXPECT_EQ(g_calls, c.Calls);
}

// A refusal moves the chain on, but access denied ends it. In "ShcoreRefuses" v2 fails with
// ERROR_INVALID_PARAMETER and shcore with E_INVALIDARG, so the system call is made; in
// "Windows81SetByTheManifest" E_ACCESSDENIED stops at shcore with AlreadySet.
INSTANTIATE_TEST_SUITE_P(
    Chains, Awareness,
    testing::Values(
        TAwarenessCase{
            "PerMonitorV2", true, TRUE, 0, true, S_OK, TDpiAwareness::PerMonitorV2, {"context v2"}},
        // Windows 10 before 1703 and Wine 8 refuse v2 as an invalid parameter.
        TAwarenessCase{"V2Unknown",
                       true,
                       FALSE,
                       ERROR_INVALID_PARAMETER,
                       true,
                       S_OK,
                       TDpiAwareness::PerMonitor,
                       {"context v2", "shcore 2"}},
        TAwarenessCase{"SetByTheManifest",
                       true,
                       FALSE,
                       ERROR_ACCESS_DENIED,
                       true,
                       S_OK,
                       TDpiAwareness::AlreadySet,
                       {"context v2"}},
        TAwarenessCase{
            "Windows81", false, FALSE, 0, true, S_OK, TDpiAwareness::PerMonitor, {"shcore 2"}},
        TAwarenessCase{"Windows81SetByTheManifest",
                       false,
                       FALSE,
                       0,
                       true,
                       E_ACCESSDENIED,
                       TDpiAwareness::AlreadySet,
                       {"shcore 2"}},
        TAwarenessCase{"ShcoreRefuses",
                       true,
                       FALSE,
                       ERROR_INVALID_PARAMETER,
                       true,
                       E_INVALIDARG,
                       TDpiAwareness::System,
                       {"context v2", "shcore 2", "system"}},
        TAwarenessCase{
            "Windows7", false, FALSE, 0, false, S_OK, TDpiAwareness::System, {"system"}}),
    [](const testing::TestParamInfo<TAwarenessCase>& info) {
      return std::string(info.param.Name);
    });

// ---- the window's dpi, against stand-ins ----

namespace {

UINT g_windowDpi = 0;
HRESULT g_monitorAnswer = S_OK;
UINT g_monitorDpi = 0;
HMONITOR g_askedMonitor = nullptr;
int g_askedType = -1;

UINT WINAPI FakeDpiForWindow(HWND) {
  g_calls.push_back("window");
  return g_windowDpi;
}
// Fills both values even when it answers with a failure, so the caller has to go by the HRESULT.
HRESULT WINAPI FakeDpiForMonitor(HMONITOR monitor, int type, UINT* x, UINT* y) {
  g_calls.push_back("monitor");
  g_askedMonitor = monitor;
  g_askedType = type;
  *x = *y = g_monitorDpi;
  return g_monitorAnswer;
}

struct TWindowDpiCase {
  const char* Name;
  bool HasWindow;
  UINT WindowAnswer;
  bool HasMonitor;
  HRESULT MonitorAnswer;
  UINT MonitorDpi;
  UINT Expected;  // 0: the screen's
  std::vector<std::string> Calls;
};

class WindowDpiChain : public testing::TestWithParam<TWindowDpiCase> {};

}  // namespace

TEST_P(WindowDpiChain, TheWindowsOwnThenItsMonitorsThenTheScreens) {
  const TWindowDpiCase& c = GetParam();
  TLookupsRestored restored;
  OverrideLateFunction(TLateFunction::GetDpiForWindow,
                       c.HasWindow ? AsFarProc(&FakeDpiForWindow) : nullptr);
  OverrideLateFunction(TLateFunction::GetDpiForMonitor,
                       c.HasMonitor ? AsFarProc(&FakeDpiForMonitor) : nullptr);
  g_calls.clear();
  g_windowDpi = c.WindowAnswer;
  g_monitorAnswer = c.MonitorAnswer;
  g_monitorDpi = c.MonitorDpi;
  // Cleared so that the check below sees only a monitor asked for in this case.
  g_askedMonitor = nullptr;
  // A real window, since the chain has to find its monitor; without WS_VISIBLE it never shows.
  const HWND wnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 10, 10, 50, 50, nullptr, nullptr,
                                   nullptr, nullptr);
  ASSERT_NE(wnd, nullptr);

  WindowDC screen(nullptr, WindowDC::Client);
  const UINT expected =
      c.Expected ? c.Expected : static_cast<UINT>(GetDeviceCaps(screen.Get(), LOGPIXELSY));
  EXPECT_EQ(WindowDpi(wnd), expected);
  EXPECT_EQ(ScreenDpi(), SystemDpiOfThisRun());
  EXPECT_EQ(g_calls, c.Calls);
  if (c.HasMonitor && g_askedMonitor) {
    EXPECT_EQ(g_askedMonitor, MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST));
    EXPECT_EQ(g_askedType, 0);  // MDT_EFFECTIVE_DPI
  }
  DestroyWindow(wnd);
}

// A window dpi of 0 counts as no answer: in "WindowFailsMonitorAnswers" the window gives 0, the
// monitor is asked and its 120 is used. In "MonitorFails" E_INVALIDARG leaves the screen's
// LOGPIXELSY, written as Expected 0.
INSTANTIATE_TEST_SUITE_P(
    Chains, WindowDpiChain,
    testing::Values(
        TWindowDpiCase{"WindowsOwn", true, 168, true, S_OK, 120, 168, {"window"}},
        TWindowDpiCase{
            "WindowFailsMonitorAnswers", true, 0, true, S_OK, 120, 120, {"window", "monitor"}},
        TWindowDpiCase{"Windows81", false, 0, true, S_OK, 120, 120, {"monitor"}},
        TWindowDpiCase{"MonitorFails", false, 0, true, E_INVALIDARG, 0, 0, {"monitor"}},
        TWindowDpiCase{"Windows7", false, 0, false, S_OK, 0, 0, {}}),
    [](const testing::TestParamInfo<TWindowDpiCase>& info) {
      return std::string(info.param.Name);
    });
