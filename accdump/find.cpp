#include "find.h"

#include "accnames.h"
#include "commands.h"
#include "utf.h"

#include <algorithm>
#include <cwchar>

namespace {

// Case folded the system's way, so Cyrillic and Greek fold too.
std::wstring Fold(const std::wstring& s) {
  if (s.empty()) return s;
  std::wstring out(s);
  CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

bool RoleMatches(const TDumpReadout& r, const std::wstring& role) {
  if (!r.Present) return false;
  const TPropRead& read = r[TAccProp::Role];
  const bool has = read.HasNumber && read.Hr == S_OK;
  // A role's number is decimal digits, as the dump prints it; anything else is a text.
  const bool number =
      !role.empty() && role.size() <= 9 &&
      std::all_of(role.begin(), role.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
  if (number) return has && read.Number == std::wcstol(role.c_str(), nullptr, 10);
  // The role's name ("push_button") is the same in every language; its text is the system's.
  LONG id = 0;
  if (RoleFromId(role, id) && has && read.Number == id) return true;
  return Fold(ShownText(read)) == Fold(role);
}

bool Matches(const TDumpTree& tree, std::size_t i, const TFindOptions& f) {
  const std::wstring& name = tree.NameOf(i);
  const TDumpReadout& r = tree.InfoOf(i).Readout;
  if (f.ByName && name != f.Name) return false;
  if (f.ByRole && !RoleMatches(r, f.Role)) return false;
  if (f.ByContains && Fold(name).find(Fold(f.Contains)) == std::wstring::npos) return false;
  if (f.ByValue) {
    const TPropRead& value = r[TAccProp::Value];
    if (!(r.Present && value.Outcome == TPropOutcome::Answer && value.Text == f.Value))
      return false;
  }
  const TPropRead& state = r[TAccProp::State];
  if (f.ByState && !(r.Present && state.HasNumber && state.Hr == S_OK &&
                     (state.Number & f.StateBits) == f.StateBits))
    return false;
  return true;
}

}  // namespace

std::wstring FindText(const TFindOptions& f) {
  std::wstring text;
  auto add = [&text](const std::wstring& part) { text += (text.empty() ? L"" : L", ") + part; };
  if (f.ByName) add(L"named \"" + f.Name + L"\"");
  if (f.ByRole) add(L"of role \"" + f.Role + L"\"");
  if (f.ByContains) add(L"whose name holds \"" + f.Contains + L"\"");
  if (f.ByValue) add(L"of value \"" + f.Value + L"\"");
  if (f.ByState) add(L"in state " + f.State);
  return text;
}

std::string FoundLine(const TKeptNode& node) { return NodeTextLine(node.View(), true) + "\n"; }

bool FindMatches(HWND wnd, const TPlan& plan, TDumpWalk& walk,
                 const std::function<void(const std::wstring&)>& err, int& code) {
  WalkDumpWindow(
      wnd, plan.Dump, walk, nullptr,
      [&plan](const TDumpTree& tree, std::size_t i) { return Matches(tree, i, plan.Find); }, true);
  if (walk.Code == kDumpNoClientObject || walk.Code == kDumpFailed || walk.Code == kDumpNoAnswer) {
    WalkFailed(walk, err, code);
    return false;
  }
  return true;
}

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
  if (walk.Code != kDumpOk) return walk.Code;
  if (walk.Kept.empty()) {
    io.NotThere();
    io.Err(L"accdump: no node " + FindText(plan.Find) + L"\n");
    return kDumpNoWindow;
  }
  return kDumpOk;
}
