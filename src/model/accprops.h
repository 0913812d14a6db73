// Every property an accessible object has, as one table: which IAccessible call reads it,
// how accdump writes it (its JSON key, its text column, its comparison), its label in the
// window and its line there. Readers of one object (accdump, the properties view) go
// through the table; the finder's readout and the walk keep their own fixed calls, so their
// cost does not grow with it. Adding a property is one row, its reader and its test.
//
// Each read keeps three outcomes apart: an answer (S_OK with something in it), none
// (S_FALSE, or S_OK with an empty answer: the platform's "the object has none") and a
// failure (any other result, kept with its HRESULT).
#pragma once

#include "acctree.h"

#include <cstddef>
#include <string>
#include <vector>

// The rows a readout holds come first (kHeldProps of them), so a readout is an array
// indexed by the row; the table itself is in the order a dump writes its rows.
enum class TAccProp : unsigned char {
  Name,
  Role,
  State,
  DefAction,
  Value,
  Description,
  Help,
  Shortcut,
  // made from another row, or the walk's own
  Flags,
  ChildId,
  Location,
  // the properties window's only
  ChildCount,
  Focus,      // objects only
  Selection,  // objects only
};
inline constexpr std::size_t kHeldProps = static_cast<std::size_t>(TAccProp::Shortcut) + 1;

enum class TPropOutcome : unsigned char { Answer, None, Failure };

// Where a dump takes a row's value from.
enum class TPropSource : unsigned char {
  Read,   // asked by the readout, through the row's reader
  Walk,   // the walk's own answer (the name); a readout asks it only where no walk ran
  Place,  // where the walk found the node (child id, rectangle): an event's object has none
  State,  // made from the state row's number (the flags)
};

// The form of a row's value in a dump.
enum class TPropShape : unsigned char {
  Shown,   // its text as shown, the fixed texts for none and failure included
  Answer,  // the answer's text; null for none and failure
  Role,    // {"text", "number", "id"}
  State,   // {"text", "number"}
  Flags,   // the state's bits by name
  Number,  // a plain number
  Rect,    // {"left", "top", "width", "height"}, or null
};

// Where a row shows in the text lines of a dump.
enum class TPropColumn : unsigned char {
  None,
  Always,    // a column of every node's line (and of an event's, but for the node's place)
  Answered,  // "label: text" in a node's line, where the node answers it
  Watched,   // the same, in an event's line too
};

// What --compare looks at.
enum class TPropCompare : unsigned char {
  Ignored,   // not compared (the flags repeat the state)
  Shown,     // the text as shown
  Answer,    // the outcome, a failure's result, the answer's text; dumps made before the
             // row was recorded lack it, which is no difference
  Number,    // the number where both sides have one (texts are the system's language's),
             // else the text
  Location,  // the rectangle relative to its client area, under --compare-location only
};

// How accdump writes a row; Key is null for a row it does not.
struct TPropDumpForm {
  const char* Key;  // its JSON member, "KEY_error" beside a failure, --get's key, --compare's field
  TPropSource Source;
  TPropShape Shape;
  TPropColumn Column;
  const char* ColumnLabel;  // of an Answered or Watched column
  TPropCompare Compare;
};

struct TPropValue;

struct TPropDef {
  TAccProp Prop;
  // The IAccessible member that reads it, as the call board names it; null for what the
  // caller already holds (the child id) or makes from another row (the flags).
  const wchar_t* Call;
  const wchar_t* Label;  // in the properties window
  int WindowLine;        // its line in the properties window (1 the first), 0 for none
  bool ObjectOnly;       // asked of an object (CHILDID_SELF) only: a simple element has none
  TPropDumpForm Dump;
  // Reads the property of acc for childId (acc is not null); null for the flags.
  TPropValue (*Read)(IAccessible* acc, LONG childId);
};

// In the order a dump writes them.
extern const TPropDef kAccProps[14];
const TPropDef& PropDef(TAccProp prop);
// Whether the row is read for childId (the object rows only for CHILDID_SELF).
bool PropApplies(const TPropDef& def, LONG childId);

// One read as it is kept: the outcome, the call's result, the answer's text and number.
struct TPropRead {
  TPropOutcome Outcome = TPropOutcome::None;
  bool HasNumber = false;
  HRESULT Hr = S_OK;  // what the call returned (S_OK for what needs no call)
  LONG Number = 0;    // role and state as VT_I4, the child count, the child id
  std::wstring Text;  // the answer's text form; empty for none and failure
};

// One focused or selected child: by child id, or an object of its own (with its name as the
// walk reads names). The reference is let go of as a marked call.
struct TPropTarget {
  LONG ChildId = CHILDID_SELF;  // CHILDID_SELF with Object set: an object; alone: the object itself
  TTargetRef<IAccessible> Object;
  std::wstring ObjectName;

  TPropTarget() = default;
  TPropTarget(TPropTarget&&) = default;
  TPropTarget& operator=(TPropTarget&&) = default;
};

struct TPropValue : TPropRead {
  TAccProp Prop = TAccProp::Name;
  TAccLocation Location;             // for Location
  std::vector<TPropTarget> Targets;  // for Focus and Selection
};

// Reads one property (Prop set, outcome None, for a row that does not apply to childId or
// has no reader).
TPropValue ReadAccProp(IAccessible* acc, LONG childId, TAccProp prop);
// Every row the properties window shows that applies to childId, in the window's order.
std::vector<TPropValue> ReadWindowProps(IAccessible* acc, LONG childId);

// The constant's name of a result that callers meet (S_OK, E_NOTIMPL, RPC_E_DISCONNECTED, ...),
// or null.
const wchar_t* HresultConstantName(HRESULT hr);
// "0x80004001 E_NOTIMPL" (the name where the code is a common one), "0x80040200".
std::wstring HresultText(HRESULT hr);

// The texts of a read. Dump: the answer, "none", "error 0x80004001 E_NOTIMPL". Window: the
// answer, "|Нет|", "|Ошибка 0x80004001 E_NOTIMPL|" (framed by bars as the form's failures).
enum class TPropForm { Dump, Window };
std::wstring PropText(const TPropRead& value, TPropForm form);
inline constexpr wchar_t kPropNoneText[] = L"|Нет|";
inline constexpr wchar_t kPropFailurePrefix[] = L"|Ошибка ";

// The rectangle as the dump prints it: "19,32 428x32".
std::wstring LocationText(const TAccLocation& r);
