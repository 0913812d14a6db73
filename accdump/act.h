// Acting on one element from the command line: accSelect, then for --do its default action,
// each call with the element's own child id (a simple element through its parent, as
// "Выполнить" acts on it), with the HRESULT of each call kept for the report.
#pragma once

#include "nodepath.h"

#include <string>
#include <vector>

inline constexpr LONG kActSelectFlags = SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION;

struct TActCall {
  std::string Call;  // "accSelect", "accDoDefaultAction" or "put_accValue"
  LONG Flags = 0;    // accSelect's flags
  LONG ChildId = CHILDID_SELF;
  HRESULT Result = S_OK;
  std::wstring Value;  // put_accValue's text
};

// accSelect(kActSelectFlags) and, with doAction, accDoDefaultAction, in that order.
// An element that refused IAccessible has nothing to call: the list stays empty.
std::vector<TActCall> ActOnElement(const TAccElement& element, bool doAction);

// put_accValue(value) on the element, as --set-value makes it.
std::vector<TActCall> SetElementValue(const TAccElement& element, const std::wstring& value);

// "accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, 3)"
std::string ActCallText(const TActCall& call);
