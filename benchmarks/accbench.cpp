// accbench: what accinspect adds on top of the calls the design makes it do, measured
// against those calls made bare, and how its cost grows with the tree.
//
//   accbench.exe                  every figure, then the "ratios:" line
//   accbench.exe --only 24        figures 2 and 4 only (7: accdump --watch, 8: its dump, 9: its
//                                 dump of a flat list against the window's walk, 0: figure 10,
//                                 its dump inside the target)
//   accbench.exe --serve FILE     (internal) a readout target in a process of its own
//   accbench.exe --memory ours|bare REBUILDS FILE   (internal) one memory measurement
//
// Every figure is the median of several runs; each ratio's two sides run alternately in the
// same process, and the ratio is the median of the ratios of neighbouring runs. The programs it
// starts (accinspect, minwin) are found relative to its own folder in the build tree, accfixture
// where it was built.
#include "Unit1.h"
#include "accserve.h"
#include "agentinject.h"
#include "benchacc.h"
#include "cmdline.h"
#include "fixtureevents.h"
#include "fixtureprocess.h"
#include "floorwalk.h"
#include "memtree.h"
#include "messageloop.h"
#include "session.h"
#include "utf.h"
#include "windowclass.h"

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double Now() {
  static const double period = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1.0 / static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * period;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The median of the ratios of runs made side by side: steadier than the ratio of medians
// when the machine's load drifts during a figure.
double PairedRatio(const std::vector<double>& ours, const std::vector<double>& bare) {
  std::vector<double> r;
  for (std::size_t i = 0; i < ours.size() && i < bare.size(); ++i)
    if (bare[i] > 0) r.push_back(ours[i] / bare[i]);
  return Median(r);
}

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}

// ---- a figure that is stuck ----
// Wine's apartment can deadlock inside a remote release, and no call blocked across processes
// can be abandoned: a figure stuck past these limits is given up with a line that says so,
// the ratios so far are printed, and the process ends (with the programs it started).
// ACCBENCH_CALL_LIMIT and ACCBENCH_FIGURE_LIMIT (seconds) change them.
constexpr double kStuckCallSeconds = 120;     // one marked call into a target
constexpr double kStuckFigureSeconds = 1800;  // a whole figure, bare calls included

struct TFigureWatch {
  SRWLOCK Lock = SRWLOCK_INIT;
  std::vector<HANDLE> Children;  // not owned: the TChild that started each one holds it
  std::atomic<wchar_t> Figure{0};
  std::atomic<ULONGLONG> FigureSince{0};
  std::string Ratios;  // the ratios line as the figures so far make it
};
TFigureWatch figureWatch;

void ChildStarted(HANDLE process) {
  AcquireSRWLockExclusive(&figureWatch.Lock);
  figureWatch.Children.push_back(process);
  ReleaseSRWLockExclusive(&figureWatch.Lock);
}

void ChildEnded(HANDLE process) {
  AcquireSRWLockExclusive(&figureWatch.Lock);
  std::vector<HANDLE>& c = figureWatch.Children;
  c.erase(std::remove(c.begin(), c.end(), process), c.end());
  ReleaseSRWLockExclusive(&figureWatch.Lock);
}

double LimitSeconds(const char* variable, double fallback) {
  const char* v = std::getenv(variable);
  const double seconds = v && *v ? std::atof(v) : 0;
  return seconds > 0 ? seconds : fallback;
}

// Watches the figures from a thread of its own for the life of the owner.
class TStuckGuard {
public:
  TStuckGuard()
      : callMs_(
            static_cast<ULONGLONG>(LimitSeconds("ACCBENCH_CALL_LIMIT", kStuckCallSeconds) * 1000)),
        figureMs_(static_cast<ULONGLONG>(
            LimitSeconds("ACCBENCH_FIGURE_LIMIT", kStuckFigureSeconds) * 1000)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (stop_) thread_ = std::thread([this] { Run(); });
  }
  ~TStuckGuard() {
    if (!thread_.joinable()) return;
    SetEvent(stop_.Get());
    thread_.join();
  }
  TStuckGuard(const TStuckGuard&) = delete;
  TStuckGuard& operator=(const TStuckGuard&) = delete;

private:
  void Run() {
    while (WaitForSingleObject(stop_.Get(), 500) == WAIT_TIMEOUT) {
      const wchar_t figure = figureWatch.Figure.load();
      if (!figure) continue;
      const TCallSnapshot call = TCallBoard::Instance().Current();
      const ULONGLONG ran = GetTickCount64() - figureWatch.FigureSince.load();
      if (call.Outlasted(callMs_))
        GiveUp(figure, "the call " + Utf8(call.Call) + " has waited " +
                           std::to_string((GetTickCount64() - call.Since) / 1000) +
                           " s for its answer");
      else if (ran >= figureMs_)
        GiveUp(figure, "it has run " + std::to_string(ran / 1000) + " s");
    }
  }
  [[noreturn]] void GiveUp(wchar_t figure, const std::string& why) {
    AcquireSRWLockExclusive(&figureWatch.Lock);
    std::printf("%c. stuck, given up: %s (a target that stopped answering)\n",
                static_cast<char>(figure), why.c_str());
    std::printf("%s\n", figureWatch.Ratios.c_str());
    std::fflush(stdout);
    for (HANDLE child : figureWatch.Children) TerminateProcess(child, 1);
    TerminateProcess(GetCurrentProcess(), 4);
    ExitProcess(4);
  }

  ULONGLONG callMs_, figureMs_;
  KernelHandle stop_;
  std::thread thread_;
};

