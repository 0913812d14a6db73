#include "dumpstream.h"
#include "utf.h"

#include <cstdint>
#include <cstdio>

namespace {

// A negative n gives no spaces; cast straight to size_t it would ask for a huge string.
std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

// JSON: a node at level L opens at 4L spaces and its keys sit two further in; the
// document's keys (level 0) sit at 2.
std::string JsonIndent(int level) { return Spaces(4 * level); }
std::string JsonKeys(int level) { return Spaces(4 * level + 2); }

// "depth 1000", "cycle": what the JSON's "children_cut" says first.
std::string CutText(TAccCut why) {
  return why == TAccCut::Depth ? "depth " + std::to_string(kMaxAccDepth) : "cycle";
}

std::string RefusedText(int level, LONG count) {
  return std::string(level == 0 ? "the client object's" : "its") + " child count, " +
         std::to_string(count) + ", was refused";
}

}  // namespace

// ---- the stream ----

void TDumpStream::Header(const TDumpWindow& window) {
  window_ = window;
  open_.assign(1, Open());
  started_ = false;
  Start();
}

// Opens the document once, whoever comes first. The other events call it too, so a stream that got
// no Header still begins properly, with an empty window_.
void TDumpStream::Start() {
  if (started_) return;
  started_ = true;
  const TDumpWindow& window = window_;
  if (json_) {
    ready_ += "{\n  \"window\": " + DumpWindowJson(window) + ",\n";
  } else {
    ready_ += "window: class \"" + VisibleText(window.Class) + "\", title \"" +
              VisibleText(window.Title) + "\"\n";
  }
}

void TDumpStream::Root(const TDumpNodeView& root) {
  Start();
  if (!json_) {
    ready_ += TextLine(root) + "\n";
    return;
  }
  std::string members = NodeJsonMembers(root, "    ");
  // No key follows inside "root", and JSON allows no comma before the closing brace. This counts
  // on NodeJsonMembers ending in exactly these two characters.
  members.resize(members.size() - 2);  // its last ",\n"
  ready_ += "  \"root\": {\n" + members + "\n  },\n";
}

void TDumpStream::CountFailed(int level, HRESULT hr) {
  if (!Shows(level)) return;
  Start();
  CloseTo(level);
  Open& node = open_.back();
  if (node.Level == level) node.CountHr = hr;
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
    // The key of the children waits for the first of them: a failed count makes it null.
    if (parent.Children == 1)
      ready_ +=
          (parent.Level == 0 ? std::string("  ") : JsonKeys(parent.Level)) + "\"children\": [\n";
    else
      ready_ += ",\n";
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
  // A held line is not out yet, so its mark has to wait for Close, or it would stand above the
  // node it belongs to.
  if (!json_ && node.Held.empty())
    ready_ += Spaces(2 * level) + "!! no children listed: " + RefusedText(level, count) + "\n";
}

void TDumpStream::Cut(int level, TAccCut why) {
  if (!Shows(level)) return;
  Start();
  CloseTo(level);
  Open& node = open_.back();
  if (node.Level != level) return;
  node.Cut = why;
  if (!json_ && node.Held.empty()) ready_ += Spaces(2 * level) + "!! cut: " + CutText(why) + "\n";
}

void TDumpStream::Stalled(int level, const std::wstring& what) {
  // Nodes past the last level shown are not on the stack, so a stall down there is told on their
  // ancestor at that level.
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
    // Without Shows(1) this could close a list that Node never opened, as it counts hidden
    // top-level nodes too.
    if (document.Children > 0 && Shows(1))
      ready_ += "\n  ]";
    else if (document.CountHr != S_OK)
      ready_ += "  \"children\": null,\n  \"children_error\": " + HresultJson(document.CountHr);
    else
      ready_ += "  \"children\": []";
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
    if (node.Cut != TAccCut::None) ready_ += marks + "cut: " + CutText(node.Cut) + "\n";
    if (!node.Stall.empty()) ready_ += marks + "stopped here: " + Utf8(node.Stall) + "\n";
    return;
  }
  const std::string keys = JsonKeys(node.Level);
  if (cut) {
    ready_ += keys + "\"children\": null,\n" + keys +
              "\"children_not_shown\": " + std::to_string(node.Children);
  } else if (node.Children > 0) {
    ready_ += "\n" + keys + "]";
  } else if (node.CountHr != S_OK) {
    ready_ +=
        keys + "\"children\": null,\n" + keys + "\"children_error\": " + HresultJson(node.CountHr);
  } else if (node.Cut != TAccCut::None) {
    ready_ += keys + "\"children\": null,\n" + keys +
              "\"children_cut\": " + (node.Cut == TAccCut::Depth ? "\"depth\"" : "\"cycle\"");
  } else {
    ready_ += keys + "\"children\": []";
  }
  if (node.Refused >= 0)
    ready_ += ",\n" + keys + "\"children_refused\": " + std::to_string(node.Refused);
  if (!node.Stall.empty()) ready_ += ",\n" + keys + "\"incomplete\": " + JsonString(node.Stall);
  ready_ += "\n" + JsonIndent(node.Level) + "}";
}

std::string TDumpStream::TextLine(const TDumpNodeView& node) const {
  return NodeTextLine(node, paths_);
}

void TDumpStream::JsonNode(const TDumpNodeView& node) {
  // The children's key waits for the first child or the close: a list, a count past the
  // last level shown, or null for a count that failed.
  ready_ += JsonIndent(node.Level) + "{\n" + NodeJsonMembers(node, JsonKeys(node.Level));
}
