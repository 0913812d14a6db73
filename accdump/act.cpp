#include "act.h"

#include "accprops.h"
#include "callboard.h"
#include "commands.h"
#include "matching.h"
#include "utf.h"

#include <cstdio>

std::vector<TActCall> SetElementValue(const TAccElement& element, const std::wstring& value) {
  std::vector<TActCall> calls;
  if (!element.Acc) return calls;
  const Variant child(element.ChildId);
  TActCall set{"put_accValue", 0, element.ChildId, S_OK, {}};
  set.Value = value;
  {
    // The length is passed along, so a null character inside value does not cut the BSTR short.
    // The text is built ahead of the TTargetCall object, which keeps the allocation outside the
    // span marked as a call into the target.
    const Bstr text(SysAllocStringLen(value.data(), static_cast<UINT>(value.size())));
    TTargetCall call(L"put_accValue");
    set.Result = element.Acc->put_accValue(child.Get(), text.Get());
  }
  calls.push_back(set);
  return calls;
}

std::vector<TActCall> ActOnElement(const TAccElement& element, bool doAction) {
  std::vector<TActCall> calls;
  if (!element.Acc) return calls;
  const Variant child(element.ChildId);
  TActCall select{"accSelect", kActSelectFlags, element.ChildId, S_OK, {}};
  {
    // The block ends the TTargetCall object as soon as accSelect returns, before the record is
    // stored and before a second one is opened for the default action.
    TTargetCall call(L"accSelect");
    select.Result = element.Acc->accSelect(kActSelectFlags, child.Get());
  }
  calls.push_back(select);
  if (doAction) {
    TActCall action{"accDoDefaultAction", 0, element.ChildId, S_OK, {}};
    TTargetCall call(L"accDoDefaultAction");
    action.Result = element.Acc->accDoDefaultAction(child.Get());
    calls.push_back(action);
  }
  return calls;
}

std::string ActCallText(const TActCall& call) {
  const std::string child = std::to_string(call.ChildId);
  if (call.Call == "accSelect") {
    // Only the one combination ActOnElement uses is spelled out by name; other flags are shown as
    // a decimal number.
    std::string flags = call.Flags == kActSelectFlags ? "SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION"
                                                      : std::to_string(call.Flags);
    return call.Call + "(" + flags + ", " + child + ")";
  }
  if (call.Call == "put_accValue")
    return call.Call + "(" + child + ", " + JsonString(call.Value) + ")";
  return call.Call + "(" + child + ")";
}

namespace {

// What the calls were made on: a simple element is asked through its parent.
std::string CallOn(const TAccPath& path, const TAccElement& element) {
  // An object is named by its own path, a simple element by its parent's. With one step that
  // parent is the client object; with three steps the first two are printed. A simple element's
  // path must have at least one step, or there is no last step to cut off.
  if (!element.Simple()) return AccPathText(path);
  if (path.size() == 1) return "the client object";
  return AccPathText(TAccPath(path.begin(), path.end() - 1));
}

}  // namespace

namespace {

std::string CallsJson(const std::vector<TActCall>& calls, const std::string& on) {
  std::string out;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const TActCall& c = calls[k];
    const std::string name = HresultName(c.Result);
    out +=
        std::string(k ? "," : "") + "\n    {\"call\": \"" + c.Call + "\", \"on\": \"" + on + "\"";
    // Flags and value are written just for the call that takes them, so a reader of the JSON must
    // expect the keys to differ from call to call.
    if (c.Call == "accSelect") out += ", \"flags\": " + std::to_string(c.Flags);
    if (c.Call == "put_accValue") out += ", \"value\": " + JsonString(c.Value);
    out += ", \"child_id\": " + std::to_string(c.ChildId) + ", \"hresult\": \"" +
           HresultHex(c.Result) +
           "\", \"result\": " + (name.empty() ? std::string("null") : "\"" + name + "\"") + "}";
  }
  return out;
}

}  // namespace

int RunAct(const TPlan& plan, HWND wnd, const TCommandIo& io) {
  TAccPath path = plan.Path;
  int code = kDumpOk;
  if (plan.Find.Any() && !FindOne(plan, wnd, io, path, code)) return code;
  const bool doAction = plan.Command == TCommand::Do;
  const bool setValue = plan.Command == TCommand::SetValue;
  std::vector<TActCall> calls;
  TAccElement element;
  TDumpWalk walk;
  TPathLookup lookup;
  WalkDumpWindow(
      wnd, plan.Dump, walk,
      PathWalker(path, lookup,
                 [&](TDumpTree& tree, TAccWalkHost& host) {
                   element = lookup.Element;
                   calls = setValue ? SetElementValue(element, plan.SetValue)
                                    : ActOnElement(element, doAction);
                   return WalkElement(lookup, path, tree, host, false);
                 }),
      [](const TDumpTree&, std::size_t) { return true; }, path.empty());
  if (!PathFound(walk, path, lookup, io.Err, code)) {
    if (code == kDumpNoWindow) io.NotThere();
    return code;
  }
  if (!element.Acc) {
    io.Err(L"accdump: the node at " + AccPathWide(path) +
           L" refused IAccessible: there is nothing to call\n");
    return kDumpFailed;
  }
  const std::string on = CallOn(path, element);
  std::string out;
  if (plan.Dump.Json) {
    out = "{\n  \"window\": " + DumpWindowJson(walk.Window) + ",\n  \"path\": \"" +
          AccPathText(path) + "\",\n  \"calls\": [" + CallsJson(calls, on) + "\n  ],\n";
    out += "  \"complete\": " + std::string(walk.Incomplete.empty() ? "true" : "false") + ",\n";
    out += "  \"element\": " +
           (walk.Kept.empty() ? std::string("null") : KeptNodeJson(walk.Kept[0], "  ").substr(2)) +
           "\n}\n";
  } else {
    for (const TActCall& c : calls) {
      const std::string name = HresultName(c.Result);
      out += ActCallText(c) + " on " + on + ": " + HresultHex(c.Result) +
             (name.empty() ? "" : " " + name) + "\n";
    }
    if (!walk.Kept.empty()) out += FoundLine(walk.Kept[0]);
    if (!walk.Incomplete.empty()) out += "!! incomplete: " + Utf8(walk.Incomplete) + "\n";
  }
  io.Out(out);
  if (walk.Code == kDumpTargetEnded) {
    io.Err(walk.Err);
    return kDumpTargetEnded;
  }
  // The action decides: "Выполнить" too goes on to the action whatever accSelect said.
  const TActCall& decisive = calls.back();
  if (decisive.Result != S_OK) {
    const std::string name = HresultName(decisive.Result);
    io.Err(L"accdump: " + Utf16(ActCallText(decisive)) + L" on " + Utf16(on) + L" failed: " +
           Utf16(HresultHex(decisive.Result)) + (name.empty() ? L"" : L" " + Utf16(name)) + L"\n");
    return kDumpFailed;
  }
  return kDumpOk;
}