// A program started for a figure, ended by force when the owner goes.
class TChild {
public:
  TChild() = default;
  ~TChild() { End(); }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Start(std::wstring command) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
      return false;
    process_.reset(pi.hProcess);
    thread_.reset(pi.hThread);
    id_ = pi.dwProcessId;
    ChildStarted(pi.hProcess);
    return true;
  }
  HANDLE Process() const { return process_.Get(); }
  DWORD Id() const { return id_; }
  bool Running() const {
    return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
  }
  // The exit code, or -1 if it did not end in time.
  long Wait(DWORD ms) {
    if (!process_ || WaitForSingleObject(process_.Get(), ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.Get(), &code);
    return static_cast<long>(code);
  }
  void End() {
    if (!process_) return;
    ChildEnded(process_.Get());
    if (Running()) TerminateProcess(process_.Get(), 1);
    WaitForSingleObject(process_.Get(), 10000);
    process_.reset();
    thread_.reset();
    id_ = 0;
  }

private:
  KernelHandle process_, thread_;
  DWORD id_ = 0;
};

// Starts a server that writes its window handle (hex) into a ready file; null on failure.
HWND StartServer(TChild& child, const std::wstring& command, const std::wstring& ready) {
  DeleteFileW(ready.c_str());
  if (!child.Start(command)) return nullptr;
  for (int i = 0; i < 1200; ++i) {
    if (!child.Running()) return nullptr;
    unsigned long long h = 0;
    if (std::sscanf(ReadAll(ready).c_str(), "%llx", &h) == 1) {
      DeleteFileW(ready.c_str());
      return reinterpret_cast<HWND>(h);
    }
    Sleep(25);
  }
  return nullptr;
}

// accfixture, with these options, at a place of its own; its window, or null.
HWND StartFixture(TChild& fixture, const std::wstring& options = L"") {
  const std::wstring ready = TempFile(L"accbench-fixture-");
  return StartServer(fixture,
                     L"\"" + FixtureFolder() + L"accfixture.exe\" --pos 600,500 " +
                         options + L" --ready \"" + ready + L"\"",
                     ready);
}

