// accdump: the accessible tree of a window, walked as accinspect walks it, printed as
// text or JSON for scripts, diffs and bug reports. See README.md.
//
// The arguments are read once into a plan (options.h); its command runs on a thread of its
// own and this one watches it: for the dump it writes what the walk has made at least every
// 100 ms and draws the progress line, and for any command but the watch it ends the process
// when one call into the target outlasts --timeout (or, for the dump, the output cannot be
// written). A thread blocked
// in a cross-process call cannot be woken (Wine's CoCancelCall does nothing), so ending the
// process is the one way out; the output is finished first.
#include "callboard.h"
#include "commands.h"
#include "dumpio.h"
#include "handles.h"
#include "options.h"
#include "utf.h"

#include <cwchar>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr DWORD kTickMs = 50;

// Runs work; an error that ends it becomes one line through report, and kDumpFailed. The
// line itself takes memory: where even that is missing, the exit code alone says so.
template <class Work, class Report>
int Guarded(Work work, Report report) {
  try {
    return work();
  } catch (const std::exception& e) {
    try {
      report(L"accdump: " + ExceptionMessage(e.what()) + L"\n");
    } catch (...) {
    }
  } catch (...) {
    try {
      report(L"accdump: an error of no known kind\n");
    } catch (...) {
    }
  }
  return kDumpFailed;
}

// The call running now, if it has outlasted timeout seconds (0: no timeout).
bool Outlasted(const TCallSnapshot& call, double timeout) {
  return timeout > 0 && call.Outlasted(static_cast<ULONGLONG>(timeout * 1000) + 1);
}

// The command's thread: an apartment of its own for the calls into the target.
struct TCommandRun {
  const TPlan& Plan;
  TDumpSession& Session;
  TDumpConsole& Console;
  TCommandCut Cut;
  int Code = kDumpFailed;
};

DWORD WINAPI Command(void* param) {
  TCommandRun& run = *static_cast<TCommandRun*>(param);
  const auto error = [&run](const std::wstring& s) { run.Console.Error(s); };
  run.Code = Guarded(
      [&run, &error] {
        ComInit com;
        TCommandIo io{[&run](const std::string& s) { return run.Console.Write(s); }, error};
        io.Cut = &run.Cut;
        return RunPlan(run.Plan, run.Session, io);
      },
      // The dump's messages follow its output; the other commands print as they end.
      [&run, &error](const std::wstring& line) {
        if (run.Plan.Streams())
          run.Session.Message(line);
        else
          error(line);
      });
  return 0;
}

// Ends the process at once: a walk still running makes no further call into the target.
[[noreturn]] void End(TDumpConsole& console, int code) {
  console.ClearProgress();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}

[[noreturn]] void EndOnWriteError(TDumpConsole& console) {
  if (!console.ReaderGone()) console.Error(console.WriteErrorText());
  End(console, kDumpFailed);
}

// The dump streamed: the output finished where the walk stands, the process ended with
// kDumpNoAnswer.
void CheckDumpTimeout(const TDumpOptions& options, TDumpSession& session, TDumpConsole& console) {
  const TCallSnapshot call = TCallBoard::Instance().Current();
  if (!Outlasted(call, options.Timeout)) return;
  TDumpStatus status;
  status.Incomplete = DumpNoAnswerText(call.Call, options.Timeout);
  const bool still = session.Abandon(call.Call, status, [&call] {
    return TCallBoard::Instance().Current().Serial == call.Serial;
  });
  if (!still) return;  // it answered after all
  if (session.WriteFailed()) EndOnWriteError(console);
  console.Error(session.Messages() + L"accdump: " + status.Incomplete + L"\n");
  End(console, kDumpNoAnswer);
}

// Any other command prints once it has its answer, so nothing of it is cut short; one that
// left its output so far (the check) gets it printed, finished.
void CheckTimeout(const TPlan& plan, TDumpConsole& console, TCommandCut& cut) {
  if (plan.TimesItself()) return;
  const TCallSnapshot call = TCallBoard::Instance().Current();
  if (!Outlasted(call, plan.Dump.Timeout)) return;
  wchar_t seconds[32];
  std::swprintf(seconds, 32, L"%g", plan.Dump.Timeout);
  const std::wstring why = L"the target stopped answering: " + std::wstring(call.Call) +
                           L" gave no answer within " + seconds + L" s";
  std::string out;
  if (cut.Take(
          call.Call, why,
          [&call] { return TCallBoard::Instance().Current().Serial == call.Serial; }, out)) {
    if (!console.Write(out) || !console.Finish()) EndOnWriteError(console);
  } else if (TCallBoard::Instance().Current().Serial != call.Serial) {
    return;  // it answered after all
  }
  console.Error(L"accdump: " + why + L"\n");
  End(console, kDumpNoAnswer);
}

// The command runs on a thread of its own, this one watches it.
int Run(const std::vector<std::wstring>& args) {
  TDumpConsole console;
  TPlan plan;
  std::wstring error;
  if (!ParsePlan(args, plan, error)) {
    console.Error(UsageErrorText(error));
    return kDumpUsage;
  }
  TDumpSession session(plan.Dump, console);
  TCommandRun run{plan, session, console, {}, kDumpFailed};
  const ULONGLONG started = GetTickCount64();
  const KernelHandle thread(CreateThread(nullptr, 0, Command, &run, 0, nullptr));
  if (!thread.Get()) {
    Command(&run);  // no second thread to be had: the command without a watcher
  } else {
    while (WaitForSingleObject(thread.Get(), kTickMs) == WAIT_TIMEOUT) {
      if (!plan.Streams()) {
        CheckTimeout(plan, console, run.Cut);
        continue;
      }
      if (!session.Flush()) EndOnWriteError(console);
      CheckDumpTimeout(plan.Dump, session, console);
      console.Progress(session.Counts(), GetTickCount64() - started);
    }
  }
  // Whatever the command, an output that did not arrive whole ends it with kDumpFailed.
  if (!session.Flush() || session.WriteFailed() || !console.Finish()) EndOnWriteError(console);
  console.ClearProgress();
  console.Error(session.Messages());
  return run.Code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  return Guarded([argc, argv] { return Run(std::vector<std::wstring>(argv + 1, argv + argc)); },
                 [](const std::wstring& line) { TDumpConsole().Error(line); });
}
