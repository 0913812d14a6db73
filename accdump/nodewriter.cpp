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

// A negative count must become 0 before the cast: a level of 0 asks for 2 * (0 - 1) = -2 spaces,
// which as a size_t would be too long for any string.
std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

std::string NumberOrNull(bool has, LONG n) { return has ? std::to_string(n) : std::string("null"); }

}  // namespace

std::string JsonString(std::wstring_view text) {
  std::string out = "\"";
  ForEachCodePoint(text, [&out](char32_t c, bool lone) {
    // Half of a surrogate pair has no UTF-8 form, so it is escaped by its number before anything
    // tries to encode it.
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
    // The controls with a short escape have returned above; the rest get the numeric one. JSON
    // would accept DEL and C1 raw, but a terminal may act on them.
    if (IsControl(c)) return AppendEscape(out, c);
    AppendUtf8(out, c);
  });
  out += '"';
  return out;
}

std::string HwndText(HWND wnd) {
  char buf[32];
  // Eight is a minimum width, not a limit: 0x1A2B prints as 0x00001A2B, and a wider handle keeps
  // all its digits.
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

std::wstring ShownText(const TPropRead& read) {
  return read.Hr == S_OK && read.Outcome != TPropOutcome::Failure ? read.Text : kReadoutErrorText;
}

std::string ReadoutValueText(const TDumpReadout& r, TAccProp prop) {
  if (!r.Present) return "null";
  const TPropRead& v = r[prop];
  const bool has = v.HasNumber && v.Hr == S_OK;
  return JsonString(ShownText(v)) + (has ? " (" + std::to_string(v.Number) + ")" : "");
}

std::string ReadoutValueJson(const TDumpReadout& r, TAccProp prop) {
  if (!r.Present) return "null";
  const TPropRead& v = r[prop];
  const bool has = v.HasNumber && v.Hr == S_OK;
  std::string out =
      "{\"text\": " + JsonString(ShownText(v)) + ", \"number\": " + NumberOrNull(has, v.Number);
  if (PropDef(prop).Dump.Shape == TPropShape::Role) {
    const std::string id = has ? RoleId(v.Number) : std::string();
    out += ", \"id\": " + (id.empty() ? std::string("null") : "\"" + id + "\"");
  }
  return out + "}";
}

std::string HresultJson(HRESULT hr) { return JsonString(HresultText(hr)); }

std::string HresultName(HRESULT hr) {
  const wchar_t* name = HresultConstantName(hr);
  return name ? Utf8(name) : std::string();
}

std::string HresultHex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

namespace {

std::vector<std::string> Flags(const TDumpReadout& r) {
  const TPropRead& state = r[TAccProp::State];
  if (!r.Present || !state.HasNumber || state.Hr != S_OK) return {};
  return StateFlagNames(state.Number);
}

std::string FlagsJson(const TDumpReadout& r) {
  const TPropRead& state = r[TAccProp::State];
  if (!r.Present || !state.HasNumber || state.Hr != S_OK) return "null";
  std::string out = "[";
  for (const std::string& name : Flags(r)) out += (out.size() > 1 ? ", \"" : "\"") + name + "\"";
  return out + "]";
}

// The row's read where the readout holds it, else null (the flags, the node's place).
const TPropRead* Held(const TDumpReadout& r, const TPropDef& def) {
  return static_cast<std::size_t>(def.Prop) < kHeldProps ? &r[def.Prop] : nullptr;
}

// A failed call's result, or S_OK: a readout not made has asked nothing.
HRESULT FailureOf(const TDumpNodeView& node, const TPropDef& def) {
  const TPropRead* v = Held(*node.Readout, def);
  return node.Readout->Present && v && v->Outcome == TPropOutcome::Failure ? v->Hr : S_OK;
}

// The rows with a key, joined by sep: "key": value, and beside each failed call
// "key_error": "0x80004001 E_NOTIMPL"; place false leaves out the node's place.
std::string RowMembers(const TDumpNodeView& node, const std::string& lead, const std::string& sep,
                       bool place) {
  std::string out;
  for (const TPropDef& def : kAccProps) {
    if (!def.Dump.Key || (!place && def.Dump.Source == TPropSource::Place)) continue;
    HRESULT failed = S_OK;
    out += lead + "\"" + def.Dump.Key + "\": " + RowJson(node, def, &failed) + sep;
    if (failed != S_OK)
      out += lead + "\"" + def.Dump.Key + "_error\": " + HresultJson(failed) + sep;
  }
  return out;
}

// An Always column's text.
std::string ColumnText(const TDumpNodeView& node, const TPropDef& def) {
  const TDumpReadout& r = *node.Readout;
  switch (def.Dump.Shape) {
  case TPropShape::Rect: return RectText(node.Rect);
  case TPropShape::Number: return std::to_string(node.ChildId);
  default: break;
  }
  if (def.Dump.Source == TPropSource::Walk) return VisibleText(node.Name);
  const TPropRead* v = Held(r, def);
  return r.Present && v ? VisibleText(ShownText(*v)) : std::string("-");
}

// The columns of a line: the Always rows joined by " | ", then "label: text" of each
// labelled row the node answers (most answer none, and a column of failure texts would
// bury the ones that have one); event: an event's line, which has no place and only the
// Watched labels.
std::string Columns(const TDumpNodeView& node, bool event) {
  std::string out;
  out.reserve(160);  // a usual line's length: grown once, not at every column
  bool first = true;
  for (const TPropDef& def : kAccProps) {
    if (def.Dump.Column != TPropColumn::Always) continue;
    if (event && def.Dump.Source == TPropSource::Place) continue;
    if (!first) out += " | ";
    out += ColumnText(node, def);
    first = false;
  }
  const TDumpReadout& r = *node.Readout;
  if (!r.Present) return out;
  for (const TPropDef& def : kAccProps) {
    const TPropColumn c = def.Dump.Column;
    if (c != TPropColumn::Watched && (event || c != TPropColumn::Answered)) continue;
    const TPropRead* v = Held(r, def);
    if (!v || v->Outcome != TPropOutcome::Answer) continue;
    out += " | ";
    out += def.Dump.ColumnLabel;
    out += ": ";
    out += VisibleText(v->Text);
  }
  return out;
}

}  // namespace

std::string RowJson(const TDumpNodeView& node, const TPropDef& def, HRESULT* failed) {
  const TDumpReadout& r = *node.Readout;
  if (failed) *failed = FailureOf(node, def);
  const TPropRead* v = Held(r, def);
  switch (def.Dump.Shape) {
  case TPropShape::Shown:
    if (def.Dump.Source == TPropSource::Walk) return JsonString(node.Name);
    return r.Present && v ? JsonString(ShownText(*v)) : std::string("null");
  case TPropShape::Answer:
    return r.Present && v && v->Outcome == TPropOutcome::Answer ? JsonString(v->Text)
                                                                : std::string("null");
  case TPropShape::Role:
  case TPropShape::State: return ReadoutValueJson(r, def.Prop);
  case TPropShape::Flags: return FlagsJson(r);
  case TPropShape::Number: return std::to_string(node.ChildId);
  case TPropShape::Rect: return RectJson(node.Rect);
  }
  return "null";
}

std::string DumpWindowJson(const TDumpWindow& window) {
  const RECT& c = window.Client;
  // RECT holds edges, the printed form wants sizes: left 100 and right 900 give a width of 800.
  const TAccLocation client{c.left, c.top, c.right - c.left, c.bottom - c.top};
  return "{\"hwnd\": \"" + HwndText(window.Hwnd) + "\", \"class\": " + JsonString(window.Class) +
         ", \"title\": " + JsonString(window.Title) + ", \"client\": " + RectJson(&client) + "}";
}

std::string NodeTextLine(const TDumpNodeView& node, bool path) {
  std::string line = path ? node.Path + "  " : std::string();
  if (node.Root) line += "client object: ";
  line += Spaces(2 * (node.Level - 1));
  line += Columns(node, false);
  if (node.Readout->ChildWindow)
    line += " | window " + HwndText(node.Readout->ChildWindow) + " \"" +
            VisibleText(node.Readout->ChildWindowClass) + "\"";
  return line;
}

std::string NodeJsonMembers(const TDumpNodeView& node, const std::string& in) {
  std::string out = in + "\"" + kPathKey + "\": \"" + node.Path + "\",\n";
  out += RowMembers(node, in, ",\n", true);
  if (node.Readout->ChildWindow)
    out += in + "\"window\": {\"hwnd\": \"" + HwndText(node.Readout->ChildWindow) +
           "\", \"class\": " + JsonString(node.Readout->ChildWindowClass) + "},\n";
  return out;
}

namespace {

TDumpNodeView EventView(std::wstring_view name, const TDumpReadout& r) {
  TDumpNodeView view;
  view.Name = name;
  view.Readout = &r;
  return view;
}

}  // namespace

std::string ReadoutTextColumns(std::wstring_view name, const TDumpReadout& r) {
  return " | " + Columns(EventView(name, r), true);
}

std::string ReadoutJsonMembers(std::wstring_view name, const TDumpReadout& r) {
  std::string out = RowMembers(EventView(name, r), "", ", ", false);
  return out.substr(0, out.size() - 2);
}

const TPropDef* DumpRow(std::string_view key) {
  for (const TPropDef& def : kAccProps)
    if (def.Dump.Key && key == def.Dump.Key) return &def;
  return nullptr;
}

std::string RowLine(const TDumpNodeView& node, const TPropDef* def) {
  if (!def) return node.Path;
  const TDumpReadout& r = *node.Readout;
  const TPropRead* v = Held(r, *def);
  if (r.Present && v && v->Outcome == TPropOutcome::Failure)
    return Utf8(PropText(*v, TPropForm::Dump));
  switch (def->Dump.Shape) {
  case TPropShape::Flags: {
    std::string text;
    for (const std::string& f : Flags(r)) text += (text.empty() ? "" : " ") + f;
    return text;
  }
  case TPropShape::Number: return std::to_string(node.ChildId);
  case TPropShape::Rect: return node.Rect ? RectText(node.Rect) : std::string();
  default: break;
  }
  // The walk's name stands where no readout was made (a child that refused IAccessible).
  if (def->Dump.Source == TPropSource::Walk)
    return r.Present && v->Outcome == TPropOutcome::None ? std::string() : VisibleText(node.Name);
  return r.Present && v->Outcome == TPropOutcome::Answer ? VisibleText(v->Text) : std::string();
}

std::string RowJsonValue(const TDumpNodeView& node, const TPropDef* def) {
  if (!def) return JsonString(Utf16(node.Path));
  HRESULT failed = S_OK;
  const std::string value = RowJson(node, *def, &failed);
  return failed != S_OK ? "{\"error\": " + HresultJson(failed) + "}" : value;
}

std::wstring NodePropertyKeys() {
  std::wstring keys = Utf16(kPathKey);
  for (const TPropDef& def : kAccProps)
    if (def.Dump.Key) keys += L", " + Utf16(def.Dump.Key);
  return keys;
}