bool WriteReady(const std::wstring& path, HWND wnd) {
  const std::wstring part = path + L".part";
  {
    std::ofstream out(part.c_str(), std::ios::binary);
    char text[32];
    std::snprintf(text, sizeof text, "%llx\n",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
    out << text;
    if (!out) return false;
  }
  return MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The real control under the walk, with repaint's resumption timed on its own.
class TTimedTree : public TTreeViewControl {
public:
  using TTreeViewControl::TTreeViewControl;
  void EndUpdate() override {
    const double t = Now();
    TTreeViewControl::EndUpdate();
    EndUpdateSeconds = Now() - t;
  }
  double EndUpdateSeconds = 0;
};

// Every bit of the readout's table, so the state text makes its 54 platform calls.
LONG AllStateBits() {
  LONG bits = 0;
  for (DWORD bit : StateFlags) bits |= static_cast<LONG>(bit);
  return bits;
}

// ---- figure 1: the walk across processes ----

double CrossWalk(TForm1& form) {
  TChild fixture;
  const HWND wnd = StartFixture(fixture, L"--size 1000");
  if (!wnd) {
    Line("cross-process walk: accfixture.exe did not start");
    return 0;
  }
  TTimedTree view(form.Tree);
  TDesktopWalkHost host;
  TFloorWalk floor(nullptr);
  // The first walk makes the proxies' classes known on both sides; not counted.
  BuildAccTree(wnd, &view, host);
  floor.Run(wnd);
  const std::size_t nodes = view.Count();
  std::vector<double> ours, bare;
  constexpr int kRuns = 7;
  for (int r = 0; r < kRuns; ++r) {
    for (int side = 0; side < 2; ++side) {
      if ((side + r) % 2 == 0) {
        const double t = Now();
        BuildAccTree(wnd, &view, host);
        ours.push_back(Now() - t);
      } else {
        const double t = Now();
        floor.Run(wnd);
        bare.push_back(Now() - t);
      }
    }
  }
  view.Clear();
  const double o = Median(ours), b = Median(bare), ratio = PairedRatio(ours, bare);
  Line(
      "1. cross-process walk, %u nodes (accfixture --size 1000), median of %d: BuildAccTree into "
      "SysTreeView32 %.1f ms, bare calls %.1f ms (%.1f us a node), ratio %.3f (target <= 1.05)",
      static_cast<unsigned>(nodes), kRuns, o * 1e3, b * 1e3, b * 1e6 / double(nodes ? nodes : 1),
      ratio);
  if (static_cast<long>(nodes) != floor.Nodes())
    Line("   warning: the floor made %ld nodes", floor.Nodes());
  return ratio;
}

// ---- figure 2: 100,000 nodes in process into the real control ----

double InProcessWalk(TForm1& form) {
  TBenchShape shape;
  ComPtr<TBenchAcc> root = MakeBenchTree(100000, shape);
  TServerWindow server(root.Get(), {0, 0, 800, 600}, false);
  TTimedTree view(form.Tree);
  TDesktopWalkHost host;
  TFloorWalk floor(form.Tree);
  floor.Records().reserve(static_cast<std::size_t>(shape.Nodes));

  std::vector<double> ours, bare, endUpdate, redraw, clearOurs, clearBare;
  constexpr int kRuns = 5;
  for (int r = 0; r < kRuns; ++r) {
    for (int side = 0; side < 2; ++side) {
      if ((side + r) % 2 == 0) {
        double t = Now();
        BuildAccTree(server.Hwnd(), &view, host);
        ours.push_back(Now() - t);
        endUpdate.push_back(view.EndUpdateSeconds);
        PumpPending();
        t = Now();
        ClearAccTree(view);  // what the next rebuild does first
        clearOurs.push_back(Now() - t);
      } else {
        double t = Now();
        floor.Run(server.Hwnd());
        bare.push_back(Now() - t);
        PumpPending();
        t = Now();
        floor.ClearControl();
        clearBare.push_back(Now() - t);
        floor.FreeRecords();
      }
    }
  }
  const double o = Median(ours), b = Median(bare), ratio = PairedRatio(ours, bare);
  Line(
      "2. in-process walk, %d nodes (%d objects, depth %d), median of %d: BuildAccTree into "
      "SysTreeView32 %.0f ms, bare calls + bare inserts %.0f ms (%.1f us a node), ratio %.3f "
      "(target <= 1.15)",
      shape.Nodes, shape.Objects, shape.Depth, kRuns, o * 1e3, b * 1e3, b * 1e6 / shape.Nodes,
      ratio);
  Line(
      "   repaint resumed (EndUpdate) %.2f ms; next rebuild's clearing (FreeNodeRects + Clear) "
      "%.0f ms against TVM_DELETEITEM TVI_ROOT alone %.0f ms, ratio %.3f",
      Median(endUpdate) * 1e3, Median(clearOurs) * 1e3, Median(clearBare) * 1e3,
      PairedRatio(clearOurs, clearBare));
  return ratio;
}

// ---- figure 3: growth into memory ----

// One walk into memory, timed; the tree of the last walk is cleared first, untimed.
double TimeMemWalk(HWND server, TMemTree& tree) {
  TDesktopWalkHost host;
  tree.Clear();
  const double t = Now();
  BuildAccTree(server, &tree, host);
  return Now() - t;
}

double Growth() {
  constexpr int kRuns = 9;
  TBenchShape small, big, flat;
  ComPtr<TBenchAcc> smallTree = MakeBenchTree(10000, small);
  ComPtr<TBenchAcc> bigTree = MakeBenchTree(100000, big);
  ComPtr<TBenchAcc> flatTree = MakeFlatTree(20000, flat);
  TServerWindow smallServer(smallTree.Get(), {0, 0, 800, 600}, false);
  TServerWindow bigServer(bigTree.Get(), {0, 0, 800, 600}, false);
  TServerWindow flatServer(flatTree.Get(), {0, 0, 800, 600}, false);
  TMemTree tree;
  // Warm-up, then the sizes in turn, so a change of the machine's load touches all alike.
  TimeMemWalk(smallServer.Hwnd(), tree);
  TimeMemWalk(bigServer.Hwnd(), tree);
  std::vector<double> s, b, f;
  for (int r = 0; r < kRuns; ++r) {
    s.push_back(TimeMemWalk(smallServer.Hwnd(), tree));
    b.push_back(TimeMemWalk(bigServer.Hwnd(), tree));
    f.push_back(TimeMemWalk(flatServer.Hwnd(), tree));
  }
  const double sm = Median(s), bm = Median(b), fm = Median(f), ratio = PairedRatio(b, s);
  Line(
      "3. growth, walk into TMemTree, median of %d: %d nodes (%d objects) %.1f ms (%.2f us a "
      "node), %d nodes (%d objects) %.1f ms (%.2f us a node), ratio %.2f (target <= 11); one "
      "parent with 20,000 simple elements %.1f ms (%.2f us a node)",
      kRuns, small.Nodes, small.Objects, sm * 1e3, sm * 1e6 / small.Nodes, big.Nodes, big.Objects,
      bm * 1e3, bm * 1e6 / big.Nodes, ratio, fm * 1e3, fm * 1e6 / flat.Nodes);
  return ratio;
}

// ---- figure 4: the readout of one mouse move ----

// What the move handler must do, made bare into the same controls.
void BareMove(TForm1& form) {
  SetWindowTextW(form.EdStat, L"");
  POINT pt;
  GetCursorPos(&pt);
  const HWND wnd = WindowFromPoint(pt);
  wchar_t cls[256] = L"";
  if (GetClassNameW(wnd, cls, 256) <= 0) cls[0] = L'\0';
  SetWindowTextW(form.EdCName, cls);
  wchar_t status[300];
  std::swprintf(status, 300, L"%ls%ls|", kFoundClassText, cls);
  SetWindowTextW(form.LStat, status);
  // The label is sized to its text, and its colour changes: measured, resized, repainted.
  if (const HDC dc = GetDC(form.LStat)) {
    const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(form.LStat, WM_GETFONT, 0, 0));
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32W(dc, status, static_cast<int>(std::wcslen(status)), &size);
    SelectObject(dc, old);
    ReleaseDC(form.LStat, dc);
    SetWindowPos(form.LStat, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(form.LStat, nullptr, TRUE);

  GetCursorPos(&pt);
  ComPtr<IAccessible> acc;
  Variant child;
  if (AccessibleObjectFromPoint(pt, acc.GetAddressOf(), child.Out()) != S_OK || !acc) return;
  Bstr name;
  SetWindowTextW(form.EdText, acc->get_accName(child.Get(), name.Out()) == S_OK
                                  ? (name.Get() ? name.Get() : L"")
                                  : kReadoutErrorText);
  Variant state;
  wchar_t text[4096] = L"";
  if (acc->get_accState(child.Get(), state.Out()) == S_OK && state.Type() == VT_I4) {
    std::size_t used = 0;
    for (DWORD bit : StateFlags) {
      if ((static_cast<DWORD>(state.Get().lVal) & bit) == 0) continue;
      const UINT n = GetStateTextW(bit, nullptr, 0);
      if (used && used + 2 < 4000) {
        text[used++] = L',';
        text[used++] = L' ';
      }
      if (used + n + 1 >= 4096) break;
      GetStateTextW(bit, text + used, n + 1);
      used += n;
    }
    text[used] = L'\0';
  }
  SetWindowTextW(form.EdStat, text);
  Variant role;
  text[0] = L'\0';
  if (acc->get_accRole(child.Get(), role.Out()) == S_OK && role.Type() == VT_I4) {
    const UINT n = GetRoleTextW(static_cast<DWORD>(role.Get().lVal), nullptr, 0);
    if (n < 4000) GetRoleTextW(static_cast<DWORD>(role.Get().lVal), text, n + 1);
  }
  SetWindowTextW(form.EdRole, text);
  Bstr action;
  SetWindowTextW(form.EdDefAction, acc->get_accDefaultAction(child.Get(), action.Out()) == S_OK
                                       ? (action.Get() ? action.Get() : L"")
                                       : kReadoutErrorText);
}

double Readout(TForm1& form, POINT at, const char* where) {
  SetCursorPos(at.x, at.y);
  PumpPending();
  form.ImWndMouseDown(MK_LBUTTON);
  constexpr int kRuns = 9, kMoves = 100;
  std::vector<double> ours, bare;
  for (int i = 0; i < 10; ++i) {  // warm-up
    form.ImWndMouseMove(MK_LBUTTON);
    BareMove(form);
  }
  // Both sides must show the same state text, all 27 bits of it.
  wchar_t ourStat[4096] = L"", bareStat[4096] = L"";
  form.ImWndMouseMove(MK_LBUTTON);
  GetWindowTextW(form.EdStat, ourStat, 4096);
  BareMove(form);
  GetWindowTextW(form.EdStat, bareStat, 4096);
  // The handler asks the target's thread whether it answers before anything else; the
  // floor does not, so the ratio holds the check's cost, shown on its own as well.
  const HWND target = WindowFromPoint(at);
  std::vector<double> check;
  for (int r = 0; r < kRuns; ++r) {
    PumpPending();
    const double c = Now();
    for (int m = 0; m < kMoves; ++m) WindowAnswers(target, kMoveAnswerMs);
    check.push_back((Now() - c) / kMoves);
    for (int side = 0; side < 2; ++side) {
      const bool handler = (side + r) % 2 == 0;
      // Not over a proxy the handler still holds: reusing it would spare the floor the
      // unmarshalling the handler pays. A move without the button lets go of it.
      if (!handler) form.ImWndMouseMove(0);
      PumpPending();
      const double t = Now();
      if (handler) {
        for (int m = 0; m < kMoves; ++m) form.ImWndMouseMove(MK_LBUTTON);
        ours.push_back((Now() - t) / kMoves);
      } else {
        for (int m = 0; m < kMoves; ++m) BareMove(form);
        bare.push_back((Now() - t) / kMoves);
      }
    }
  }
  form.ImWndMouseMove(0);
  form.ImWndMouseUp(0);
  const double o = Median(ours), b = Median(bare), ratio = PairedRatio(ours, bare);
  Line(
      "4. readout per mouse move, %s, median of %d x %d moves: ImWndMouseMove %.1f us, bare calls "
      "%.1f us, ratio %.3f (target <= 1.1); state text %u characters%s; the handler's check "
      "that the target answers (WM_NULL to its thread) %.1f us of it",
      where, kRuns, kMoves, o * 1e6, b * 1e6, ratio, static_cast<unsigned>(std::wcslen(ourStat)),
      std::wcscmp(ourStat, bareStat) == 0 ? ", the same on both sides" : ", the floor's differs!",
      Median(check) * 1e6);
  return ratio;
}

int Serve(const std::wstring& ready) {
  ComInit com;
  TServeNode root = TServeNode::Object(L"Сервер", ROLE_SYSTEM_CLIENT, {0, 0, 300, 200});
  TServeNode& panel = root.Add(TServeNode::Object(L"Панель", ROLE_SYSTEM_PANE, {10, 10, 290, 190}));
  panel.Add(TServeNode::Element(L"Кнопка «Оплатить»", ROLE_SYSTEM_PUSHBUTTON, {50, 50, 250, 150})
                .WithState(AllStateBits())
                .WithAction(L"Нажать"));
  std::shared_ptr<TServeTree> tree = TServeTree::Make(root);

  struct Proc {
    static LRESULT CALLBACK Handle(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
      auto* t = reinterpret_cast<TServeTree*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
      if (msg == WM_GETOBJECT && t) {
        const LRESULT r = t->GetObjectResult(wp, lp);
        if (r) return r;
      }
      if (msg == WM_DESTROY) {
        if (t) t->Shutdown();
        PostQuitMessage(0);
        return 0;
      }
      return DefWindowProcW(wnd, msg, wp, lp);
    }
  };
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  constexpr wchar_t kClass[] = L"DirectUIHWND";
  if (!RegisterWindowClass(instance,
                           {.Name = kClass,
                            .Proc = Proc::Handle,
                            .Background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))}))
    return 3;
  const HWND wnd = CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"bench server", WS_POPUP, 400, 40,
                                   300, 200, nullptr, nullptr, instance, nullptr);
  if (!wnd) return 3;
  SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tree.get()));
  tree->Attach(wnd);
  ShowWindow(wnd, SW_SHOWNOACTIVATE);
  UpdateWindow(wnd);
  if (!WriteReady(ready, wnd)) return 3;
  RunMessageLoop();
  return 0;
}

