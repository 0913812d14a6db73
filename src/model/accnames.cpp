/*
 * Translates between the numbers of accessibility roles and states and their fixed names. Two
 * tables serve both directions: a role's number is its position in the first, a state bit's
 * position its place in the second, so reordering entries would change their meaning. For the way
 * back, Key brings the typed name and the table's names to one spelling before a linear search.
 */
#include "accnames.h"

#include <cstdio>
#include <iterator>

namespace {

// Indexed by the role's number (ROLE_SYSTEM_TITLEBAR is 1).
const char* const kRoleIds[] = {
    nullptr,
    "title_bar",
    "menu_bar",
    "scroll_bar",
    "grip",
    "sound",
    "cursor",
    "caret",
    "alert",
    "window",
    "client",
    "menu_popup",
    "menu_item",
    "tool_tip",
    "application",
    "document",
    "pane",
    "chart",
    "dialog",
    "border",
    "grouping",
    "separator",
    "tool_bar",
    "status_bar",
    "table",
    "column_header",
    "row_header",
    "column",
    "row",
    "cell",
    "link",
    "help_balloon",
    "character",
    "list",
    "list_item",
    "outline",
    "outline_item",
    "page_tab",
    "property_page",
    "indicator",
    "graphic",
    "static_text",
    "text",
    "push_button",
    "check_button",
    "radio_button",
    "combo_box",
    "drop_list",
    "progress_bar",
    "dial",
    "hotkey_field",
    "slider",
    "spin_button",
    "diagram",
    "animation",
    "equation",
    "button_dropdown",
    "button_menu",
    "button_dropdown_grid",
    "white_space",
    "page_tab_list",
    "clock",
    "split_button",
    "ip_address",
    "outline_button",
};

// Indexed by the bit's position (STATE_SYSTEM_UNAVAILABLE is bit 0).
const char* const kStateNames[] = {
    "unavailable",     "selected",      "focused",   "pressed",      "checked",    "mixed",
    "readonly",        "hottracked",    "default",   "expanded",     "collapsed",  "busy",
    "floating",        "marqueed",      "animated",  "invisible",    "offscreen",  "sizeable",
    "moveable",        "selfvoicing",   "focusable", "selectable",   "linked",     "traversed",
    "multiselectable", "extselectable", "alert_low", "alert_medium", "alert_high", "protected",
    "haspopup",
};

// Lower case without underscores, for matching.
std::string Key(std::wstring_view text) {
  std::string key;
  for (wchar_t c : text) {
    if (c == L'_') continue;
    // Only A to Z are folded, by arithmetic, so the result does not depend on the locale.
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c > 0x7F) return std::string();  // no constant has such a letter
    key += static_cast<char>(c);
  }
  return key;
}

// The table's names are lower case already, so dropping underscores is enough: "push_button" here
// and a typed "PushButton" both become "pushbutton".
std::string Key(const char* name) {
  std::string key;
  for (; *name; ++name)
    if (*name != '_') key += *name;
  return key;
}

}  // namespace

std::string RoleId(LONG role) {
  // Zero is refused along with the negatives because entry 0 is a null pointer, from which no
  // string can be made.
  if (role <= 0 || role >= static_cast<LONG>(std::size(kRoleIds))) return std::string();
  return kRoleIds[role];
}

std::vector<std::string> StateFlagNames(LONG state) {
  std::vector<std::string> names;
  const DWORD bits = static_cast<DWORD>(state);
  // State 5 has bits 0 and 2 set and gives "unavailable", "focused". The table names bits 0 to 30,
  // so bit 31 comes out as "0x80000000".
  for (unsigned i = 0; i < 32; ++i) {
    if ((bits & (DWORD(1) << i)) == 0) continue;
    if (i < std::size(kStateNames)) {
      names.push_back(kStateNames[i]);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(DWORD(1) << i));
      names.push_back(hex);
    }
  }
  return names;
}

bool RoleFromId(std::wstring_view name, LONG& role) {
  const std::string key = Key(name);
  // An empty text, underscores alone or a non-ASCII letter ends here, with role left untouched.
  if (key.empty()) return false;
  for (std::size_t i = 1; i < std::size(kRoleIds); ++i) {
    if (Key(kRoleIds[i]) == key) {
      role = static_cast<LONG>(i);
      return true;
    }
  }
  return false;
}

bool StateFlagFromName(std::wstring_view name, LONG& bit) {
  const std::string key = Key(name);
  if (key.empty()) return false;
  for (std::size_t i = 0; i < std::size(kStateNames); ++i) {
    if (Key(kStateNames[i]) == key) {
      // The caller gets the mask, not the position: "focused" at index 2 gives 4.
      bit = static_cast<LONG>(DWORD(1) << i);
      return true;
    }
  }
  return false;
}
