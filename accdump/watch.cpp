#include "watch.h"

#include "answercheck.h"
#include "callboard.h"
#include "commands.h"
#include "handles.h"
#include "scopeend.h"
#include "sidethread.h"
#include "utf.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

// ParseWatchEvents shows this after an unknown word. It repeats the words of kEventWords by hand,
// so the two must change together.
const wchar_t kWatchEventNames[] =
    L"focus, name, state, value, selection, show, hide, reorder, create, destroy, location,\n"
    L"description, parent, help, defaction, accelerator, invoked, textselection, foreground,\n"
    L"alert, menu, capture, movesize, dialog, scroll, minimize, system, object, or a number\n"
    L"(0x8005, 32773)";

namespace {

struct TEventName {
  DWORD Event;
  const char* Name;
};

constexpr TEventName kEventNames[] = {
    {0x0001, "EVENT_SYSTEM_SOUND"},
    {0x0002, "EVENT_SYSTEM_ALERT"},
    {0x0003, "EVENT_SYSTEM_FOREGROUND"},
    {0x0004, "EVENT_SYSTEM_MENUSTART"},
    {0x0005, "EVENT_SYSTEM_MENUEND"},
    {0x0006, "EVENT_SYSTEM_MENUPOPUPSTART"},
    {0x0007, "EVENT_SYSTEM_MENUPOPUPEND"},
    {0x0008, "EVENT_SYSTEM_CAPTURESTART"},
    {0x0009, "EVENT_SYSTEM_CAPTUREEND"},
    {0x000A, "EVENT_SYSTEM_MOVESIZESTART"},
    {0x000B, "EVENT_SYSTEM_MOVESIZEEND"},
    {0x000C, "EVENT_SYSTEM_CONTEXTHELPSTART"},
    {0x000D, "EVENT_SYSTEM_CONTEXTHELPEND"},
    {0x000E, "EVENT_SYSTEM_DRAGDROPSTART"},
    {0x000F, "EVENT_SYSTEM_DRAGDROPEND"},
    {0x0010, "EVENT_SYSTEM_DIALOGSTART"},
    {0x0011, "EVENT_SYSTEM_DIALOGEND"},
    {0x0012, "EVENT_SYSTEM_SCROLLINGSTART"},
    {0x0013, "EVENT_SYSTEM_SCROLLINGEND"},
    {0x0014, "EVENT_SYSTEM_SWITCHSTART"},
    {0x0015, "EVENT_SYSTEM_SWITCHEND"},
    {0x0016, "EVENT_SYSTEM_MINIMIZESTART"},
    {0x0017, "EVENT_SYSTEM_MINIMIZEEND"},
    {0x0020, "EVENT_SYSTEM_DESKTOPSWITCH"},
    {0x8000, "EVENT_OBJECT_CREATE"},
    {0x8001, "EVENT_OBJECT_DESTROY"},
    {0x8002, "EVENT_OBJECT_SHOW"},
    {0x8003, "EVENT_OBJECT_HIDE"},
    {0x8004, "EVENT_OBJECT_REORDER"},
    {0x8005, "EVENT_OBJECT_FOCUS"},
    {0x8006, "EVENT_OBJECT_SELECTION"},
    {0x8007, "EVENT_OBJECT_SELECTIONADD"},
    {0x8008, "EVENT_OBJECT_SELECTIONREMOVE"},
    {0x8009, "EVENT_OBJECT_SELECTIONWITHIN"},
    {0x800A, "EVENT_OBJECT_STATECHANGE"},
    {0x800B, "EVENT_OBJECT_LOCATIONCHANGE"},
    {0x800C, "EVENT_OBJECT_NAMECHANGE"},
    {0x800D, "EVENT_OBJECT_DESCRIPTIONCHANGE"},
    {0x800E, "EVENT_OBJECT_VALUECHANGE"},
    {0x800F, "EVENT_OBJECT_PARENTCHANGE"},
    {0x8010, "EVENT_OBJECT_HELPCHANGE"},
    {0x8011, "EVENT_OBJECT_DEFACTIONCHANGE"},
    {0x8012, "EVENT_OBJECT_ACCELERATORCHANGE"},
    {0x8013, "EVENT_OBJECT_INVOKED"},
    {0x8014, "EVENT_OBJECT_TEXTSELECTIONCHANGED"},
    {0x8015, "EVENT_OBJECT_CONTENTSCROLLED"},
    {0x8019, "EVENT_OBJECT_LIVEREGIONCHANGED"},
};

struct TEventWord {
  const wchar_t* Word;
  DWORD Min, Max;
};

// Min and Max are both included: "selection" covers the four events 0x8006 to 0x8009. The words
// must be lower case, because ParseWatchEvents lowers its input before comparing.
constexpr TEventWord kEventWords[] = {
    {L"focus", 0x8005, 0x8005},      {L"name", 0x800C, 0x800C},
    {L"state", 0x800A, 0x800A},      {L"value", 0x800E, 0x800E},
    {L"selection", 0x8006, 0x8009},  {L"show", 0x8002, 0x8002},
    {L"hide", 0x8003, 0x8003},       {L"reorder", 0x8004, 0x8004},
    {L"create", 0x8000, 0x8000},     {L"destroy", 0x8001, 0x8001},
    {L"location", 0x800B, 0x800B},   {L"description", 0x800D, 0x800D},
    {L"parent", 0x800F, 0x800F},     {L"help", 0x8010, 0x8010},
    {L"defaction", 0x8011, 0x8011},  {L"accelerator", 0x8012, 0x8012},
    {L"invoked", 0x8013, 0x8013},    {L"textselection", 0x8014, 0x8014},
    {L"foreground", 0x0003, 0x0003}, {L"alert", 0x0002, 0x0002},
    {L"menu", 0x0004, 0x0007},       {L"capture", 0x0008, 0x0009},
    {L"movesize", 0x000A, 0x000B},   {L"dialog", 0x0010, 0x0011},
    {L"scroll", 0x0012, 0x0013},     {L"minimize", 0x0016, 0x0017},
    {L"system", 0x0001, 0x00FF},     {L"object", 0x8000, 0x80FF},
};

struct TObjectName {
  LONG Id;
  const char* Name;
};

constexpr TObjectName kObjectNames[] = {
    {0, "OBJID_WINDOW"},
    {-1, "OBJID_SYSMENU"},
    {-2, "OBJID_TITLEBAR"},
    {-3, "OBJID_MENU"},
    {-4, "OBJID_CLIENT"},
    {-5, "OBJID_VSCROLL"},
    {-6, "OBJID_HSCROLL"},
    {-7, "OBJID_SIZEGRIP"},
    {-8, "OBJID_CARET"},
    {-9, "OBJID_CURSOR"},
    {-10, "OBJID_ALERT"},
    {-11, "OBJID_SOUND"},
    {-12, "OBJID_QUERYCLASSNAMEIDX"},
    {-16, "OBJID_NATIVEOM"},
};

// More than any burst a program raises; past it events are counted as lost, not kept.
constexpr std::size_t kMaxQueued = 200000;
// How long the end of a watch waits for the reader to let go of the target.
constexpr DWORD kReaderQuitMs = 2000;

// A steady clock, so a change of the system time neither shortens the watch nor makes event times
// jump.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The system's slim lock and condition variable. Under Wine they wait on a futex, while
// winpthreads' (behind std::mutex here) make a round trip to wineserver on every wait, which
// showed in the cost of each readout.
class TSlimLock {
public:
  // lock and unlock are spelled this way because std::unique_lock calls them by these names.
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* Get() { return &lock_; }

private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

using TSlimGuard = std::unique_lock<TSlimLock>;

// Both waits need held to own the lock. They test ready under it, before sleeping and after each
// wake, since a condition variable may also wake without a notification.
class TCondition {
public:
  template <class P>
  void Wait(TSlimGuard& held, P ready) {
    while (!ready()) SleepConditionVariableSRW(&cv_, held.mutex()->Get(), INFINITE, 0);
  }
  // False when ms passed without ready.
  template <class P>
  bool WaitFor(TSlimGuard& held, DWORD ms, P ready) {
    // The end is fixed once, so early wakes do not stretch the wait: woken after 5 of 20 ms, it
    // sleeps for the 15 that are left.
    const ULONGLONG end = GetTickCount64() + ms;
    while (!ready()) {
      const ULONGLONG now = GetTickCount64();
      if (now >= end) return false;
      SleepConditionVariableSRW(&cv_, held.mutex()->Get(), static_cast<DWORD>(end - now), 0);
    }
    return true;
  }
  void NotifyAll() { WakeAllConditionVariable(&cv_); }

private:
  CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;
};

struct TEventRecord {
  long long Ms = 0;
  DWORD Event = 0;
  HWND Wnd = nullptr;
  LONG Object = 0;
  LONG Child = 0;
  // For a window's own object: the window's class and title as the event came (a window
  // destroyed has none by the time the line is printed).
  bool Named = false;
  std::wstring Class, Title;
};

// The window of an OBJID_WINDOW event by its class and title, asked of the system alone: no
// message goes to the window, so a window that hangs cannot hold the hook up.
void NameWindow(TEventRecord& e) {
  if (e.Object != OBJID_WINDOW || !e.Wnd) return;
  wchar_t text[256] = {};
  if (!GetClassNameW(e.Wnd, text, 256)) return;
  e.Named = true;
  e.Class = text;
  text[0] = L'\0';
  e.Title.assign(text, static_cast<std::size_t>(InternalGetWindowText(e.Wnd, text, 256)));
}

enum class TReadStatus { Read, NoObject, TimedOut, Skipped };

struct TEventReadout {
  TReadStatus Status = TReadStatus::Skipped;
  HRESULT Result = S_OK;          // NoObject: what AccessibleObjectFromEvent answered
  const wchar_t* Call = nullptr;  // TimedOut: the call that did not return
  std::wstring Name;
  // Filled, like Name, only when Status is Read.
  TDumpReadout Fields;
};

// The thread that makes the calls into the target, one readout at a time. A readout that
// outlasts its time is left to finish on its own; until it does, later events are printed
// without one. Shared with the thread, which may outlive the watch inside a hung call.
class TReader {
public:
  // Null when no thread could be had.
  static std::shared_ptr<TReader> Start(std::optional<TSideThread>& thread) {
    std::shared_ptr<TReader> r(new TReader());
    thread.emplace([r] { r->Loop(); });
    return thread->Started() ? r : nullptr;
  }