double Readouts(TForm1& form) {
  ComPtr<TBenchAcc> root = TBenchAcc::Make(L"Кнопка «Оплатить»");
  root->Role = ROLE_SYSTEM_PUSHBUTTON;
  root->State = AllStateBits();
  TServerWindow local(root.Get(), {40, 40, 340, 240}, true);
  const double in = Readout(form, {190, 140}, "in process");

  TChild server;
  const std::wstring ready = TempFile(L"accbench-serve-");
  const HWND wnd =
      StartServer(server, L"\"" + Folder() + L"accbench.exe\" --serve \"" + ready + L"\"", ready);
  double cross = 0;
  if (wnd)
    cross = Readout(form, {550, 140}, "cross-process");
  else
    Line("4. readout cross-process: the server did not start");
  return std::max(in, cross);
}

// ---- figure 5: memory ----

struct TMemoryFigures {
  double Base = 0, First = 0, Last = 0;  // working set, bytes
  int Nodes = 0;
};

TMemoryFigures Counters() {
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof pmc;
  // Working set: Wine 8 reports no private bytes (PrivateUsage stays 0).
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  TMemoryFigures m;
  m.Base = static_cast<double>(pmc.WorkingSetSize);
  return m;
}

int MemoryChild(bool ours, int rebuilds, const std::wstring& out) {
  ComInit com;
  TForm1 form;
  if (!form.Create(GetModuleHandleW(nullptr), false)) return 3;
  TBenchShape shape;
  ComPtr<TBenchAcc> root = MakeBenchTree(100000, shape);
  TServerWindow server(root.Get(), {0, 0, 800, 600}, false);
  TTreeViewControl view(form.Tree);
  TDesktopWalkHost host;
  TFloorWalk floor(form.Tree);
  // Touched now, so the floor's list of records weighs nothing in its figure.
  floor.Records().assign(static_cast<std::size_t>(shape.Nodes) + 16, nullptr);
  PumpPending();
  const TMemoryFigures before = Counters();
  TMemoryFigures first, last;
  if (ours) {
    BuildAccTree(server.Hwnd(), &view, host);
    PumpPending();
    first = last = Counters();
    for (int i = 1; i < rebuilds; ++i) {
      BuildAccTree(server.Hwnd(), &view, host);
      PumpPending();
      last = Counters();
    }
  } else {
    floor.Run(server.Hwnd());
    PumpPending();
    first = last = Counters();
  }
  std::ofstream f(out.c_str(), std::ios::binary);
  f << shape.Nodes << ' ' << before.Base << ' ' << first.Base << ' ' << last.Base << '\n';
  if (ours) view.Clear();
  floor.ClearControl();
  floor.FreeRecords();
  return f ? 0 : 3;
}

