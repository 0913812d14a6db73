#include "dumpstream.h"
#include "linetext.h"
#include "utf.h"

#include <cstdint>
#include <cstdio>

namespace {

// ---- escapes ----

void AppendEscape(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", unit & 0xFFFF);
  out += buf;
}

// C0, DEL and C1: what a terminal or a JSON reader may take for something else.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string HwndText(HWND wnd) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return buf;
}

namespace {

std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

// JSON: a node at level L opens at 4L spaces and its keys sit two further in; the
// document's keys (level 0) sit at 2.
std::string JsonIndent(int level) { return Spaces(4 * level); }
std::string JsonKeys(int level) { return Spaces(4 * level + 2); }

std::string RefusedText(int level, LONG count) {
  return std::string(level == 0 ? "the client object's" : "its") + " child count, " +
         std::to_string(count) + ", was refused";
}

}  // namespace

// ---- escaping ----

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

std::string VisibleText(std::wstring_view text) { return Utf8(OneLineText(text)); }

// ---- the stream ----

void TDumpStream::Header(const TDumpWindow& window) {
  window_ = window;
  open_.assign(1, Open());
  started_ = false;
}

void TDumpStream::Start() {
  if (started_) return;
  started_ = true;
  const TDumpWindow& window = window_;
  if (json_) {
    ready_ += "{\n  \"window\": " + DumpWindowJson(window) + ",\n";
    ready_ += "  \"children\": [";
  } else {
    ready_ += "window: class \"" + VisibleText(window.Class) + "\", title \"" +
              VisibleText(window.Title) + "\"\n";
  }
}

void TDumpStream::Node(const TDumpNodeView& node) {
  Start();
  CloseTo(node.Level - 1);
  Open& parent = open_.back();
  if (!Shows(node.Level)) {
    // Past the last level shown: only counted, for its parent's "+N not shown".
    if (parent.Level == node.Level - 1) ++parent.Children;
    return;
  }
  ++parent.Children;
  Open self;
  self.Level = node.Level;
  if (json_) {
    ready_ += parent.Children > 1 ? ",\n" : "\n";
    JsonNode(node);
  } else if (LastShown(node.Level)) {
    self.Held = TextLine(node);
  } else {
    ready_ += TextLine(node) + "\n";
  }
  open_.push_back(std::move(self));
}

void TDumpStream::Refused(int level, LONG count) {
  if (!Shows(level)) return;
  Start();
  CloseTo(level);
  Open& node = open_.back();
  if (node.Level != level) return;
  node.Refused = count;
  if (!json_ && node.Held.empty())
    ready_ += Spaces(2 * level) + "!! no children listed: " + RefusedText(level, count) + "\n";
}

void TDumpStream::Stalled(int level, const std::wstring& what) {
  if (maxDepth_ != kDumpAllDepths && level > maxDepth_) level = maxDepth_;
  Start();
  CloseTo(level);
  Open& node = open_.back();
  // In JSON the top level's stall is the document's own, which its end says.
  if (node.Level > 0) node.Stall = what;
  if (!json_ && node.Held.empty())
    ready_ += Spaces(2 * node.Level) + "!! stopped here: " + Utf8(what) + "\n";
}

void TDumpStream::Finish(const TDumpStatus& status) {
  if (finished_) return;
  Start();
  finished_ = true;
  CloseTo(0);
  Open& document = open_.front();
  if (json_) {
    ready_ += document.Children > 0 && Shows(1) ? "\n  ]" : "]";
    if (document.Refused >= 0)
      ready_ += ",\n  \"children_refused\": " + std::to_string(document.Refused);
    ready_ += std::string(",\n  \"complete\": ") + (status.Incomplete.empty() ? "true" : "false");
    ready_ += ",\n  \"incomplete\": " +
              (status.Incomplete.empty() ? std::string("null") : JsonString(status.Incomplete)) +
              "\n}\n";
  } else if (!status.Incomplete.empty()) {
    ready_ += "!! incomplete: " + Utf8(status.Incomplete) + "\n";
  }
}

void TDumpStream::CloseTo(int level) {
  while (open_.size() > 1 && open_.back().Level > level) {
    Close(open_.back());
    open_.pop_back();
  }
}

