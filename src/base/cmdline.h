// The program's arguments, as the platform splits its command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The arguments after the program's own name; nullopt when the line cannot be split (no
// memory for it).
std::optional<std::vector<std::wstring>> CommandLineArguments();
