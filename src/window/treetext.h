// The tree's text form, as accdump's text form shows nodes: one node a line, two spaces of
// indent per level, the name made one line (OneLineText), then "| left,top widthxheight"
// or "| no rect". Lines end in CR LF, as text on the clipboard does.
#pragma once

#include "treectl.h"

#include <string>

// The node and its subtree, the node unindented; for null, the whole tree.
std::wstring TreeText(TTreeViewControl& view, TTreeNode node);
