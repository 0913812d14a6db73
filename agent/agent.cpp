// accdump's agent. accdump's thread-specific hook loads it into the inspected program; once
// the program's window thread takes accdump's registered message from its queue, the agent
// runs the dump's own walk there, where each call costs a microsecond instead of a round trip
// between processes, and streams the tree's events through accdump's pipe.
//
// The walk runs on a fiber of its own, a few milliseconds at a time: between slices the
// window thread goes back to the program's message loop (a message posted to the agent's own
// window brings it back), so the program keeps answering while the walk is long. The walk is
// the model's recursive one, unchanged; its stack is the fiber's.
//
// Nothing of ours may end the program: no C++ exception leaves an entry point, and a fault
// in the walk (ours, or in the program's code called from it) that nothing of the program
// handles ends up in the unhandled-exception filter, which jumps back to the fiber's start
// instead. The agent then stays off in this process. The module pins itself, since the hook
// that loaded it may go at any moment, and nothing is done in DllMain.
#include "agentwire.h"
#include "handles.h"
#include "session.h"

#include <windows.h>

#include <csignal>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr UINT kResume = WM_APP + 1;
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMs = 10;
// A slice: long enough that switching costs nothing, short enough to go unnoticed.
constexpr LONGLONG kSliceUs = 4000;
// Records not yet taken by accdump, past which the walk waits for it.
constexpr std::size_t kBacklogBytes = 8 * 1024 * 1024;
constexpr DWORD kRequestWaitMs = 1000;
constexpr SIZE_T kFiberStack = 16 * 1024 * 1024;
constexpr wchar_t kWindowClass[] = L"accinspect.agent." ACC_AGENT_VERSION;

HMODULE gSelf = nullptr;
UINT gWalkMessage = 0;
// After a caught fault the agent walks no more in this process.
bool gOff = false;
std::wstring gOffReason;

class TAgentJob;
TAgentJob* gJob = nullptr;

// The thread's fiber, read from its TEB as GetCurrentFiber does (whose inline form trips
// GCC's bounds warning).
void* CurrentFiber() {
  void* fiber;
#if defined(__i386__)
  __asm__ volatile("movl %%fs:0x10, %0" : "=r"(fiber));
#else
  __asm__ volatile("movq %%gs:0x20, %0" : "=r"(fiber));
#endif
  return fiber;
}

LONGLONG NowUs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart * 1000000 / frequency.QuadPart;
}

// The pipe end in the program: overlapped, so the window thread never waits on accdump.
class TAgentPipe {
public:
  bool Open(const std::wstring& name) {
    // Identification only: accdump may not act as this program.
    pipe_.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                            nullptr));
    if (!pipe_) return false;
    event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return static_cast<bool>(event_);
  }
  ~TAgentPipe() {
    if (pipe_ && writing_) {
      // The write's buffer and OVERLAPPED go with this object.
      CancelIo(pipe_.Get());
      DWORD n;
      GetOverlappedResult(pipe_.Get(), &ov_, &n, TRUE);
    }
  }
  // The request accdump writes at once on connecting.
  bool ReadRequest(TAgentRequest& request) {
    char bytes[64];
    OVERLAPPED ov = {};
    ov.hEvent = event_.Get();
    DWORD n = 0;
    if (!ReadFile(pipe_.Get(), bytes, sizeof bytes, nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING)
      return false;
    if (WaitForSingleObject(event_.Get(), kRequestWaitMs) != WAIT_OBJECT_0) {
      CancelIo(pipe_.Get());
      GetOverlappedResult(pipe_.Get(), &ov, &n, TRUE);
      return false;
    }
    if (!GetOverlappedResult(pipe_.Get(), &ov, &n, FALSE)) return false;
    return ::ReadRequest(std::string_view(bytes, n), request);
  }
  // Whether the last write is done (false once the pipe is broken).
  bool Idle() {
    if (!writing_) return true;
    DWORD n;
    if (GetOverlappedResult(pipe_.Get(), &ov_, &n, FALSE)) {
      writing_ = false;
      return true;
    }
    if (GetLastError() != ERROR_IO_INCOMPLETE) {
      writing_ = false;
      broken_ = true;
    }
    return false;
  }
  // Begins writing bytes (taken); only when Idle.
  void Write(std::string& bytes) {
    if (broken_) bytes.clear();
    if (broken_ || bytes.empty()) return;
    out_.swap(bytes);
    bytes.clear();
    ov_ = OVERLAPPED();
    ov_.hEvent = event_.Get();
    ResetEvent(event_.Get());
    if (WriteFile(pipe_.Get(), out_.data(), static_cast<DWORD>(out_.size()), nullptr, &ov_) ||
        GetLastError() == ERROR_IO_PENDING)
      writing_ = true;
    else
      broken_ = true;
  }
  bool Broken() const { return broken_; }

private:
  KernelHandle event_;
  FileHandle pipe_;
  OVERLAPPED ov_ = {};
  std::string out_;
  bool writing_ = false;
  bool broken_ = false;
};

