#include "commands.h"
#include "options.h"

#include <algorithm>

namespace {

constexpr DWORD kLookAgainMs = 100;

int RunCommand(const TPlan& plan, HWND wnd, TDumpSession& session, const TCommandIo& io) {
  return CommandDef(plan.Command).Run(plan, wnd, session, io);
}

// --wait: until the deadline passes (0: the first look only).
class TDeadline {
public:
  explicit TDeadline(double seconds)
      : end_(GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0 + 0.5)) {}
  // Sleeps before the next look; false once there is no time left for one.
  bool Again() const {
    const ULONGLONG now = GetTickCount64();
    if (now >= end_) return false;
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(end_ - now, kLookAgainMs)));
    return true;
  }

private:
  ULONGLONG end_;
};

}  // namespace

int RunPlan(const TPlan& plan, TDumpSession& session, const TCommandIo& io) {
  if (!CommandDef(plan.Command).Window) return RunCommand(plan, nullptr, session, io);
  const TDeadline deadline(plan.WaitSeconds);
  std::wstring error, hint;
  HWND wnd = nullptr;
  // The hint is for the plain dump, where a frame is the likely mistake.
  while (!(wnd = FindDumpTarget(plan.Dump, error, plan.Streams() ? &hint : nullptr)) &&
         deadline.Again()) {
  }
  if (!wnd) {
    io.Err(L"accdump: " + error + L"\n");
    return kDumpNoWindow;
  }
  session.Message(hint);
  // The commands that look for a node print once they have it, so a look that found
  // nothing is kept back and made again while there is time.
  const bool looksForNode = plan.HasPath || plan.Find.Any();
  if (!looksForNode || plan.WaitSeconds <= 0 || plan.Command == TCommand::Watch)
    return RunCommand(plan, wnd, session, io);
  for (;;) {
    std::string out;
    std::wstring err;
    bool absent = false;
    TCommandIo held{[&out](const std::string& s) {
                      out += s;
                      return true;
                    },
                    [&err](const std::wstring& s) { err += s; }, [&absent] { absent = true; }};
    const int code = RunCommand(plan, wnd, session, held);
    if (!(absent && code == kDumpNoWindow && IsWindow(wnd) && deadline.Again())) {
      const bool written = out.empty() || io.Out(out);
      if (!err.empty()) io.Err(err);
      return written ? code : kDumpFailed;
    }
  }
}

TDumpRun RunAccdump(const std::vector<std::wstring>& args) {
  TDumpRun run;
  TPlan plan;
  std::wstring error;
  if (!ParsePlan(args, plan, error)) {
    run.Code = kDumpUsage;
    run.Err = UsageErrorText(error);
    return run;
  }
  TDumpStringSink sink;
  TDumpSession session(plan.Dump, sink);
  std::string out;
  std::wstring err;
  const TCommandIo io{[&out](const std::string& s) {
                        out += s;
                        return true;
                      },
                      [&err](const std::wstring& s) { err += s; }};
  run.Code = RunPlan(plan, session, io);
  // A command writes either through io or into the session, never both.
  run.Out = sink.Text() + out;
  run.Err = err + session.Messages();
  return run;
}
