// Names of roles and state bits that do not change with the system's language: the
// documented ROLE_SYSTEM_* and STATE_SYSTEM_* constants, lower case without the prefix
// (roles with their words apart: "push_button"), for scripts that must run anywhere.
#pragma once

#include "oleacc.hpp"

#include <string>
#include <string_view>
#include <vector>

// "push_button"; empty for a number no constant has.
std::string RoleId(LONG role);
// The names of the bits set in state, lowest bit first; a bit no constant has as "0x...".
std::vector<std::string> StateFlagNames(LONG state);
// Matching a name typed by a user: case and underscores do not count ("PushButton",
// "push_button"). False for no such name.
bool RoleFromId(std::wstring_view name, LONG& role);
bool StateFlagFromName(std::wstring_view name, LONG& bit);
