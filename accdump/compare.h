// Comparing a window's tree with an earlier JSON dump of it, node by node by path: what a
// CI job runs as its accessibility regression test. The file is read twice and held in
// neither: once before the walk, to refuse what is no whole dump before the target is asked
// anything, and once after, node by node beside the tree just walked.
#pragma once

#include "jsonreader.h"
#include "nodepath.h"
#include "session.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One node as both sides hold it, its children apart.
struct TCompareNode {
  std::wstring Name;
  TDumpReadout Readout;  // not Present: role, state and default action are null
  LONG ChildId = CHILDID_SELF;
  std::optional<TAccLocation> Rect;
  // Which of the rows compared as answers (TPropCompare::Answer, bit 0 the first) the side has
  // at all: dumps made before they were recorded lack them, which is no difference.
  unsigned KnownProps = ~0u;
};

// What a dump says besides its nodes.
struct TCompareHeader {
  bool HasClient = false;  // dumps made before the window's client area was recorded lack it
  POINT ClientOrigin = {0, 0};
  bool HasWindow = false;  // the window's class and title, as the dump's header gave them
  std::wstring Class, Title;
  std::size_t Nodes = 0;  // in the file, the client object's included
};

struct TFieldChange {
  std::string Field;             // the JSON key: "name", "role", ..., "child_id", "rect"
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

// A node below which the walk's rules cut, in the file or in the window: nothing below it
// is compared.
struct TCompareCut {
  TAccPath Path;
  std::wstring Name;
  std::string Why;  // "depth" or "cycle", as "children_cut" says it
};

// What a comparison came to.
struct TCompareResult {
  std::vector<TCompareCut> Cuts;
  std::size_t Nodes = 0;  // nodes compared, in both the file and the window
  std::size_t Added = 0, Removed = 0, Changed = 0;
  std::vector<std::string> Fields;  // the fields compared, in the order of a node's JSON
};

// The first pass: false with a message for anything that is not a whole accdump JSON dump
// (not JSON, a truncated file, a missing or mistyped member, a dump marked incomplete).
bool ReadCompareHeader(TJsonInput& in, TCompareHeader& header, std::wstring& error);

// The second: names, roles, states, default actions, values, descriptions, help texts,
// shortcuts, child ids and the structure, the client object's included; with location also
// the rectangles, each relative to its own dump's client origin. Each difference goes to
// diff as it is found, in the order of the file.
bool CompareWithTree(TJsonInput& in, const TCompareHeader& header, const TDumpTree& tree,
                     const TDumpWindow& window, bool location,
                     const std::function<void(const TDifference&)>& diff, TCompareResult& result,
                     std::wstring& error);

// One difference as a line of the text form, and as an item of the JSON's "differences".
std::string DifferenceText(const TDifference& d);
std::string DifferenceJson(const TDifference& d);
// The text form's lines of the cuts ("cut PATH NAME: depth 1000, not compared below"),
// before its last line.
std::string CompareCutsText(const TCompareResult& result);
// The text form's last line.
std::string CompareSummaryText(const TCompareResult& result);
// The JSON form around its differences (items joined by ",\n").
std::string CompareJson(const TDumpWindow& window, const TCompareResult& result,
                        const std::string& differences);
