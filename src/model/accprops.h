// Every property an accessible object has, as one table: which IAccessible call reads it,
// its key in a dump, its label in the window, how a comparison treats it and whether the
// window's properties view shows it. Readers of one object (accdump, the properties view)
// go through the table; the finder's readout and the walk keep their own fixed calls, so
// their cost does not grow with it. Adding a property is one row, its reader and its test.
//
// Each read keeps three outcomes apart: an answer (S_OK with something in it), none
// (S_FALSE, or S_OK with an empty answer: the platform's "the object has none") and a
// failure (any other result, kept with its HRESULT).
#pragma once

#include "acctree.h"

#include <cstddef>
#include <string>
#include <vector>

enum class TAccProp {
  Name,
  Value,
  Description,
  Role,
  State,
  Help,
  Shortcut,
  DefAction,
  Location,
  ChildCount,
  ChildId,
  Focus,      // objects only
  Selection,  // objects only
};

enum class TPropOutcome { Answer, None, Failure };

// What a comparison of two reads of one property looks at.
enum class TPropCompare {
  Ignored,  // not compared (the location has an option of its own; focus and selection
            // show in the state bits of the nodes concerned, so they would repeat them)
  Text,     // the answer's text
  Number,   // the answer's number where it has one (role, state, count), else its text
};

// How accdump shows a row it writes through the table (its text properties); the other
// rows it writes under rules of its own (name, role, state, action, rect, child id) or not
// at all.
enum class TPropDump {
  Own,
  Json,         // its JSON key (and "KEY_error"), a key of --get, a field of --compare
  Column,       // and a column of a node's text line where the node answers it
  WatchColumn,  // and of the watch's one-line readout too
};

struct TPropValue;

struct TPropDef {
  TAccProp Prop;
  // The IAccessible member that reads it, as the call board names it; null for what the
  // caller already holds (the child id).
  const wchar_t* Call;
  const char* JsonKey;
  const wchar_t* Label;  // in the properties window
  TPropCompare Compare;
  bool InWindow;    // shown in the properties window
  bool ObjectOnly;  // asked of an object (CHILDID_SELF) only: a simple element has none
  TPropDump Dump;
  // Reads the property of acc for childId (acc is not null).
  TPropValue (*Read)(IAccessible* acc, LONG childId);
};

// In the order the properties are read and shown.
extern const TPropDef kAccProps[13];
const TPropDef& PropDef(TAccProp prop);
// Whether the row is read for childId (the object rows only for CHILDID_SELF).
bool PropApplies(const TPropDef& def, LONG childId);

// One focused or selected child: by child id, or an object of its own (with its name as the
// walk reads names). The reference is let go of as a marked call.
struct TPropTarget {
  LONG ChildId = CHILDID_SELF;  // CHILDID_SELF with Object set: an object; alone: the object itself
  ComPtr<IAccessible> Object;
  std::wstring ObjectName;

  TPropTarget() = default;
  TPropTarget(TPropTarget&&) = default;
  TPropTarget& operator=(TPropTarget&&) = default;
  ~TPropTarget();
};

struct TPropValue {
  TAccProp Prop = TAccProp::Name;
  TPropOutcome Outcome = TPropOutcome::None;
  HRESULT Hr = S_OK;  // what the call returned (S_OK for what needs no call)
  std::wstring Text;  // the answer's text form; empty for none and failure
  bool HasNumber = false;
  LONG Number = 0;                   // role and state as VT_I4, the child count, the child id
  TAccLocation Location;             // for Location
  std::vector<TPropTarget> Targets;  // for Focus and Selection
};

// Reads one property (Prop set, outcome None, for a row that does not apply to childId).
TPropValue ReadAccProp(IAccessible* acc, LONG childId, TAccProp prop);
// Every row that applies to childId, in table order.
std::vector<TPropValue> ReadAccProps(IAccessible* acc, LONG childId);

// The constant's name of a result that callers meet (S_OK, E_NOTIMPL, RPC_E_DISCONNECTED, ...),
// or null.
const wchar_t* HresultConstantName(HRESULT hr);
// "0x80004001 E_NOTIMPL" (the name where the code is a common one), "0x80040200".
std::wstring HresultText(HRESULT hr);

// The texts of a read. Dump: the answer, "none", "error 0x80004001 E_NOTIMPL". Window: the
// answer, "|Нет|", "|Ошибка 0x80004001 E_NOTIMPL|" (framed by bars as the form's failures).
enum class TPropForm { Dump, Window };
std::wstring PropText(const TPropValue& value, TPropForm form);
inline constexpr wchar_t kPropNoneText[] = L"|Нет|";
inline constexpr wchar_t kPropFailurePrefix[] = L"|Ошибка ";

// The rectangle as the dump prints it: "19,32 428x32".
std::wstring LocationText(const TAccLocation& r);

// Whether two reads of one property differ for a comparison (false for Ignored rows).
bool PropsDiffer(const TPropValue& a, const TPropValue& b);
