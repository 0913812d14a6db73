// One node as accdump prints it, in text and in JSON, with its properties taken from one
// place: the dump's stream, the found nodes, the acted-on element, the watch's readout and
// the comparison all write through here. Written by hand rather than through a JSON
// library, because the dump streams trees of millions of nodes piece by piece.
#pragma once

#include "accprops.h"
#include "acctree.h"
#include "nodepath.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One property of the table beside the readout's columns, its three outcomes apart.
struct TDumpProp {
  TAccProp Prop = TAccProp::Value;
  TPropOutcome Outcome = TPropOutcome::None;
  HRESULT Hr = S_OK;
  std::wstring Text;  // the answer; empty for none and failure
  bool Failed() const { return Outcome == TPropOutcome::Failure; }
};

// What one node answered, each property asked once. Role, state and default action keep
// the readout's texts (its failure text included); the name is the walk's, so only its
// result is kept here. Present is false for a child that refused IAccessible (nothing to
// ask) and for nodes added after the target had gone.
struct TDumpReadout {
  bool Present = false;
  std::wstring Role, State, DefAction;
  bool HasRoleNumber = false, HasStateNumber = false;
  LONG RoleNumber = 0, StateNumber = 0;
  HRESULT NameHr = S_OK, RoleHr = S_OK, StateHr = S_OK, ActionHr = S_OK;
  // The table's rows written through it (IsDumpProp), in table order; none for a readout
  // that has none.
  std::vector<TDumpProp> Props;
  // The read of prop, or one of none where there is none.
  const TDumpProp& Prop(TAccProp prop) const;
  // The child window whose client object this is, shown in place of the window object
  // that answered nothing (AccWindowClient), and that window's class.
  HWND ChildWindow = nullptr;
  std::wstring ChildWindowClass;
};

// Whether accdump writes the row through the table rather than by rules of its own.
inline bool IsDumpProp(const TPropDef& def) { return def.Dump != TPropDump::Own; }

// Whether a call's result is a failure rather than an answer or none.
inline bool CallFailed(HRESULT hr) { return hr != S_OK && hr != S_FALSE; }

// The window a dump is of, as the header shows it.
struct TDumpWindow {
  HWND Hwnd = nullptr;
  std::wstring Class;
  std::wstring Title;
  RECT Client = {};  // the client area in screen pixels, what rectangles are relative to
};

// One node as accdump shows it.
struct TDumpNodeView {
  int Level = 1;  // 1: a top-level node
  std::wstring_view Name;
  const TDumpReadout* Readout = nullptr;
  LONG ChildId = CHILDID_SELF;
  const TAccLocation* Rect = nullptr;
  std::string Path;   // "2/0/5" (nodepath.h); the client object's is kRootPathText
  bool Root = false;  // the window's client object, printed before its children
};

// One node's line of the text form, indented by its level; with path, the path first.
std::string NodeTextLine(const TDumpNodeView& node, bool path);
// The members of one node's JSON object before its children, each on a line of its own at
// indent spaces and followed by ",\n": path, name, role, state, default_action, child_id,
// value, description, help, shortcut, rect, and "KEY_error" beside each that failed.
std::string NodeJsonMembers(const TDumpNodeView& node, const std::string& indent);
// A node's readout on one line, as the watch prints an event's object:
// " | name | role | state" and "\"name\": ..., \"role\": ..., ..." (default_action last).
std::string ReadoutTextColumns(std::wstring_view name, const TDumpReadout& readout);
std::string ReadoutJsonMembers(std::wstring_view name, const TDumpReadout& readout);
// A role or a state: "\"text\" (number)" in text, {"text", "number"} in JSON; null without
// a readout.
std::string ReadoutValueText(const TDumpReadout& readout, bool role);
std::string ReadoutValueJson(const TDumpReadout& readout, bool role);
// One property of the node by its JSON key or the table's ("value", "flags", "action"...),
// as one line of text: a string as itself, anything else as its JSON. False for no such key.
bool NodeProperty(const TDumpNodeView& node, std::string_view key, std::string& text);
// Every key NodeProperty takes, for the help and the error of a key it does not.
std::wstring NodePropertyKeys();
// "error 0x80004001 E_NOTIMPL" / "0x80004001 E_NOTIMPL" for a failed call.
std::string HresultJson(HRESULT hr);
// A rectangle: "left,top widthxheight" or "no rect"; {"left", "top", "width", "height"}
// or null.
std::string RectText(const TAccLocation* rect);
std::string RectJson(const TAccLocation* rect);
// The "window" object of the JSON forms.
std::string DumpWindowJson(const TDumpWindow& window);

// A JSON string literal (quotes included) in UTF-8: control characters and lone
// surrogates escaped as \uXXXX, every other character as itself.
std::string JsonString(std::wstring_view text);
// A window handle as the dumps print it: 0x and at least eight hex digits.
std::string HwndText(HWND wnd);
// The text form of a name: EscapedLineText (control characters and lone surrogates made
// visible as \n, \t, \r or \uXXXX, so one node stays one line; a backslash as \\) in UTF-8.
std::string VisibleText(std::wstring_view text);
