#include "nodewriter.h"

#include "accnames.h"
#include "linetext.h"
#include "utf.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendEscape(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", unit & 0xFFFF);
  out += buf;
}

// C0, DEL and C1: what a terminal or a JSON reader may take for something else.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

std::string NumberOrNull(bool has, LONG n) { return has ? std::to_string(n) : std::string("null"); }

}  // namespace

std::string JsonString(std::wstring_view text) {
  std::string out = "\"";
  ForEachCodePoint(text, [&out](char32_t c, bool lone) {
    if (lone) return AppendEscape(out, c);
    switch (c) {
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    case U'\b': out += "\\b"; return;
    case U'\f': out += "\\f"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    default: break;
    }
    if (IsControl(c)) return AppendEscape(out, c);
    AppendUtf8(out, c);
  });
  out += '"';
  return out;
}

std::string HwndText(HWND wnd) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return buf;
}

std::string VisibleText(std::wstring_view text) { return Utf8(EscapedLineText(text)); }

std::string RectText(const TAccLocation* rect) {
  if (!rect) return "no rect";
  return std::to_string(rect->Left) + "," + std::to_string(rect->Top) + " " +
         std::to_string(rect->Width) + "x" + std::to_string(rect->Height);
}

std::string RectJson(const TAccLocation* rect) {
  if (!rect) return "null";
  return "{\"left\": " + std::to_string(rect->Left) + ", \"top\": " + std::to_string(rect->Top) +
         ", \"width\": " + std::to_string(rect->Width) +
         ", \"height\": " + std::to_string(rect->Height) + "}";
}

std::string ReadoutValueText(const TDumpReadout& r, bool role) {
  if (!r.Present) return "null";
  const bool has = role ? r.HasRoleNumber : r.HasStateNumber;
  const LONG number = role ? r.RoleNumber : r.StateNumber;
  return JsonString(role ? r.Role : r.State) + (has ? " (" + std::to_string(number) + ")" : "");
}

std::string ReadoutValueJson(const TDumpReadout& r, bool role) {
  if (!r.Present) return "null";
  std::string out = "{\"text\": " + JsonString(role ? r.Role : r.State) + ", \"number\": " +
                    (role ? NumberOrNull(r.HasRoleNumber, r.RoleNumber)
                          : NumberOrNull(r.HasStateNumber, r.StateNumber));
  if (role) {
    const std::string id = r.HasRoleNumber ? RoleId(r.RoleNumber) : std::string();
    out += ", \"id\": " + (id.empty() ? std::string("null") : "\"" + id + "\"");
  }
  return out + "}";
}

std::string HresultJson(HRESULT hr) { return JsonString(HresultText(hr)); }

namespace {

std::string FlagsJson(const TDumpReadout& r) {
  if (!r.Present || !r.HasStateNumber) return "null";
  std::string out = "[";
  for (const std::string& name : StateFlagNames(r.StateNumber))
    out += (out.size() > 1 ? ", \"" : "\"") + name + "\"";
  return out + "]";
}

std::string PropJson(const TDumpReadout& r, const TDumpProp& p) {
  if (!r.Present || p.Outcome != TPropOutcome::Answer) return "null";
  return JsonString(p.Text);
}

// The members of one node's properties, joined by sep: "key": value, and beside each
// failed call "key_error": "0x80004001 E_NOTIMPL".
std::string PropMembers(std::wstring_view name, const TDumpReadout& r, const std::string& lead,
                        const std::string& sep) {
  std::string out;
  auto add = [&](const char* key, const std::string& value, bool failed, HRESULT hr) {
    out += lead + "\"" + key + "\": " + value + sep;
    if (failed) out += lead + "\"" + key + "_error\": " + HresultJson(hr) + sep;
  };
  const bool p = r.Present;
  add("name", JsonString(name), p && CallFailed(r.NameHr), r.NameHr);
  add("role", ReadoutValueJson(r, true), p && CallFailed(r.RoleHr), r.RoleHr);
  add("state", ReadoutValueJson(r, false), p && CallFailed(r.StateHr), r.StateHr);
  add("flags", FlagsJson(r), false, S_OK);
  add("default_action", p ? JsonString(r.DefAction) : std::string("null"),
      p && CallFailed(r.ActionHr), r.ActionHr);
  for (const TPropDef& def : kAccProps) {
    if (!IsDumpProp(def)) continue;
    const TDumpProp& prop = r.Prop(def.Prop);
    add(def.JsonKey, PropJson(r, prop), p && prop.Failed(), prop.Hr);
  }
  return out;
}

// The text columns of the rows whose kind is least or wider, in table order, labelled by
// their JSON keys: only for a property the node answers; most answer none, and a column of
// failure texts would bury the ones that have one.
std::string PropColumns(const TDumpReadout& r, TPropDump least) {
  std::string out;
  if (!r.Present) return out;
  for (const TPropDef& def : kAccProps) {
    const TDumpProp& p = r.Prop(def.Prop);
    if (def.Dump < least || p.Outcome != TPropOutcome::Answer) continue;
    out += std::string(" | ") + def.JsonKey + ": " + VisibleText(p.Text);
  }
  return out;
}

}  // namespace

const TDumpProp& TDumpReadout::Prop(TAccProp prop) const {
  for (const TDumpProp& p : Props)
    if (p.Prop == prop) return p;
  static const TDumpProp none;
  return none;
}