  // Gives up once one call into the target has run for timeoutMs, as the dump's timeout
  // does: the call board says which call runs and since when.
  TEventReadout Read(const TEventRecord& e, DWORD timeoutMs) {
    TSlimGuard lock(m_);
    TEventReadout out;
    if (busy_) return out;  // Skipped: still inside the call of an earlier readout
    request_ = e;
    // asked_ and done_ are ticket numbers. If request 3 times out, asked_ is 3, done_ is 2 and
    // busy_ stays true, so later Reads are skipped. When the late call returns, Loop sets done_ to
    // 3 and clears busy_, and the next Read takes ticket 4.
    ++asked_;
    busy_ = true;
    cv_.NotifyAll();
    // Wakes every 20 ms to look at the call board. The limit is for one call, so a readout made of
    // several calls may take longer than timeoutMs in total.
    while (!cv_.WaitFor(lock, 20, [this] { return done_ == asked_; })) {
      const TCallSnapshot call = TCallBoard::Instance().Current();
      if (call.Outlasted(timeoutMs)) {
        out.Status = TReadStatus::TimedOut;
        out.Call = call.Call;
        return out;
      }
    }
    return std::move(result_);
  }

  // A thread inside a call sees quit_ only when that call returns. Calling this twice does no
  // harm.
  void Quit() {
    TSlimGuard lock(m_);
    quit_ = true;
    cv_.NotifyAll();
  }

private:
  TReader() = default;

