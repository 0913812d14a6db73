// The dump: the whole window streamed into the session as the walk goes, or with --path
// one element's subtree, printed once the path is known to lead somewhere.
#include "commands.h"
#include "walks.h"

int RunDumpCommand(const TPlan& plan, HWND wnd, TDumpSession& session, const TCommandIo& io) {
  if (!plan.HasPath) return DumpWindow(wnd, plan.Dump, session);
  TPathLookup lookup;
  TDumpWalkHooks hooks;
  hooks.Walker = PathWalker(plan.Path, lookup, [&](TDumpTree& tree, TAccWalkHost& host) {
    return WalkElement(lookup, plan.Path, tree, host, true);
  });
  TDumpStringSink sink;
  TDumpSession own(plan.Dump, sink);
  TDumpWalk walk;
  walk.Code = DumpWindow(wnd, plan.Dump, own, &hooks);
  walk.Err = own.Messages();
  int code = kDumpOk;
  if (!PathFound(walk, plan.Path, lookup, io.Err, code)) {
    if (code == kDumpNoWindow) io.NotThere();
    return code;
  }
  io.Out(sink.Text());
  if (!walk.Err.empty()) io.Err(walk.Err);
  return walk.Code;
}
