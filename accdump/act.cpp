#include "act.h"

#include "callboard.h"

#include <cstdio>

std::vector<TActCall> ActOnElement(const TAccElement& element, bool doAction) {
  std::vector<TActCall> calls;
  if (!element.Acc) return calls;
  const Variant child(element.ChildId);
  TActCall select{"accSelect", kActSelectFlags, element.ChildId, S_OK};
  {
    TTargetCall call(L"accSelect");
    select.Result = element.Acc->accSelect(kActSelectFlags, child.Get());
  }
  calls.push_back(select);
  if (doAction) {
    TActCall action{"accDoDefaultAction", 0, element.ChildId, S_OK};
    TTargetCall call(L"accDoDefaultAction");
    action.Result = element.Acc->accDoDefaultAction(child.Get());
    calls.push_back(action);
  }
  return calls;
}

std::string HresultName(HRESULT hr) {
  struct Name {
    HRESULT Code;
    const char* Text;
  };
  static const Name names[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_FAIL, "E_FAIL"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_POINTER, "E_POINTER"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
      {RPC_E_CALL_REJECTED, "RPC_E_CALL_REJECTED"},
      {RPC_E_SERVERFAULT, "RPC_E_SERVERFAULT"},
      {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "RPC_S_SERVER_UNAVAILABLE"},
      {HRESULT_FROM_WIN32(RPC_S_CALL_FAILED), "RPC_S_CALL_FAILED"},
  };
  for (const Name& n : names)
    if (n.Code == hr) return n.Text;
  return std::string();
}

std::string HresultHex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

std::string ActCallText(const TActCall& call) {
  const std::string child = std::to_string(call.ChildId);
  if (call.Call == "accSelect") {
    std::string flags = call.Flags == kActSelectFlags ? "SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION"
                                                      : std::to_string(call.Flags);
    return call.Call + "(" + flags + ", " + child + ")";
  }
  return call.Call + "(" + child + ")";
}