  void Loop() {
    // COM is set up per thread. The pointers live in ReadOut, so they are released before this
    // object goes.
    ComInit com;
    TSlimGuard lock(m_);
    for (;;) {
      cv_.Wait(lock, [this] { return quit_ || (busy_ && done_ != asked_); });
      if (quit_) return;
      const TEventRecord e = request_;
      const unsigned long long ticket = asked_;
      // The call runs without the lock, so that Read can keep timing it and Quit is not held up.
      // The request and its ticket were copied first.
      lock.unlock();
      TEventReadout r;
      try {
        r = ReadOut(e);
      } catch (const std::bad_alloc&) {
        r = TEventReadout();  // this thread's entry point lets nothing out
        r.Status = TReadStatus::NoObject;
        r.Result = E_OUTOFMEMORY;
      }
      lock.lock();
      // The result goes in under the same lock as done_ and busy_, so a Read that sees its ticket
      // done also finds its result.
      result_ = std::move(r);
      done_ = ticket;
      busy_ = false;
      cv_.NotifyAll();
    }
  }

  static TEventReadout ReadOut(const TEventRecord& e) {
    TEventReadout r;
    // Letting go is a call into the target too: marked, so a hung one is seen.
    TTargetRef<IAccessible> acc;
    Variant child;
    {
      TTargetCall call(L"AccessibleObjectFromEvent");
      r.Result = AccessibleObjectFromEvent(e.Wnd, static_cast<DWORD>(e.Object),
                                           static_cast<DWORD>(e.Child),
                                           acc.ReleaseAndGetAddressOf(), child.Out());
    }
    if (r.Result != S_OK || !acc) {
      r.Status = TReadStatus::NoObject;
      if (r.Result == S_OK) r.Result = E_POINTER;
      return r;
    }
    r.Status = TReadStatus::Read;
    // The child comes as VT_I4; anything else names the object itself.
    const LONG id = child.Type() == VT_I4 ? child.Get().lVal : CHILDID_SELF;
    r.Fields = ReadDumpReadout(acc.Get(), id, &r.Name);
    if (e.Object == OBJID_WINDOW && id == CHILDID_SELF) {
      // A window's object that answers nothing (the platform's stand-in under Wine): its
      // client object, as the dump shows it.
      std::vector<HWND> skip;
      HWND window = nullptr;
      TTargetRef<IAccessible> client =
          AccWindowClient(acc.Get(), r.Fields[TAccProp::Name].Hr, skip, &window);
      if (client) {
        r.Fields = ReadDumpReadout(client.Get(), CHILDID_SELF, &r.Name);
        r.Fields.ChildWindow = window;
      }
    }
    return r;
  }

