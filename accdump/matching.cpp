#include "matching.h"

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

bool FindOne(const TPlan& plan, HWND wnd, const TCommandIo& io, TAccPath& path, int& code,
             TKeptNode* kept) {
  TDumpWalk find;
  if (!FindMatches(wnd, plan, find, io.Err, code)) return false;
  if (find.Code == kDumpTargetEnded) {
    io.Err(find.Err);
    code = kDumpTargetEnded;
    return false;
  }
  if (find.Kept.empty()) io.NotThere();
  if (find.Kept.size() != 1) {
    const std::wstring what = FindText(plan.Find);
    std::wstring text = find.Kept.empty() ? L"accdump: no node " + what + L"\n"
                                          : L"accdump: " + std::to_wstring(find.Kept.size()) +
                                                L" nodes " + what + L"; name one by --path:\n";
    for (const TKeptNode& n : find.Kept) text += Utf16(FoundLine(n));
    io.Err(text);
    code = kDumpNoWindow;
    return false;
  }
  path = find.Kept[0].Path;
  if (kept) *kept = std::move(find.Kept[0]);
  return true;
}
