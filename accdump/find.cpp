// --find: every node of the whole walk that matches, with its path.
#include "commands.h"
#include "matching.h"
#include "utf.h"

int RunFind(const TPlan& plan, HWND wnd, const TCommandIo& io) {
  TDumpWalk walk;
  int code = kDumpOk;
  if (!FindMatches(wnd, plan, walk, io.Err, code)) return code;
  std::string out;
  if (plan.Dump.Json) {
    out = "{\n  \"window\": " + DumpWindowJson(walk.Window) + ",\n";
    out += std::string("  \"complete\": ") + (walk.Incomplete.empty() ? "true" : "false") + ",\n";
    out += "  \"incomplete\": " +
           (walk.Incomplete.empty() ? std::string("null") : JsonString(walk.Incomplete)) + ",\n";
    out += "  \"matches\": [";
    for (std::size_t k = 0; k < walk.Kept.size(); ++k)
      out += (k ? ",\n" : "\n") + KeptNodeJson(walk.Kept[k], "    ");
    out += walk.Kept.empty() ? "]\n}\n" : "\n  ]\n}\n";
  } else {
    for (const TKeptNode& n : walk.Kept) out += FoundLine(n);
    if (!walk.Incomplete.empty()) out += "!! incomplete: " + Utf8(walk.Incomplete) + "\n";
  }
  io.Out(out);
  if (!walk.Err.empty()) io.Err(walk.Err);
  // Comes before the test for no matches: a walk that broke off cannot say that no such node
  // exists, so its own code wins.
  if (walk.Code != kDumpOk) return walk.Code;
  if (walk.Kept.empty()) {
    io.NotThere();
    io.Err(L"accdump: no node " + FindText(plan.Find) + L"\n");
    return kDumpNoWindow;
  }
  return kDumpOk;
}