  TSlimLock m_;
  TCondition cv_;
  TEventRecord request_ = {};
  unsigned long long asked_ = 0, done_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  TEventReadout result_;
};

// Events from the hook to the printer, in the order they arrived.
class TEventQueue {
public:
  // False when full: the event is lost.
  bool Push(const TEventRecord& e) {
    TSlimGuard lock(m_);
    if (items_.size() >= kMaxQueued) return false;
    try {
      items_.push_back(e);
    } catch (const std::bad_alloc&) {
      return false;  // on the hook's callback: counted lost like a full queue's
    }
    cv_.NotifyAll();
    return true;
  }
  // Waits for an event; false once closed and empty.
  bool Pop(TEventRecord& e) {
    TSlimGuard lock(m_);
    // Closing does not discard anything: records already queued still come out, and only then does
    // Pop return false.
    cv_.Wait(lock, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) return false;
    e = items_.front();
    items_.pop_front();
    return true;
  }
  void Close() {
    TSlimGuard lock(m_);
    closed_ = true;
    cv_.NotifyAll();
  }
  // What is left: with the output gone, these are lost.
  std::size_t Drop() {
    TSlimGuard lock(m_);
    const std::size_t n = items_.size();
    items_.clear();
    return n;
  }

private:
  TSlimLock m_;
  TCondition cv_;
  std::deque<TEventRecord> items_;
  bool closed_ = false;
};

std::string ReadoutText(const TEventReadout& r, DWORD timeoutMs) {
  switch (r.Status) {
  case TReadStatus::Read:
    return ReadoutTextColumns(r.Name, r.Fields) +
           (r.Fields.ChildWindow ? " | (its client object)" : "");
  case TReadStatus::NoObject: {
    const std::string name = HresultName(r.Result);
    return " | (no object: " + HresultHex(r.Result) + (name.empty() ? "" : " " + name) + ")";
  }
  case TReadStatus::TimedOut: {
    char text[128];
    std::snprintf(text, sizeof text, " | (no answer to %s within %g s)",
                  r.Call ? Utf8(r.Call).c_str() : "a call", timeoutMs / 1000.0);
    return text;
  }
  case TReadStatus::Skipped: break;
  }
  return " | (not read: the target has not answered the readout of an earlier event)";
}

std::string ReadoutJson(const TEventReadout& r) {
  if (r.Status != TReadStatus::Read) {
    std::string why;
    switch (r.Status) {
    case TReadStatus::NoObject: why = "no object: " + HresultHex(r.Result); break;
    case TReadStatus::TimedOut:
      why = "no answer to " + (r.Call ? Utf8(r.Call) : std::string("a call")) + " in time";
      break;
    default: why = "not read: the target has not answered an earlier readout"; break;
    }
    return ", \"readout\": null, \"readout_error\": \"" + why + "\"";
  }
  return ", \"readout\": {" + ReadoutJsonMembers(r.Name, r.Fields) + "}, \"readout_of\": \"" +
         (r.Fields.ChildWindow ? "client" : "object") + "\", \"readout_error\": null";
}

std::string EventLine(const TEventRecord& e, const TEventReadout* r, const TWatchOptions& o) {
  if (o.Json) {
    std::string line = "{\"ms\": " + std::to_string(e.Ms) + ", \"event\": \"" +
                       WatchEventName(e.Event) + "\", \"event_id\": " + std::to_string(e.Event) +
                       ", \"hwnd\": \"" + HwndText(e.Wnd) +
                       "\", \"object_id\": " + std::to_string(e.Object) + ", \"object\": \"" +
                       WatchObjectName(e.Object) + "\", \"child_id\": " + std::to_string(e.Child);
    if (e.Named)
      line += ", \"window\": {\"class\": " + JsonString(e.Class) +
              ", \"title\": " + JsonString(e.Title) + "}";
    if (r) line += ReadoutJson(*r);
    return line + "}\n";
  }
  std::string line = std::to_string(e.Ms) + " " + WatchEventName(e.Event) + " " + HwndText(e.Wnd) +
                     " " + WatchObjectName(e.Object) + " " + std::to_string(e.Child);
  if (e.Named) line += " window \"" + VisibleText(e.Class) + "\" \"" + VisibleText(e.Title) + "\"";
  if (r) line += ReadoutText(*r, o.ReadoutTimeoutMs);
  return line + "\n";
}

enum class TEndReason { Interrupted, Time, TargetEnded, OutputClosed };

class TEventWatch;
// Run sets both globals, so a process can have only one watch running at a time.
TEventWatch* g_watch = nullptr;       // the hook callback and the console handler take no context
std::atomic<HANDLE> g_stop{nullptr};  // read by the console handler's own thread

// Returning TRUE for Ctrl+C keeps the default handler from ending the process, so Run can still
// print the queue and the end line. Other control types are passed on.
BOOL WINAPI OnConsoleCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (const HANDLE stop = g_stop) SetEvent(stop);
  return TRUE;
}

class TEventWatch {
public:
  TEventWatch(HWND wnd, const TWatchOptions& o, const TWatchWriter& out)
      : wnd_(wnd), o_(o), out_(out) {}

