// One node as accdump prints it, in text and in JSON, with its properties taken from one
// place: the dump's stream, the found nodes, the acted-on element, the watch's readout and
// the comparison all write through here. Written by hand rather than through a JSON
// library, because the dump streams trees of millions of nodes piece by piece.
#pragma once

#include "accprops.h"
#include "acctree.h"
#include "nodepath.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What one node answered, each row asked once, indexed by row (the rows a readout holds,
// TAccProp's first). Texts are the answers: ShownText gives the text a dump shows. The
// name's text is the walk's (the node's), so only its outcome is held here. Present is
// false for a child that refused IAccessible (nothing to ask) and for nodes added after the
// target had gone.
struct TDumpReadout {
  bool Present = false;
  std::array<TPropRead, kHeldProps> Rows;
  // The child window whose client object this is, shown in place of the window object
  // that answered nothing (AccWindowClient), and that window's class.
  HWND ChildWindow = nullptr;
  std::wstring ChildWindowClass;
  TPropRead& operator[](TAccProp prop) { return Rows[static_cast<std::size_t>(prop)]; }
  const TPropRead& operator[](TAccProp prop) const { return Rows[static_cast<std::size_t>(prop)]; }
};

// A read's text as the dump and the finder's readout show it: anything but S_OK is the
// readout's failure text.
std::wstring ShownText(const TPropRead& read);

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
// indent spaces and followed by ",\n": its path, then every row with a key in table order,
// with "KEY_error" beside each that failed.
std::string NodeJsonMembers(const TDumpNodeView& node, const std::string& indent);
// A node's readout on one line, as the watch prints an event's object: the rows but the
// node's place, " | name | role | state | value: ..." and "\"name\": ..., \"role\": ...".
std::string ReadoutTextColumns(std::wstring_view name, const TDumpReadout& readout);
std::string ReadoutJsonMembers(std::wstring_view name, const TDumpReadout& readout);
// A row's value as its JSON member has it, with failed set where the row's call failed.
std::string RowJson(const TDumpNodeView& node, const TPropDef& def, HRESULT* failed = nullptr);
// A role or a state: "\"text\" (number)" in text, {"text", "number"} in JSON; null without
// a readout.
std::string ReadoutValueText(const TDumpReadout& readout, TAccProp prop);
std::string ReadoutValueJson(const TDumpReadout& readout, TAccProp prop);
// The key --get takes for the node's path, beside the rows' keys.
inline constexpr char kPathKey[] = "path";
// The row a --get key names (its JSON key), or null; kPathKey is none.
const TPropDef* DumpRow(std::string_view key);
// One row (or the path, for a null row) as --get prints it: the answer, an empty text for
// none, "error 0x80004001 E_NOTIMPL" for a failure; a string made one line as itself.
std::string RowLine(const TDumpNodeView& node, const TPropDef* def);
// The same as one JSON value: the dump's, {"error": "0x80004001 E_NOTIMPL"} for a failure.
std::string RowJsonValue(const TDumpNodeView& node, const TPropDef* def);
// Every key --get takes, for the help and the error of a key it does not.
std::wstring NodePropertyKeys();
// "S_OK", "DISP_E_MEMBERNOTFOUND", ... for the codes a server commonly answers; else empty.
std::string HresultName(HRESULT hr);
// "0x80020003"
std::string HresultHex(HRESULT hr);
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
