#include "nodewriter.h"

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

std::string VisibleText(std::wstring_view text) { return Utf8(OneLineText(text)); }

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
  return "{\"text\": " + JsonString(role ? r.Role : r.State) + ", \"number\": " +
         (role ? NumberOrNull(r.HasRoleNumber, r.RoleNumber)
               : NumberOrNull(r.HasStateNumber, r.StateNumber)) +
         "}";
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
  line += Spaces(2 * (node.Level - 1));
  line += VisibleText(node.Name);
  line += " | " + (r.Present ? VisibleText(r.Role) : std::string("-"));
  line += " | " + (r.Present ? VisibleText(r.State) : std::string("-"));
  line += " | " + RectText(node.Rect);
  // Only an action there is: most objects answer none, and a column of failure texts
  // would bury the ones that have one.
  if (r.Present && !r.DefAction.empty() && r.DefAction != kReadoutErrorText)
    line += " | action: " + VisibleText(r.DefAction);
  return line;
}

std::string NodeJsonMembers(const TDumpNodeView& node, const std::string& in) {
  const TDumpReadout& r = *node.Readout;
  std::string out = in + "\"path\": \"" + node.Path + "\",\n";
  out += in + "\"name\": " + JsonString(node.Name) + ",\n";
  out += in + "\"role\": " + ReadoutValueJson(r, true) + ",\n";
  out += in + "\"state\": " + ReadoutValueJson(r, false) + ",\n";
  out += in + "\"default_action\": " + (r.Present ? JsonString(r.DefAction) : std::string("null")) +
         ",\n";
  out += in + "\"child_id\": " + std::to_string(node.ChildId) + ",\n";
  out += in + "\"rect\": " + RectJson(node.Rect) + ",\n";
  return out;
}

std::string ReadoutTextColumns(std::wstring_view name, const TDumpReadout& r) {
  return " | " + VisibleText(name) + " | " + VisibleText(r.Role) + " | " + VisibleText(r.State);
}

std::string ReadoutJsonMembers(std::wstring_view name, const TDumpReadout& r) {
  return "\"name\": " + JsonString(name) + ", \"role\": " + ReadoutValueJson(r, true) +
         ", \"state\": " + ReadoutValueJson(r, false) +
         ", \"default_action\": " + JsonString(r.DefAction);
}