bool RunMemoryChild(bool ours, int rebuilds, TMemoryFigures& m) {
  const std::wstring out = TempFile(ours ? L"accbench-mem-ours-" : L"accbench-mem-bare-");
  DeleteFileW(out.c_str());
  TChild child;
  if (!child.Start(L"\"" + Folder() + L"accbench.exe\" --memory " + (ours ? L"ours " : L"bare ") +
                   std::to_wstring(rebuilds) + L" \"" + out + L"\""))
    return false;
  if (child.Wait(600000) != 0) return false;
  std::istringstream in(ReadAll(out));
  DeleteFileW(out.c_str());
  in >> m.Nodes >> m.Base >> m.First >> m.Last;
  return static_cast<bool>(in);
}

double Memory() {
  constexpr int kRuns = 3, kRebuilds = 20;
  std::vector<double> ours, bare, drift;
  int nodes = 0;
  for (int r = 0; r < kRuns; ++r) {
    TMemoryFigures o, b;
    if (!RunMemoryChild(true, r == 0 ? kRebuilds : 1, o) || !RunMemoryChild(false, 1, b)) {
      Line("5. memory: a measuring process failed");
      return 0;
    }
    nodes = o.Nodes;
    ours.push_back((o.First - o.Base) / o.Nodes);
    bare.push_back((b.First - b.Base) / b.Nodes);
    if (r == 0) drift.push_back((o.Last - o.Base) / (o.First - o.Base));
  }
  const double o = Median(ours), b = Median(bare), ratio = PairedRatio(ours, bare);
  Line(
      "5. memory after the %d-node walk, median of %d processes: working set %.0f bytes a node, "
      "control filled bare with the same texts and records %.0f bytes a node, ratio %.3f "
      "(target <= 1.1)",
      nodes, kRuns, o, b, ratio);
  Line(
      "   after %d rebuilds the walk's working set is %.3f times that after the first (target "
      "within 5 %%)",
      kRebuilds, drift.empty() ? 0.0 : drift[0]);
  return ratio;
}

// ---- figure 7: accdump --watch ----

// accdump.exe --watch with its output on a pipe, read on a thread of its own: how many lines
// have come and when the first and the last event line came.
class TWatchChild {
public:
  bool Start(const std::wstring& args) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    KernelHandle write;
    if (!CreatePipe(read_.Out(), write.Out(), &sa, 1 << 16)) return false;
    SetHandleInformation(read_.Get(), HANDLE_FLAG_INHERIT, 0);
    process_ = StartChild(L"\"" + Folder() + L"..\\accdump\\accdump.exe\" " + args, nullptr,
                          write.Get(), write.Get());
    write.reset();
    if (!process_) return false;
    ChildStarted(process_.Get());
    reader_.reset(CreateThread(nullptr, 0, &TWatchChild::ReadThread, this, 0, nullptr));
    return static_cast<bool>(reader_);
  }
  ~TWatchChild() {
    if (process_) ChildEnded(process_.Get());
    if (process_ && WaitForSingleObject(process_.Get(), 10000) != WAIT_OBJECT_0)
      TerminateProcess(process_.Get(), 1);
    if (reader_) WaitForSingleObject(reader_.Get(), 10000);
  }
  // Waits until n lines have come; false if they do not within ms.
  // Looks seldom: on the one CPU of the run a busy wait would take the time it measures.
  bool WaitLines(long n, DWORD ms) const {
    for (DWORD waited = 0; lines_ < n; waited += 50) {
      if (waited >= ms) return false;
      Sleep(50);
    }
    return true;
  }
  bool WaitExit(DWORD ms) {
    return WaitForSingleObject(process_.Get(), ms) == WAIT_OBJECT_0 &&
           WaitForSingleObject(reader_.Get(), ms) == WAIT_OBJECT_0;
  }
  void End() {
    if (process_) TerminateProcess(process_.Get(), 1);
  }
  // Times at which line 2 (the first event's) and line n came.
  double FirstEvent() const { return second_; }
  double LineAt() const { return last_; }
  const std::string& Text() const { return text_; }