  int Run(std::wstring& err) {
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd_, &pid);
    KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    KernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!pid || !process.Get() || !stop.Get()) {
      err = L"accdump: the window's process cannot be watched (error " +
            std::to_wstring(GetLastError()) + L")\n";
      return kDumpFailed;
    }
    g_watch = this;
    g_stop = stop.Get();
    SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
    const AtScopeEnd unbind([this] { Unbind(); });  // however Run ends
    start_ = Seconds();
    // Not WINEVENT_SKIPOWNPROCESS: the hook is for another process anyway, and Wine 8 gives
    // a hook with both a process and that flag no events at all.
    WinEventHook hook(
        SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, OnEvent, pid, 0, WINEVENT_OUTOFCONTEXT));
    if (!hook) {
      err = L"accdump: SetWinEventHook failed (error " + std::to_wstring(GetLastError()) + L")\n";
      return kDumpFailed;
    }
    std::optional<TSideThread> readerThread;
    std::shared_ptr<TReader> reader;
    if (o_.Readout) {
      reader = TReader::Start(readerThread);
      if (!reader) {
        err = L"accdump: no thread could be started for the readouts (error " +
              std::to_wstring(GetLastError()) + L")\n";
        return kDumpFailed;
      }
    }
    // A reader inside a call that hangs is left to the end of the process.
    const AtScopeEnd quitReader([&reader, &readerThread] {
      if (!reader) return;
      reader->Quit();
      readerThread->Join(kReaderQuitMs);
    });
    Write(Header(pid));
    std::thread printer([this, reader] {
      try {
        Print(reader.get());
      } catch (const std::bad_alloc&) {
        // This thread's entry point lets nothing out: the watch ends as if its output closed.
        outputGone_ = true;
        if (const HANDLE s = g_stop) SetEvent(s);
      }
    });

    TEndReason reason = Wait(process.Get(), stop.Get());
    // A write that failed sets the stop event too: the output's end, not an interruption.
    if (outputGone_) reason = TEndReason::OutputClosed;
    hook.reset();
    queue_.Close();
    printer.join();
    if (reader) reader->Quit();
    Unbind();
    lost_ += queue_.Drop();
    // The last line is a write like any other: the watch ends on its failure too.
    if (!Write(EndLine(reason))) reason = TEndReason::OutputClosed;
    switch (reason) {
    case TEndReason::TargetEnded: return kDumpTargetEnded;
    case TEndReason::OutputClosed: return kDumpFailed;
    default: return kDumpOk;
    }
  }

