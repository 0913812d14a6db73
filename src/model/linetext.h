// The one-line form of a text, for listings that show one node a line (accdump's text
// form, the tree copied from the window).
#pragma once

#include <string>
#include <string_view>

// The text with control characters (U+0000 to U+001F, U+007F to U+009F) and lone
// surrogates made visible as \n, \r, \t or \uXXXX; everything else, surrogate pairs
// included, as it is. Nothing else is escaped, so the form is for reading.
std::wstring OneLineText(std::wstring_view text);
// OneLineText with each backslash doubled, for text that scripts read back (accdump's): so
// "\n" there is always a line break, and "\\n" a backslash and an n.
std::wstring EscapedLineText(std::wstring_view text);