private:
  static DWORD WINAPI ReadThread(void* p) {
    auto* self = static_cast<TWatchChild*>(p);
    char buffer[1 << 16];
    DWORD n = 0;
    while (ReadFile(self->read_.Get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
      const double now = Now();
      self->text_.append(buffer, n);
      long lines = self->lines_.load();
      for (DWORD i = 0; i < n; ++i) lines += buffer[i] == '\n';
      if (self->lines_.load() < 2 && lines >= 2) self->second_ = now;
      self->last_ = now;
      self->lines_ = lines;
    }
    return 0;
  }

  KernelHandle process_, read_, reader_;
  std::string text_;
  std::atomic<long> lines_{0};
  std::atomic<double> second_{0}, last_{0};
};

std::wstring HexHwnd(HWND wnd) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return text;
}

// The watch's last line: "... N events seen, N printed, N lost".
void EndCounts(const std::string& text, long& seen, long& printed, long& lost) {
  seen = printed = lost = -1;
  const std::size_t end = text.rfind("end: ");
  if (end == std::string::npos) return;
  const std::size_t semi = text.find("; ", end);
  if (semi != std::string::npos)
    std::sscanf(text.c_str() + semi + 2, "%ld events seen, %ld printed, %ld lost", &seen, &printed,
                &lost);
}

// One burst of n name changes watched with readout: seconds from the first event's line to
// the last one's, over n - 1 events.
double WatchedBurst(HWND wnd, int n) {
  TWatchChild watch;
  if (!watch.Start(L"--hwnd " + HexHwnd(wnd) + L" --watch --events name") ||
      !watch.WaitLines(1, 30000))
    return 0;
  SendMessageW(wnd, kFixtureRaiseBurst, static_cast<WPARAM>(n), 0);
  if (!watch.WaitLines(1 + n, 120000)) return 0;
  const double t = watch.LineAt() - watch.FirstEvent();
  watch.End();
  return t / (n - 1);
}

double BareEventReadouts(HWND wnd, int n) {
  const double t = Now();
  for (int i = 0; i < n; ++i) {
    ComPtr<IAccessible> acc;
    Variant child;
    if (AccessibleObjectFromEvent(wnd, static_cast<DWORD>(OBJID_CLIENT), kFixtureBurstChild,
                                  acc.GetAddressOf(), child.Out()) != S_OK ||
        !acc)
      return 0;
    // What the watch's readout asks: the readout's four, then value, description, help and
    // shortcut, each once.
    DescribeAccObject(acc.Get(), child.Get());
    for (auto ask : {&IAccessible::get_accValue, &IAccessible::get_accDescription,
                     &IAccessible::get_accHelp, &IAccessible::get_accKeyboardShortcut}) {
      Bstr text;
      (acc.Get()->*ask)(child.Get(), text.Out());
    }
  }
  return (Now() - t) / n;
}

double Watch() {
  // Without readout: every event of a burst as fast as the fixture raises them, printed.
  constexpr int kBurst = 5000;
  long seen = -1, printed = -1, lost = -1;
  double burstMs = 0;
  {
    TChild fixture;
    const HWND wnd = StartFixture(fixture);
    TWatchChild watch;
    if (!wnd || !watch.Start(L"--hwnd " + HexHwnd(wnd) + L" --watch --no-readout --events name") ||
        !watch.WaitLines(1, 30000)) {
      Line("7. watch: accfixture or accdump did not start");
      return 0;
    }
    const double t = Now();
    const LRESULT raised = SendMessageW(wnd, kFixtureRaiseBurst, kBurst, 0);
    watch.WaitLines(1 + kBurst, 60000);
    burstMs = (watch.LineAt() - t) * 1e3;
    PostMessageW(wnd, WM_CLOSE, 0, 0);  // the target's end ends the watch, with its count
    watch.WaitExit(30000);
    EndCounts(watch.Text(), seen, printed, lost);
    if (raised != kBurst)
      Line("   warning: the fixture raised %ld events", static_cast<long>(raised));
  }
  // With readout: the cost per event against the bare calls it must make.
  constexpr int kRuns = 5, kEvents = 300;
  std::vector<double> ours, bare;
  {
    TChild fixture;
    const HWND wnd = StartFixture(fixture);
    if (!wnd) return 0;
    BareEventReadouts(wnd, 20);  // warm-up
    for (int r = 0; r < kRuns; ++r) {
      for (int side = 0; side < 2; ++side) {
        if ((side + r) % 2 == 0)
          ours.push_back(WatchedBurst(wnd, kEvents));
        else
          bare.push_back(BareEventReadouts(wnd, kEvents));
      }
    }
  }
  const double o = Median(ours), b = Median(bare), ratio = PairedRatio(ours, bare);
  Line(
      "7. accdump --watch over accfixture: a burst of %d name changes without readout: %ld seen, "
      "%ld "
      "printed, %ld lost, the last printed %.0f ms after the burst began; with readout, median of "
      "%d x "
      "%d events: %.1f us an event, bare AccessibleObjectFromEvent + readout %.1f us, ratio %.3f "
      "(target <= 1.10)",
      kBurst, seen, printed, lost, burstMs, kRuns, kEvents, o * 1e6, b * 1e6, ratio);
  return ratio;
}

// ---- figure 8: accdump's dump ----