LRESULT CALLBACK AgentWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

class TAgentJob {
public:
  TAgentJob(HWND target) : target_(target), thread_(GetCurrentThreadId()) {}
  ~TAgentJob() {
    if (fiber_) DeleteFiber(fiber_);
    if (window_) DestroyWindow(window_);
    if (comInit_) CoUninitialize();
  }

  bool Start(const std::wstring& pipeName) {
    if (!pipe_.Open(pipeName)) return false;
    TAgentRequest request;
    if (!pipe_.ReadRequest(request) ||
        reinterpret_cast<HWND>(static_cast<std::uintptr_t>(request.Hwnd)) != target_)
      return false;
    bare_ = request.Mode == TAgentWalkMode::Bare;
    if (gOff) {
      Refuse(gOffReason);
      return false;
    }
    // The walk's first call unmarshals the window's object, which needs COM on the thread;
    // undone at the end where it was this call that set it up.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    comInit_ = SUCCEEDED(com);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = AgentWindowProc;
    wc.hInstance = gSelf;
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);  // fails harmlessly once registered
    window_ =
        CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, gSelf, nullptr);
    fiber_ = CreateFiberEx(64 * 1024, kFiberStack, 0, &TAgentJob::FiberStart, this);
    if (!window_ || !fiber_) {
      Refuse(L"the agent could not set up its walk in the target");
      return false;
    }
    wire_.Begin(TAgentRecord::Hello);
    wire_.U32(kAgentWireVersion);
    wire_.U32(GetCurrentProcessId());
    wire_.End();
    return true;
  }

  // One slice of the walk, from the program's message loop.
  void Resume() {
    if (inSlice_ || done_) return;  // a loop nested in a call of ours: the slice goes on
    KillTimer(window_, kRetryTimer);
    if (pipe_.Idle()) pipe_.Write(wire_.Bytes());
    if (wire_.Bytes().size() >= kBacklogBytes && !pipe_.Broken()) {
      // accdump is far behind: the walk waits for it without keeping the thread.
      SetTimer(window_, kRetryTimer, kRetryMs, nullptr);
      return;
    }
    RunSlice();
    if (pipe_.Idle()) pipe_.Write(wire_.Bytes());
    if (done_)
      Drain();
    else
      PostMessageW(window_, kResume, 0, 0);
  }

  // After the walk: the last records out, then the job goes.
  void Drain() {
    if (!pipe_.Idle() && !pipe_.Broken()) {
      SetTimer(window_, kRetryTimer, kRetryMs, nullptr);
      return;
    }
    if (!wire_.Bytes().empty() && !pipe_.Broken()) {
      pipe_.Write(wire_.Bytes());
      SetTimer(window_, kRetryTimer, kRetryMs, nullptr);
      return;
    }
    KillTimer(window_, kRetryTimer);
    gJob = nullptr;
    delete this;
  }
  bool Done() const { return done_; }

  // Called by the walk: true to go on. Gives the thread back once the slice is used up.
  bool GiveBack() {
    // The clock is read every few nodes: under Wine each read is a trip out of the process's
    // own code, and a node costs microseconds.
    if ((++sinceClock_ & 15) == 0 &&
        (NowUs() - sliceStart_ >= kSliceUs || wire_.Bytes().size() >= kBacklogBytes))
      SwitchToFiber(caller_);
    return !pipe_.Broken();
  }
  TWireWriter& Wire() { return wire_; }