private:
  static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND wnd, LONG object, LONG child, DWORD,
                               DWORD) {
    // Null once Unbind has run, so a late callback is ignored.
    if (g_watch) g_watch->Queue(event, wnd, object, child);
  }

  void Queue(DWORD event, HWND wnd, LONG object, LONG child) {
    if (!Wanted(event)) return;
    ++seen_;
    const long long ms = static_cast<long long>((Seconds() - start_) * 1000.0);
    TEventRecord e;
    e.Ms = ms;
    e.Event = event;
    e.Wnd = wnd;
    e.Object = object;
    e.Child = child;
    NameWindow(e);
    if (outputGone_ || !queue_.Push(e)) ++lost_;
  }

  bool Wanted(DWORD event) const {
    // An empty list asks for every event.
    if (o_.Events.empty()) return true;
    for (const TEventRange& r : o_.Events)
      if (event >= r.Min && event <= r.Max) return true;
    return false;
  }

  // The hook's callbacks arrive as this thread handles its messages.
  TEndReason Wait(HANDLE process, HANDLE stop) {
    const HANDLE handles[2] = {process, stop};
    for (;;) {
      // At most 100 ms between checks, because a window can be destroyed while its process lives
      // on, and no handle here signals that.
      DWORD wait = 100;
      if (o_.ForMs) {
        const double left = o_.ForMs / 1000.0 - (Seconds() - start_);
        if (left <= 0) return Drain(TEndReason::Time);
        // The 1 rounds up, so the last wait is never zero and the loop does not spin: 29.6 ms left
        // gives 29 + 1 = 30.
        wait = std::min<DWORD>(wait, static_cast<DWORD>(left * 1000.0) + 1);
      }
      // When both handles are signalled the lower index is reported, so the target's end wins over
      // an interruption. QS_ALLINPUT also wakes the wait for messages, which bring the events.
      const DWORD r = MsgWaitForMultipleObjects(2, handles, FALSE, wait, QS_ALLINPUT);
      // Comes before the checks below, so events already delivered are queued even when this round
      // ends the watch.
      Pump();
      if (r == WAIT_OBJECT_0) return Drain(TEndReason::TargetEnded);
      if (r == WAIT_OBJECT_0 + 1) return TEndReason::Interrupted;
      if (outputGone_) return TEndReason::OutputClosed;
      if (!IsWindow(wnd_)) return Drain(TEndReason::TargetEnded);
    }
  }

  // Events raised just before the end may still wait in this thread's queue.
  TEndReason Drain(TEndReason reason) {
    Pump();
    return reason;
  }

  void Pump() {
    MSG msg;
    // Must run until the queue is empty: the wait above wakes for new input, not for messages
    // already seen and left there. OnEvent is called from inside this loop.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void Print(TReader* reader) {
    TEventRecord e;
    while (queue_.Pop(e)) {
      // Keeps popping after the output is gone, so that the remaining events are counted as lost
      // and Pop can reach its end.
      if (outputGone_) {
        ++lost_;
        continue;
      }
      std::string line;
      if (reader) {
        // The object is read when the printer gets to the event, so after a burst the readout may
        // show a later state than the one that raised it.
        const TEventReadout r = reader->Read(e, o_.ReadoutTimeoutMs);
        line = EventLine(e, &r, o_);
      } else {
        line = EventLine(e, nullptr, o_);
      }
      if (Write(line)) {
        ++printed_;
      } else {
        ++lost_;
      }
    }
  }

  bool Write(const std::string& line) {
    if (outputGone_) return false;
    if (out_(line)) return true;
    // Set before the stop event, so that Run, woken by the event, finds the flag and reports the
    // closed output instead of an interruption. After Unbind g_stop is null and only the flag is
    // set.
    outputGone_ = true;
    if (const HANDLE s = g_stop) SetEvent(s);
    return false;
  }

  std::string Header(DWORD pid) const {
    const TDumpWindow w = DescribeDumpWindow(wnd_);
    const std::string events = o_.EventsText.empty() ? "all" : Utf8(o_.EventsText);
    // The outer key "watching" tells this line from event lines, as "end" does for the last one.
    // The events are given as the user typed them, not as the parsed ranges.
    if (o_.Json)
      return "{\"watching\": {\"window\": " + DumpWindowJson(w) +
             ", \"process\": " + std::to_string(pid) +
             ", \"events\": " + JsonString(o_.EventsText.empty() ? L"all" : o_.EventsText) +
             ", \"readout\": " + (o_.Readout ? "true" : "false") + "}}\n";
    return "watching: window " + HwndText(wnd_) + ", class \"" + VisibleText(w.Class) +
           "\", title \"" + VisibleText(w.Title) + "\", process " + std::to_string(pid) +
           "; events: " + events + "; readout: " + (o_.Readout ? "on" : "off") + "\n";
  }

  std::string EndLine(TEndReason reason) const {
    const char* why = "interrupted";
    switch (reason) {
    case TEndReason::Time: why = "time is up"; break;
    case TEndReason::TargetEnded: why = "the target ended"; break;
    case TEndReason::OutputClosed: why = "the output was closed"; break;
    case TEndReason::Interrupted: break;
    }
    const long long ms = static_cast<long long>((Seconds() - start_) * 1000.0);
    if (o_.Json)
      return "{\"end\": {\"reason\": \"" + std::string(why) + "\", \"ms\": " + std::to_string(ms) +
             ", \"seen\": " + std::to_string(seen_) + ", \"printed\": " + std::to_string(printed_) +
             ", \"lost\": " + std::to_string(lost_) + "}}\n";
    return "end: " + std::string(why) + " after " + std::to_string(ms) + " ms; " +
           std::to_string(seen_) + " events seen, " + std::to_string(printed_) + " printed, " +
           std::to_string(lost_) + " lost\n";
  }

  // Runs on the normal path and again at scope end; the second run finds nothing left to undo.
  void Unbind() {
    SetConsoleCtrlHandler(OnConsoleCtrl, FALSE);
    g_watch = nullptr;
    g_stop = nullptr;
  }

  HWND wnd_;
  // References, not copies: the options and the writer must outlive the watch.
  const TWatchOptions& o_;
  const TWatchWriter& out_;
  double start_ = 0;
  TEventQueue queue_;
  std::size_t seen_ = 0;  // on the hook's thread only
  // Atomic because the printer counts both while the hook's thread may also add to lost_.
  std::atomic<std::size_t> printed_{0}, lost_{0};
  // Never goes back to false: after one failed write nothing more is written.
  std::atomic<bool> outputGone_{false};
};