std::string DumpWindowJson(const TDumpWindow& window) {
  const RECT& c = window.Client;
  const TAccLocation client{c.left, c.top, c.right - c.left, c.bottom - c.top};
  return "{\"hwnd\": \"" + HwndText(window.Hwnd) + "\", \"class\": " + JsonString(window.Class) +
         ", \"title\": " + JsonString(window.Title) + ", \"client\": " + RectJson(&client) + "}";
}

std::string NodeTextLine(const TDumpNodeView& node, bool path) {
  const TDumpReadout& r = *node.Readout;
  std::string line = path ? node.Path + "  " : std::string();
  if (node.Root) line += "client object: ";
  line += Spaces(2 * (node.Level - 1));
  line += VisibleText(node.Name);
  line += " | " + (r.Present ? VisibleText(r.Role) : std::string("-"));
  line += " | " + (r.Present ? VisibleText(r.State) : std::string("-"));
  line += " | " + RectText(node.Rect);
  // Only an action there is: most objects answer none, and a column of failure texts
  // would bury the ones that have one.
  if (r.Present && !r.DefAction.empty() && r.DefAction != kReadoutErrorText)
    line += " | action: " + VisibleText(r.DefAction);
  line += PropColumns(r, TPropDump::Column);
  if (r.ChildWindow)
    line += " | window " + HwndText(r.ChildWindow) + " \"" + VisibleText(r.ChildWindowClass) + "\"";
  return line;
}

std::string NodeJsonMembers(const TDumpNodeView& node, const std::string& in) {
  const TDumpReadout& r = *node.Readout;
  std::string out = in + "\"path\": \"" + node.Path + "\",\n";
  out += PropMembers(node.Name, r, in, ",\n");
  out += in + "\"child_id\": " + std::to_string(node.ChildId) + ",\n";
  out += in + "\"rect\": " + RectJson(node.Rect) + ",\n";
  if (r.ChildWindow)
    out += in + "\"window\": {\"hwnd\": \"" + HwndText(r.ChildWindow) +
           "\", \"class\": " + JsonString(r.ChildWindowClass) + "},\n";
  return out;
}

std::string ReadoutTextColumns(std::wstring_view name, const TDumpReadout& r) {
  return " | " + VisibleText(name) + " | " + VisibleText(r.Role) + " | " + VisibleText(r.State) +
         PropColumns(r, TPropDump::WatchColumn);
}

std::string ReadoutJsonMembers(std::wstring_view name, const TDumpReadout& r) {
  std::string out = PropMembers(name, r, "", ", ");
  return out.substr(0, out.size() - 2);
}

namespace {

struct TPropertyKey {
  const char* Key;
  const char* Alias;  // the property table's key, where it differs
};
// The keys of the rules of accdump's own, before and after the table's text properties.
const TPropertyKey kLeadKeys[] = {
    {"path", nullptr},  {"name", nullptr},  {"role", nullptr},
    {"state", nullptr}, {"flags", nullptr}, {"default_action", "action"},
};
const TPropertyKey kTailKeys[] = {{"child_id", "childId"}, {"rect", nullptr}};

// A JSON value as one line: a string as its text, null as nothing, the rest as JSON.
std::string PlainValue(const std::string& json, std::wstring_view text, bool isString) {
  if (json == "null") return std::string();
  return isString ? VisibleText(text) : json;
}

}  // namespace

bool NodeProperty(const TDumpNodeView& node, std::string_view key, std::string& text) {
  const TDumpReadout& r = *node.Readout;
  for (const TPropDef& def : kAccProps) {
    if (!IsDumpProp(def) || key != def.JsonKey) continue;
    const TDumpProp& p = r.Prop(def.Prop);
    if (r.Present && p.Failed())
      text = "error " + Utf8(HresultText(p.Hr));
    else
      text = PlainValue(PropJson(r, p), p.Text, true);
    return true;
  }
  const TPropertyKey* found = nullptr;
  auto look = [&](const TPropertyKey& k) {
    if (key == k.Key || (k.Alias && key == k.Alias)) found = &k;
  };
  for (const TPropertyKey& k : kLeadKeys) look(k);
  for (const TPropertyKey& k : kTailKeys) look(k);
  if (!found) return false;
  const std::string_view k = found->Key;
  if (k == "path")
    text = node.Path;
  else if (k == "name")
    text = VisibleText(node.Name);
  else if (k == "role")
    text = r.Present ? VisibleText(r.Role) : std::string();
  else if (k == "state")
    text = r.Present ? VisibleText(r.State) : std::string();
  else if (k == "flags") {
    text.clear();
    if (r.Present && r.HasStateNumber)
      for (const std::string& f : StateFlagNames(r.StateNumber))
        text += (text.empty() ? "" : " ") + f;
  } else if (k == "default_action")
    text = r.Present ? VisibleText(r.DefAction) : std::string();
  else if (k == "child_id")
    text = std::to_string(node.ChildId);
  else if (k == "rect")
    text = node.Rect ? RectText(node.Rect) : std::string();
  return true;
}

std::wstring NodePropertyKeys() {
  std::wstring keys;
  auto add = [&keys](const TPropertyKey& k) {
    if (!keys.empty()) keys += L", ";
    keys += Utf16(k.Key);
    if (k.Alias) keys += L" (" + Utf16(k.Alias) + L")";
  };
  for (const TPropertyKey& k : kLeadKeys) add(k);
  for (const TPropDef& def : kAccProps)
    if (IsDumpProp(def)) add({def.JsonKey, nullptr});
  for (const TPropertyKey& k : kTailKeys) add(k);
  return keys;
}