private:
  void Refuse(const std::wstring& why) {
    TWireWriter w;
    w.Begin(TAgentRecord::Refusal);
    w.Text(why);
    w.End();
    pipe_.Write(w.Bytes());
    for (int i = 0; i < 100 && !pipe_.Idle() && !pipe_.Broken(); ++i) Sleep(1);
  }

  void RunSlice();
  void Walk();
  static void CALLBACK FiberStart(void* self);

  HWND target_;
  DWORD thread_;
  TAgentPipe pipe_;
  TWireWriter wire_;
  HWND window_ = nullptr;
  void* fiber_ = nullptr;
  void* caller_ = nullptr;
  bool inSlice_ = false;
  bool done_ = false;
  bool comInit_ = false;
  bool bare_ = false;
  LONGLONG sliceStart_ = 0;
  unsigned sinceClock_ = 0;

public:
  // The fault guard: where a fault in the walk lands, and what it was.
  void* Guard[5] = {};
  bool Armed = false;
  DWORD FaultCode = 0;
  void* FaultAddress = nullptr;
  bool OnWalk() const {
    return Armed && inSlice_ && GetCurrentThreadId() == thread_ && CurrentFiber() == fiber_;
  }
};

// The walk's pump hands the thread back between slices.
class TSliceHost : public TAccWalkHost {
public:
  explicit TSliceHost(TAgentJob& job) : job_(job) {}
  bool PumpMessages() override { return job_.GiveBack(); }
  void ReportError(const std::wstring&) override {}

private:
  TAgentJob& job_;
};

// The bare walk's tree: the dump's bookkeeping, and the recording tree's slices, no records.
class TSlicedTree : public TDumpTree {
public:
  explicit TSlicedTree(TAgentJob& job) : job_(job) {}
  TTreeNode AddChild(TTreeNode parent, std::wstring_view text,
                     const std::optional<TAccLocation>& rect,
                     const TAccNodeSource& source) override {
    const TTreeNode node = TDumpTree::AddChild(parent, text, rect, source);
    job_.GiveBack();
    return node;
  }

private:
  TAgentJob& job_;
};

void TAgentJob::Walk() {
  TWireWriter& w = wire_;
  TRecordingTree recording(wire_, [this] { GiveBack(); });
  TSlicedTree quiet(*this);
  TDumpTree& tree = bare_ ? static_cast<TDumpTree&>(quiet) : recording;
  TSliceHost host(*this);
  TAccWalkResult result = TAccWalkResult::Completed;
  const LONGLONG start = NowUs();
  try {
    result = WalkDumpTree(target_, tree, host);
  } catch (const std::exception&) {
    result = TAccWalkResult::Stopped;
  } catch (...) {
    result = TAccWalkResult::Stopped;
  }
  const LONGLONG took = NowUs() - start;
  if (!bare_) recording.SendRoot();
  if (result == TAccWalkResult::NoClientObject) {
    w.Begin(TAgentRecord::NoClient);
  } else {
    w.Begin(TAgentRecord::End);
    w.U32(static_cast<std::uint32_t>(result));
    w.U64(static_cast<std::uint64_t>(took));
  }
  w.End();
}

// The fault guard's landing: the unhandled-exception filter jumps here from a fault on the
// walk's fiber that the program's own handlers left alone.
LONG WINAPI FaultFilter(EXCEPTION_POINTERS* e);
LPTOP_LEVEL_EXCEPTION_FILTER gOuterFilter = nullptr;
using TSignalHandler = void (*)(int);

// The C runtime's abort (what an escaping C++ exception ends in) also lands at the guard.
void AbortSignal(int) {
  if (gJob && gJob->OnWalk()) {
    gJob->FaultCode = 0xE0000001;  // our own mark: the program aborted inside the walk
    __builtin_longjmp(gJob->Guard, 1);
  }
}

void CALLBACK TAgentJob::FiberStart(void* self) {
  TAgentJob& job = *static_cast<TAgentJob*>(self);
#if defined(__i386__)
  // The exception chain as it stands here: a jump back from a handler leaves it pointing
  // into the dispatcher's dead frames.
  void* chain;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(chain));