// A sink that keeps nothing: the figure is the walk and its readout, not the writing.
class TNullSink : public TDumpSink {
public:
  bool Write(std::string_view) override { return true; }
};

double DumpWalk() {
  TChild fixture;
  const HWND wnd = StartFixture(fixture, L"--size 1000");
  if (!wnd) {
    Line("8. accdump's dump: accfixture.exe did not start");
    return 0;
  }
  TDumpOptions options;
  options.Json = true;
  auto dump = [&] {
    TNullSink sink;
    TDumpSession session(options, sink);
    return DumpWindow(wnd, options, session);
  };
  TFloorWalk floor(nullptr);
  floor.WithReadout(true);
  dump();  // the proxies' classes made known on both sides; not counted
  floor.Run(wnd);
  std::vector<double> ours, bare;
  constexpr int kRuns = 7;
  for (int r = 0; r < kRuns; ++r) {
    for (int side = 0; side < 2; ++side) {
      if ((side + r) % 2 == 0) {
        const double t = Now();
        dump();
        ours.push_back(Now() - t);
      } else {
        const double t = Now();
        floor.Run(wnd);
        bare.push_back(Now() - t);
      }
    }
  }
  const double o = Median(ours), b = Median(bare), ratio = PairedRatio(ours, bare);
  Line(
      "8. accdump's dump (JSON, output dropped) of accfixture --size 1000, %ld nodes, median of "
      "%d: %.1f ms, the bare calls it must make (the walk's, the client object's, and each "
      "property once) %.1f ms, ratio %.3f (target <= 1.10)",
      floor.Nodes(), kRuns, o * 1e3, b * 1e3, ratio);
  return ratio;
}

// ---- figure 9: accdump's dump of a flat list against the window's walk of it ----

// The window asks each simple element three things (get_accChild, the name, the place);
// accdump asks those and seven more, each once.
double FlatDump(TForm1& form) {
  constexpr int kElements = 1000;
  TChild fixture;
  const HWND wnd = StartFixture(fixture, L"--flat " + std::to_wstring(kElements));
  if (!wnd) {
    Line("9. a flat list: accfixture.exe did not start");
    return 0;
  }
  TDumpOptions options;
  auto dump = [&] {
    TNullSink sink;
    TDumpSession session(options, sink);
    return DumpWindow(wnd, options, session);
  };
  TTimedTree view(form.Tree);
  TDesktopWalkHost host;
  std::vector<double> ours, window;
  constexpr int kRuns = 3;
  for (int r = 0; r < kRuns; ++r) {
    for (int side = 0; side < 2; ++side) {
      const double t = Now();
      if ((side + r) % 2 == 0)
        dump();
      else
        BuildAccTree(wnd, &view, host);
      ((side + r) % 2 == 0 ? ours : window).push_back(Now() - t);
    }
  }
  view.Clear();
  const double o = Median(ours), w = Median(window), ratio = PairedRatio(ours, window);
  Line(
      "9. a flat list of %d simple elements (accfixture --flat %d), median of %d: accdump's dump "
      "(text, output dropped) %.1f ms (%.1f ms an element), the window's walk into SysTreeView32 "
      "%.1f ms (%.1f ms an element), ratio %.2f (10 calls an element against 3)",
      kElements, kElements, kRuns, o * 1e3, o * 1e3 / kElements, w * 1e3, w * 1e3 / kElements,
      ratio);
  return ratio;
}

// ---- figure 10: accdump's dump inside the target ----

// accdump's dump of a flat list inside the target (--in-process, the output dropped) from the
// request to the last byte, against the agent's bare walk of the same list there (the same
// calls in the same slices, nothing sent), alternately; then the dump of a list of 2,000
// across processes against the same inside the target.
void InjectDump(double& inject, double& gain) {
  constexpr int kElements = 100000, kSmall = 2000;
  TDumpOptions inside;
  inside.WalkInside = WalkInProcess;
  const TDumpOptions across;
  std::wstring note;
  const auto dump = [&note](HWND wnd, const TDumpOptions& options) {
    TNullSink sink;
    TDumpSession session(options, sink);
    const int code = DumpWindow(wnd, options, session);
    if (code != 0 || !session.Messages().empty())
      note = session.Messages().empty() ? L"exit " + std::to_wstring(code) : session.Messages();
  };
  std::vector<double> ours, bare, there;
  {
    TChild fixture;
    const HWND wnd = StartFixture(fixture, L"--flat " + std::to_wstring(kElements));
    if (!wnd) {
      Line("10. the dump inside the target: accfixture.exe did not start");
      return;
    }
    constexpr int kRuns = 5;
    for (int r = 0; r < kRuns && note.empty(); ++r) {
      for (int side = 0; side < 2 && note.empty(); ++side) {
        const bool whole = (side + r) % 2 == 0;
        const double t = Now();
        double inTarget = 0;
        if (whole)
          dump(wnd, inside);
        else if (!AgentBareWalk(wnd, inTarget, note) && note.empty())
          note = L"the bare walk failed";
        (whole ? ours : bare).push_back(Now() - t);
        if (!whole) there.push_back(inTarget);
      }
    }
  }
  if (!note.empty()) {
    Line("10. the dump inside the target: the agent did not walk: %s", Utf8(note).c_str());
    return;
  }
  inject = PairedRatio(ours, bare);
  std::vector<double> acrossRuns, insideRuns;
  {
    TChild fixture;
    const HWND wnd = StartFixture(fixture, L"--flat " + std::to_wstring(kSmall));
    if (!wnd) {
      Line("10. the dump inside the target: accfixture.exe did not start");
      return;
    }
    constexpr int kRuns = 3;
    for (int r = 0; r < kRuns && note.empty(); ++r) {
      for (int side = 0; side < 2; ++side) {
        const bool inTarget = (side + r) % 2 == 0;
        const double t = Now();
        dump(wnd, inTarget ? inside : across);
        (inTarget ? insideRuns : acrossRuns).push_back(Now() - t);
      }
    }
  }
  if (!note.empty()) {
    Line("10. the dump inside the target: the agent did not walk: %s", Utf8(note).c_str());
    return;
  }
  gain = PairedRatio(acrossRuns, insideRuns);
  Line(
      "10. accdump --in-process, a flat list of %d simple elements (accfixture --flat %d), "
      "median of %d: the whole dump (text, output dropped) %.1f ms, the agent's bare walk of it "
      "%.1f ms (%.1f ms of it walking in the target, %.2f us an element), ratio %.2f (target "
      "<= 1.5); a flat list of %d, median of 3: across processes %.0f ms, inside the target "
      "%.1f ms, gain %.0f (target >= 1000)",
      kElements, kElements, static_cast<int>(ours.size()), Median(ours) * 1e3, Median(bare) * 1e3,
      Median(there) * 1e3, Median(there) * 1e6 / kElements, inject, kSmall,
      Median(acrossRuns) * 1e3, Median(insideRuns) * 1e3, gain);
}

