#include "commands.h"

int RunPlan(const TPlan& plan, TDumpSession& session, const TCommandIo& io) {
  if (plan.Command == TCommand::Help) return RunHelp(plan, io);
  std::wstring error, hint;
  // The hint is for the plain dump, where a frame is the likely mistake.
  const HWND wnd = FindDumpTarget(plan.Dump, error, plan.Streams() ? &hint : nullptr);
  if (!wnd) {
    io.Err(L"accdump: " + error + L"\n");
    return kDumpNoWindow;
  }
  session.Message(hint);
  switch (plan.Command) {
  case TCommand::Help: break;
  case TCommand::Dump: return RunDumpCommand(plan, wnd, session, io);
  case TCommand::Find: return RunFind(plan, wnd, io);
  case TCommand::Do:
  case TCommand::Select:
  case TCommand::SetValue: return RunAct(plan, wnd, io);
  case TCommand::Get: return RunGet(plan, wnd, io);
  case TCommand::Watch: return RunWatchCommand(plan, wnd, io);
  case TCommand::Compare: return RunCompare(plan, wnd, io);
  }
  return kDumpFailed;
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