#endif
  if (__builtin_setjmp(job.Guard) == 0) {
    job.Armed = true;
    job.Walk();
  } else {
#if defined(__i386__)
    __asm__ volatile("movl %0, %%fs:0" : : "r"(chain) : "memory");
#endif
    wchar_t text[160];
    swprintf(text, 160,
             L"a fault in the target (exception 0x%08lX at %p) stopped the walk in it; the agent "
             L"stays off in that process",
             static_cast<unsigned long>(job.FaultCode), job.FaultAddress);
    gOff = true;
    gOffReason = L"the agent was switched off in this process by an earlier fault";
    job.wire_.Begin(TAgentRecord::Fault);
    job.wire_.Text(text);
    job.wire_.End();
  }
  job.Armed = false;
  job.done_ = true;
  for (;;) SwitchToFiber(job.caller_);  // a fiber's start must never return
}

LONG WINAPI FaultFilter(EXCEPTION_POINTERS* e) {
  if (gJob && gJob->OnWalk()) {
    gJob->FaultCode = e->ExceptionRecord->ExceptionCode;
    gJob->FaultAddress = e->ExceptionRecord->ExceptionAddress;
    __builtin_longjmp(gJob->Guard, 1);
  }
  return gOuterFilter ? gOuterFilter(e) : EXCEPTION_CONTINUE_SEARCH;
}

void TAgentJob::RunSlice() {
  // The thread is a fiber for the slice only, so the program never finds it changed.
  const bool convert = !IsThreadAFiber();
  caller_ = convert ? ConvertThreadToFiber(nullptr) : CurrentFiber();
  if (!caller_) return;
  inSlice_ = true;
  sliceStart_ = NowUs();
  gOuterFilter = SetUnhandledExceptionFilter(FaultFilter);
  const TSignalHandler outerAbort = std::signal(SIGABRT, AbortSignal);
  SwitchToFiber(fiber_);
  std::signal(SIGABRT, outerAbort == SIG_ERR ? SIG_DFL : outerAbort);
  // Put back unless the program set one of its own meanwhile.
  const LPTOP_LEVEL_EXCEPTION_FILTER ours = SetUnhandledExceptionFilter(gOuterFilter);
  if (ours != FaultFilter) SetUnhandledExceptionFilter(ours);
  inSlice_ = false;
  if (convert) ConvertFiberToThread();
}

LRESULT CALLBACK AgentWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    if ((msg == kResume || (msg == WM_TIMER && wp == kRetryTimer)) && gJob) {
      if (gJob->Done())
        gJob->Drain();
      else
        gJob->Resume();
      return 0;
    }
  } catch (...) {
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

void StartWalk(HWND target, std::uint32_t high, std::uint32_t low) {
  // Pinned: the hook that loaded the module may be taken off while the walk runs.
  HMODULE pinned;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&StartWalk), &pinned);
  gSelf = pinned;
  if (gJob) return;  // one walk at a time: the second caller finds no agent and walks across
  auto job = std::make_unique<TAgentJob>(target);
  if (!job->Start(AgentPipeName(high, low))) return;
  gJob = job.release();  // the job deletes itself once drained
  gJob->Resume();
}

}  // namespace

// The hook accdump sets on the window's thread: acts on accdump's message once it is taken
// from the queue, and on nothing else.
extern "C" __declspec(dllexport) LRESULT CALLBACK AccAgentHook(int code, WPARAM wp, LPARAM lp) {
  try {
    if (code == HC_ACTION && wp == PM_REMOVE) {
      if (!gWalkMessage) gWalkMessage = RegisterWindowMessageW(kAgentMessageName);
      MSG* msg = reinterpret_cast<MSG*>(lp);
      if (msg && gWalkMessage && msg->message == gWalkMessage) {
        const HWND target = msg->hwnd;
        const auto high = static_cast<std::uint32_t>(msg->wParam);
        const auto low = static_cast<std::uint32_t>(msg->lParam);
        msg->message = WM_NULL;  // the program never sees it
        StartWalk(target, high, low);
      }
    }
  } catch (...) {
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}