void TDumpStream::Close(Open& node) {
  const bool cut = LastShown(node.Level) && node.Children > 0;
  if (!json_) {
    if (!LastShown(node.Level)) return;  // written as it came, marks included
    ready_ += node.Held;
    if (cut) ready_ += " | +" + std::to_string(node.Children) + " not shown";
    ready_ += "\n";
    const std::string marks = Spaces(2 * node.Level) + "!! ";
    if (node.Refused >= 0)
      ready_ += marks + "no children listed: " + RefusedText(node.Level, node.Refused) + "\n";
    if (!node.Stall.empty()) ready_ += marks + "stopped here: " + Utf8(node.Stall) + "\n";
    return;
  }
  const std::string keys = JsonKeys(node.Level);
  if (cut) {
    ready_ += keys + "\"children\": null,\n" + keys +
              "\"children_not_shown\": " + std::to_string(node.Children);
  } else {
    ready_ += LastShown(node.Level) ? keys + "\"children\": [" : std::string();
    ready_ += node.Children > 0 ? "\n" + keys + "]" : "]";
  }
  if (node.Refused >= 0)
    ready_ += ",\n" + keys + "\"children_refused\": " + std::to_string(node.Refused);
  if (!node.Stall.empty()) ready_ += ",\n" + keys + "\"incomplete\": " + JsonString(node.Stall);
  ready_ += "\n" + JsonIndent(node.Level) + "}";
}

std::string TDumpStream::TextLine(const TDumpNodeView& node) const {
  return DumpTextLine(node, paths_);
}

std::string DumpWindowJson(const TDumpWindow& window) {
  const RECT& c = window.Client;
  return "{\"hwnd\": \"" + HwndText(window.Hwnd) + "\", \"class\": " + JsonString(window.Class) +
         ", \"title\": " + JsonString(window.Title) +
         ", \"client\": {\"left\": " + std::to_string(c.left) +
         ", \"top\": " + std::to_string(c.top) +
         ", \"width\": " + std::to_string(c.right - c.left) +
         ", \"height\": " + std::to_string(c.bottom - c.top) + "}}";
}

std::string DumpTextLine(const TDumpNodeView& node, bool path) {
  const TDumpReadout& r = *node.Readout;
  std::string line = path ? node.Path + "  " : std::string();
  line += Spaces(2 * (node.Level - 1));
  line += VisibleText(node.Name);
  line += " | " + (r.Present ? VisibleText(r.Role) : std::string("-"));
  line += " | " + (r.Present ? VisibleText(r.State) : std::string("-"));
  if (const TAccLocation* rect = node.Rect)
    line += " | " + std::to_string(rect->Left) + "," + std::to_string(rect->Top) + " " +
            std::to_string(rect->Width) + "x" + std::to_string(rect->Height);
  else
    line += " | no rect";
  // Only an action there is: most objects answer none, and a column of failure texts
  // would bury the ones that have one.
  if (r.Present && !r.DefAction.empty() && r.DefAction != kReadoutErrorText)
    line += " | action: " + VisibleText(r.DefAction);
  return line;
}

void TDumpStream::JsonNode(const TDumpNodeView& node) {
  const TDumpReadout& r = *node.Readout;
  const std::string in = JsonKeys(node.Level);
  auto value = [&](const char* key, const std::wstring& text, bool hasNumber, LONG number) {
    ready_ += in + "\"" + key + "\": {\"text\": " + JsonString(text) + ", \"number\": ";
    ready_ += hasNumber ? std::to_string(number) : std::string("null");
    ready_ += "},\n";
  };
  ready_ += JsonIndent(node.Level) + "{\n";
  ready_ += in + "\"path\": \"" + node.Path + "\",\n";
  ready_ += in + "\"name\": " + JsonString(node.Name) + ",\n";
  if (r.Present) {
    value("role", r.Role, r.HasRoleNumber, r.RoleNumber);
    value("state", r.State, r.HasStateNumber, r.StateNumber);
    ready_ += in + "\"default_action\": " + JsonString(r.DefAction) + ",\n";
  } else {
    ready_ +=
        in + "\"role\": null,\n" + in + "\"state\": null,\n" + in + "\"default_action\": null,\n";
  }
  ready_ += in + "\"child_id\": " + std::to_string(node.ChildId) + ",\n";
  if (const TAccLocation* rect = node.Rect) {
    ready_ += in + "\"rect\": {\"left\": " + std::to_string(rect->Left) +
              ", \"top\": " + std::to_string(rect->Top) +
              ", \"width\": " + std::to_string(rect->Width) +
              ", \"height\": " + std::to_string(rect->Height) + "},\n";
  } else {
    ready_ += in + "\"rect\": null,\n";
  }
  // The children's key waits for the first child or the close where the level is the
  // last shown: it is either a list or a count then.
  if (!LastShown(node.Level)) ready_ += in + "\"children\": [";
}
