// Comparing a window's tree with an earlier JSON dump of it, node by node by path: what a
// CI job runs as its accessibility regression test.
#pragma once

#include "nodepath.h"
#include "session.h"

#include <optional>
#include <string>
#include <vector>

// One node as both sides hold it.
struct TCompareNode {
  std::wstring Name;
  TDumpReadout Readout;  // not Present: role, state and default action are null
  LONG ChildId = CHILDID_SELF;
  std::optional<TAccLocation> Rect;
  bool ChildrenCut = false;  // the dump was made with --depth and did not list them
  // Which of the table's text properties (IsDumpProp rows, bit 0 the first) the side has
  // at all: dumps made before they were recorded lack them, which is no difference.
  unsigned KnownProps = ~0u;
  std::vector<TCompareNode> Children;
};

struct TCompareDoc {
  bool HasClient = false;  // dumps made before the window's client area was recorded lack it
  POINT ClientOrigin = {0, 0};
  bool HasWindow = false;  // the window's class and title, as the dump's header gave them
  std::wstring Class, Title;
  bool HasRoot = false;  // the window's client object (dumps of before lack it)
  TCompareNode Root;
  std::vector<TCompareNode> Top;
};

// Reads an earlier `accdump --format json` document (through nlohmann/json). False with a message
// for anything that is not one: not JSON (a truncated file), a missing or mistyped member, a dump
// marked incomplete.
bool ReadCompareDoc(const std::string& bytes, TCompareDoc& doc, std::wstring& error);
// The same form of a tree just walked.
TCompareDoc CompareDocFromTree(const TDumpTree& tree, const TDumpWindow& window);

struct TFieldChange {
  std::string Field;             // "name", "role", "state", "default_action", "child_id", "rect"
  std::string TextOld, TextNew;  // as the text form shows them
  std::string JsonOld, JsonNew;  // as JSON values
};

struct TDifference {
  enum Kind { Added, Removed, Changed } What = Changed;
  TAccPath Path;
  bool Root = false;      // the window's client object (path kRootPathText)
  std::wstring Name;      // the node's name (the new one where it changed)
  std::size_t Nodes = 1;  // Added, Removed: the node and all below it
  std::vector<TFieldChange> Fields;
};

// Names, roles, states, default actions, values, descriptions, help texts, shortcuts, child
// ids and the structure, the client object's included; with location also
// the rectangles, each relative to its own dump's client origin.
std::vector<TDifference> CompareDocs(const TCompareDoc& earlier, const TCompareDoc& now,
                                     bool location);

std::string FormatDifferencesText(const std::vector<TDifference>& diffs, std::size_t compared);
std::string FormatDifferencesJson(const std::vector<TDifference>& diffs, std::size_t compared,
                                  const TDumpWindow& window, bool location);
// Every node of a document, for the "compared" count.
std::size_t CountNodes(const std::vector<TCompareNode>& nodes);
