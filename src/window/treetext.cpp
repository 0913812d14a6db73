#include "treetext.h"
#include "linetext.h"

#include <utility>
#include <vector>

namespace {

void AppendLine(std::wstring& out, TTreeViewControl& view, TTreeNode node, std::size_t level) {
  out.append(level * 2, L' ');
  out += OneLineText(view.Name(node));
  if (const TAccLocation* r = view.Rect(node)) {
    out += L" | " + std::to_wstring(r->Left) + L"," + std::to_wstring(r->Top) + L" " +
           std::to_wstring(r->Width) + L"x" + std::to_wstring(r->Height);
  } else {
    out += L" | no rect";
  }
  out += L"\r\n";
}

}  // namespace

std::wstring TreeText(TTreeViewControl& view, TTreeNode node) {
  std::wstring out;
  // Depth first without recursion: a walk may go a thousand levels deep. Each entry is the
  // next node to print at its level; only the first level stops at the node itself.
  std::vector<std::pair<TTreeNode, std::size_t>> pending;
  if (node) {
    AppendLine(out, view, node, 0);
    if (TTreeNode child = view.FirstChild(node)) pending.emplace_back(child, 1);
  } else if (TTreeNode top = view.FirstTop()) {
    pending.emplace_back(top, 0);
  }
  while (!pending.empty()) {
    auto [at, level] = pending.back();
    pending.pop_back();
    AppendLine(out, view, at, level);
    if (TTreeNode next = view.NextSibling(at)) pending.emplace_back(next, level);
    if (TTreeNode child = view.FirstChild(at)) pending.emplace_back(child, level + 1);
  }
  return out;
}
