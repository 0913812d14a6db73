// --get KEY: one property of one node, on one line, for scripts that test one thing.
#include "commands.h"
#include "matching.h"
#include "walks.h"

int RunGet(const TPlan& plan, HWND wnd, const TCommandIo& io) {
  int code = kDumpOk;
  TKeptNode node;
  if (plan.Find.Any()) {
    TAccPath path;
    if (!FindOne(plan, wnd, io, path, code, &node)) return code;
  } else {
    TDumpWalk walk;
    TPathLookup lookup;
    WalkDumpWindow(
        wnd, plan.Dump, walk,
        PathWalker(plan.Path, lookup,
                   [&](TDumpTree& tree, TAccWalkHost& host) {
                     return WalkElement(lookup, plan.Path, tree, host, false);
                   }),
        [](const TDumpTree&, std::size_t) { return true; }, plan.Path.empty());
    if (!PathFound(walk, plan.Path, lookup, io.Err, code)) return code;
    if (walk.Kept.empty()) {
      io.Err(walk.Err);
      return walk.Code != kDumpOk ? walk.Code : kDumpFailed;
    }
    if (walk.Code == kDumpTargetEnded) {
      io.Err(walk.Err);
      return kDumpTargetEnded;
    }
    node = std::move(walk.Kept[0]);
  }
  const TPropDef* row = DumpRow(plan.GetKey);  // null: the path (the key was checked)
  io.Out((plan.Dump.Json ? RowJsonValue(node.View(), row) : RowLine(node.View(), row)) + "\n");
  return kDumpOk;
}