// 0x and hexadecimal digits (0x8005), or decimal digits; never octal by a leading 0.
bool ParseEventNumber(const std::wstring& s, DWORD& out) {
  const bool hex = s.size() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X');
  const std::size_t from = hex ? 2 : 0;
  if (s.size() == from || s.size() - from > (hex ? 8 : 10) || (!hex && s[0] == L'0')) return false;
  for (std::size_t i = from; i < s.size(); ++i)
    if (hex ? !std::iswxdigit(s[i]) : (s[i] < L'0' || s[i] > L'9')) return false;
  const unsigned long long v = std::wcstoull(s.c_str() + from, nullptr, hex ? 16 : 10);
  if (v == 0 || v > 0x7FFFFFFF) return false;
  out = static_cast<DWORD>(v);
  return true;
}

}  // namespace

bool ParseWatchEvents(const std::wstring& list, std::vector<TEventRange>& out,
                      std::wstring& error) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    // For "Focus,menu" the first comma is at 5, "Focus" is lowered and gives 0x8005 to 0x8005, and
    // start moves to 6; "menu" then gives 4 to 7 and ends the loop. Blanks are not trimmed, so
    // "focus, name" fails at " name", as does an empty word from a trailing comma.
    const std::size_t comma = list.find(L',', start);
    std::wstring word =
        list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    for (wchar_t& c : word) c = static_cast<wchar_t>(std::towlower(c));
    bool known = false;
    for (const TEventWord& w : kEventWords)
      if (word == w.Word) {
        out.push_back({w.Min, w.Max});
        known = true;
      }
    DWORD number = 0;
    if (!known && ParseEventNumber(word, number)) {
      out.push_back({number, number});
      known = true;
    }
    if (!known) {
      error = L"--events: no event \"" + word + L"\"; the names are " + kWatchEventNames;
      // out keeps the ranges parsed before the bad word, so a caller must not use it after false.
      return false;
    }
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return true;
}

std::string WatchEventName(DWORD event) {
  for (const TEventName& n : kEventNames)
    if (n.Event == event) return n.Name;
  char text[16];
  // Events without a name print as eight hex digits: 0x8016 gives "0x00008016", which fits the
  // buffer with room to spare.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(event));
  return text;
}

std::string WatchObjectName(LONG id) {
  for (const TObjectName& n : kObjectNames)
    if (n.Id == id) return n.Name;
  // Ids not in the table, such as positive ones, print as plain decimal numbers.
  return std::to_string(id);
}

int RunWatch(HWND wnd, const TWatchOptions& options, const TWatchWriter& out, std::wstring& err) {
  TEventWatch watch(wnd, options, out);
  return watch.Run(err);
}

int RunWatchCommand(const TPlan& plan, HWND wnd, const TCommandIo& io) {
  std::wstring err;
  const int code = RunWatch(wnd, plan.Watch, io.Out, err);
  // Run fills err only when the watch could not be set up; other ends are told by the end line and
  // the exit code.
  if (!err.empty()) io.Err(err);
  return code;
}