// ---- figure 6: start-up ----

double StartUp(const std::wstring& exe, const wchar_t* windowClass, bool& ok) {
  ok = false;
  TChild child;
  const double t = Now();
  if (!child.Start(L"\"" + exe + L"\"")) return 0;
  WaitForInputIdle(child.Process(), 30000);
  for (int i = 0; i < 30000; ++i) {
    for (HWND w = FindWindowW(windowClass, nullptr); w;
         w = FindWindowExW(nullptr, w, windowClass, nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == child.Id() && IsWindowVisible(w)) {
        ok = true;
        return Now() - t;
      }
    }
    Sleep(1);
  }
  return 0;
}

void StartUps() {
  constexpr int kRuns = 5;
  std::vector<double> app, minimal;
  const std::wstring appExe = Folder() + L"..\\src\\accinspect.exe";
  const std::wstring minExe = Folder() + L"minwin.exe";
  for (int r = 0; r < kRuns; ++r) {
    bool ok1 = false, ok2 = false;
    const double a = StartUp(appExe, kFormClassName, ok1);
    const double m = StartUp(minExe, L"BenchMinimalWindow", ok2);
    if (!ok1 || !ok2) {
      Line("6. start-up: %s did not show its window", ok1 ? "minwin.exe" : "accinspect.exe");
      return;
    }
    app.push_back(a);
    minimal.push_back(m);
  }
  Line(
      "6. start-up to the window shown and idle, median of %d: accinspect.exe %.0f ms, a minimal "
      "Win32 window program %.0f ms, ratio %.2f (a figure to watch)",
      kRuns, Median(app) * 1e3, Median(minimal) * 1e3, Median(app) / Median(minimal));
}

int RunAll(const std::wstring& only) {
  const auto wanted = [&only](wchar_t figure) {
    return only.empty() || only.find(figure) != std::wstring::npos;
  };
  ComInit com;
  TForm1 form;
  if (!form.Create(GetModuleHandleW(nullptr), false)) {
    Line("accbench: the main window could not be created");
    return 3;
  }
  double cross = 0, inproc = 0, growth = 0, readout = 0, memory = 0, watch = 0, dump = 0, flat = 0;
  double inject = 0, injectGain = 0;
  const auto ratios = [&] {
    char line[240];
    std::snprintf(line, sizeof line,
                  "ratios: cross=%.2f inproc=%.2f growth=%.1f readout=%.2f memory=%.2f "
                  "watch=%.2f dump=%.2f flat=%.2f inject=%.2f inject_gain=%.0f",
                  cross, inproc, growth, readout, memory, watch, dump, flat, inject, injectGain);
    return std::string(line);
  };
  const TStuckGuard guard;
  // Runs one figure under the guard, which then holds the ratios so far.
  const auto figure = [&](wchar_t number, const auto& run) {
    if (!wanted(number)) return;
    AcquireSRWLockExclusive(&figureWatch.Lock);
    figureWatch.Ratios = ratios();
    ReleaseSRWLockExclusive(&figureWatch.Lock);
    figureWatch.FigureSince = GetTickCount64();
    figureWatch.Figure = number;
    run();
    figureWatch.Figure = 0;
  };
  figure(L'1', [&] { cross = CrossWalk(form); });
  figure(L'2', [&] { inproc = InProcessWalk(form); });
  figure(L'3', [&] { growth = Growth(); });
  figure(L'4', [&] { readout = Readouts(form); });
  figure(L'5', [&] { memory = Memory(); });
  figure(L'6', [&] { StartUps(); });
  figure(L'7', [&] { watch = Watch(); });
  figure(L'8', [&] { dump = DumpWalk(); });
  figure(L'9', [&] { flat = FlatDump(form); });
  figure(L'0', [&] { InjectDump(inject, injectGain); });
  Line("%s", ratios().c_str());
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const auto arguments = CommandLineArguments();
  if (!arguments) return 2;
  const std::vector<std::wstring>& args = *arguments;
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES;
  InitCommonControlsEx(&controls);
  try {
    if (args.size() == 2 && args[0] == L"--serve") return Serve(args[1]);
    if (args.size() == 4 && args[0] == L"--memory")
      return MemoryChild(args[1] == L"ours", std::max(1, _wtoi(args[2].c_str())), args[3]);
    if (args.empty()) return RunAll(L"");
    // Some figures only, for looking into one: --only 24
    if (args.size() == 2 && args[0] == L"--only") return RunAll(args[1]);
  } catch (const std::exception& e) {
    Line("accbench: %s", e.what());
    return 3;
  }
  Line("usage: accbench.exe");
  return 2;
}
