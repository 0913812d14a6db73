#include "compare.h"

#include "commands.h"
#include "handles.h"
#include "jsonparse.h"
#include "walks.h"

#include <cerrno>
#include <cstdlib>

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A JSON integer that fits a LONG, as accdump writes them.
bool Long(const TJson* v, LONG& out) {
  if (!v || v->Type != TJson::Number || v->Num.find_first_of(".eE") != std::string::npos)
    return false;
  errno = 0;
  const long long n = std::strtoll(v->Num.c_str(), nullptr, 10);
  if (errno || n < -2147483648LL || n > 2147483647LL) return false;
  out = static_cast<LONG>(n);
  return true;
}

class TDocReader {
public:
  std::wstring Error;

  bool Nodes(const TJson& array, const TAccPath& parent, std::vector<TCompareNode>& out) {
    for (std::size_t i = 0; i < array.Items.size(); ++i) {
      TAccPath path = parent;
      path.push_back(i);
      TCompareNode node;
      if (!Node(array.Items[i], path, node)) return false;
      out.push_back(std::move(node));
    }
    return true;
  }

private:
  bool Bad(const TAccPath& path, const std::wstring& what) {
    Error = L"node " + AccPathWide(path) + L": " + what;
    return false;
  }

  // {"text", "number"} or null (with the whole readout null).
  bool Value(const TJson* v, const TAccPath& path, const wchar_t* key, std::wstring& text,
             bool& hasNumber, LONG& number) {
    if (!v || v->Type != TJson::Object)
      return Bad(path, std::wstring(L"\"") + key + L"\" is not {\"text\", \"number\"}");
    const TJson* t = v->Get(L"text");
    const TJson* n = v->Get(L"number");
    if (!t || t->Type != TJson::String || !n)
      return Bad(path, std::wstring(L"\"") + key + L"\" lacks its text or number");
    text = t->Str;
    hasNumber = n->Type != TJson::Null;
    if (hasNumber && !Long(n, number))
      return Bad(path, std::wstring(L"\"") + key + L"\" has a number that is none");
    return true;
  }

  bool Node(const TJson& v, const TAccPath& path, TCompareNode& node) {
    if (v.Type != TJson::Object) return Bad(path, L"not an object");
    if (const TJson* p = v.Get(L"path")) {
      // Written by the dump itself; a file whose paths disagree with its shape was edited
      // into something that is no dump.
      if (p->Type != TJson::String || p->Str != AccPathWide(path))
        return Bad(path,
                   L"its \"path\" says " + (p->Type == TJson::String ? L"\"" + p->Str + L"\""
                                                                     : std::wstring(L"no text")));
    }
    const TJson* name = v.Get(L"name");
    if (!name || name->Type != TJson::String) return Bad(path, L"no \"name\" text");
    node.Name = name->Str;
    const TJson* role = v.Get(L"role");
    const TJson* state = v.Get(L"state");
    const TJson* action = v.Get(L"default_action");
    if (!role || !state || !action)
      return Bad(path, L"no \"role\", \"state\" or \"default_action\"");
    node.HasReadout = role->Type != TJson::Null;
    if (node.HasReadout) {
      if (!Value(role, path, L"role", node.RoleText, node.HasRoleNumber, node.RoleNumber) ||
          !Value(state, path, L"state", node.StateText, node.HasStateNumber, node.StateNumber))
        return false;
      if (action->Type != TJson::String) return Bad(path, L"\"default_action\" is no text");
      node.DefAction = action->Str;
    } else if (state->Type != TJson::Null || action->Type != TJson::Null) {
      return Bad(path, L"a null \"role\" with a \"state\" or \"default_action\"");
    }
    if (!Long(v.Get(L"child_id"), node.ChildId)) return Bad(path, L"no \"child_id\" number");
    const TJson* rect = v.Get(L"rect");
    if (!rect) return Bad(path, L"no \"rect\"");
    if (rect->Type != TJson::Null) {
      node.HasRect = true;
      if (rect->Type != TJson::Object || !Long(rect->Get(L"left"), node.Left) ||
          !Long(rect->Get(L"top"), node.Top) || !Long(rect->Get(L"width"), node.Width) ||
          !Long(rect->Get(L"height"), node.Height))
        return Bad(path, L"\"rect\" is not {\"left\", \"top\", \"width\", \"height\"}");
    }
    const TJson* children = v.Get(L"children");
    if (!children) return Bad(path, L"no \"children\"");
    if (children->Type == TJson::Null) {
      node.ChildrenCut = true;
      return true;
    }
    if (children->Type != TJson::Array) return Bad(path, L"\"children\" is no array");
    return Nodes(*children, path, node.Children);
  }
};

TCompareNode FromTree(const TDumpTree& tree, std::size_t i) {
  const TMemTree::Node& n = tree.Nodes()[i];
  const TDumpNodeInfo& info = tree.Info(i);
  TCompareNode node;
  node.Name = n.Text;
  node.HasReadout = info.Readout.Present;
  node.RoleText = info.Readout.Role;
  node.StateText = info.Readout.State;
  node.DefAction = info.Readout.DefAction;
  node.HasRoleNumber = info.Readout.HasRoleNumber;
  node.HasStateNumber = info.Readout.HasStateNumber;
  node.RoleNumber = info.Readout.RoleNumber;
  node.StateNumber = info.Readout.StateNumber;
  node.ChildId = info.ChildId;
  if (const TAccLocation* r = n.Data) {
    node.HasRect = true;
    node.Left = r->Left;
    node.Top = r->Top;
    node.Width = r->Width;
    node.Height = r->Height;
  }
  for (std::size_t c = n.FirstChild; c != TMemTree::npos; c = tree.Nodes()[c].Next)
    if (!tree.Info(c).AfterEnd) node.Children.push_back(FromTree(tree, c));
  return node;
}

std::string Quoted(const std::wstring& s) { return JsonString(s); }

// Role and state: by number where both sides have one (a dump made under another language
// differs only in texts), else by text.
bool SameValue(bool hasA, LONG a, const std::wstring& textA, bool hasB, LONG b,
               const std::wstring& textB) {
  if (hasA && hasB) return a == b;
  return hasA == hasB && textA == textB;
}

std::string ValueText(const TCompareNode& n, bool role) {
  if (!n.HasReadout) return "null";
  const bool has = role ? n.HasRoleNumber : n.HasStateNumber;
  const LONG number = role ? n.RoleNumber : n.StateNumber;
  return Quoted(role ? n.RoleText : n.StateText) + (has ? " (" + std::to_string(number) + ")" : "");
}

std::string ValueJson(const TCompareNode& n, bool role) {
  if (!n.HasReadout) return "null";
  const bool has = role ? n.HasRoleNumber : n.HasStateNumber;
  const LONG number = role ? n.RoleNumber : n.StateNumber;
  return "{\"text\": " + Quoted(role ? n.RoleText : n.StateText) +
         ", \"number\": " + (has ? std::to_string(number) : std::string("null")) + "}";
}

struct TRelRect {
  bool Has;
  LONG L, T, W, H;
  bool operator==(const TRelRect& o) const {
    return Has == o.Has && (!Has || (L == o.L && T == o.T && W == o.W && H == o.H));
  }
};

TRelRect Relative(const TCompareNode& n, POINT origin) {
  return {n.HasRect, n.Left - origin.x, n.Top - origin.y, n.Width, n.Height};
}

std::string RectText(const TRelRect& r) {
  if (!r.Has) return "no rect";
  return std::to_string(r.L) + "," + std::to_string(r.T) + " " + std::to_string(r.W) + "x" +
         std::to_string(r.H);
}

std::string RectJson(const TRelRect& r) {
  if (!r.Has) return "null";
  return "{\"left\": " + std::to_string(r.L) + ", \"top\": " + std::to_string(r.T) +
         ", \"width\": " + std::to_string(r.W) + ", \"height\": " + std::to_string(r.H) + "}";
}

class TComparer {
public:
  TComparer(const TCompareDoc& a, const TCompareDoc& b, bool location)
      : a_(a), b_(b), location_(location) {}

  void Lists(const std::vector<TCompareNode>& a, const std::vector<TCompareNode>& b,
             const TAccPath& parent) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
      TAccPath path = parent;
      path.push_back(i);
      Nodes(a[i], b[i], path);
    }
    for (std::size_t i = common; i < a.size(); ++i) Whole(TDifference::Removed, a[i], parent, i);
    for (std::size_t i = common; i < b.size(); ++i) Whole(TDifference::Added, b[i], parent, i);
  }

  std::vector<TDifference> Diffs;

private:
  void Whole(TDifference::Kind kind, const TCompareNode& n, const TAccPath& parent, std::size_t i) {
    TDifference d;
    d.What = kind;
    d.Path = parent;
    d.Path.push_back(i);
    d.Name = n.Name;
    d.Nodes = 1 + CountNodes(n.Children);
    Diffs.push_back(std::move(d));
  }

  void Field(TDifference& d, const char* field, std::string textOld, std::string textNew,
             std::string jsonOld, std::string jsonNew) {
    d.Fields.push_back(
        {field, std::move(textOld), std::move(textNew), std::move(jsonOld), std::move(jsonNew)});
  }

  void Nodes(const TCompareNode& a, const TCompareNode& b, const TAccPath& path) {
    TDifference d;
    d.Path = path;
    d.Name = b.Name;
    if (a.Name != b.Name)
      Field(d, "name", Quoted(a.Name), Quoted(b.Name), Quoted(a.Name), Quoted(b.Name));
    const bool readouts = a.HasReadout == b.HasReadout;
    if (!readouts || !SameValue(a.HasRoleNumber, a.RoleNumber, a.RoleText, b.HasRoleNumber,
                                b.RoleNumber, b.RoleText))
      Field(d, "role", ValueText(a, true), ValueText(b, true), ValueJson(a, true),
            ValueJson(b, true));
    if (!readouts || !SameValue(a.HasStateNumber, a.StateNumber, a.StateText, b.HasStateNumber,
                                b.StateNumber, b.StateText))
      Field(d, "state", ValueText(a, false), ValueText(b, false), ValueJson(a, false),
            ValueJson(b, false));
    if (!readouts || a.DefAction != b.DefAction) {
      const std::string o = a.HasReadout ? Quoted(a.DefAction) : "null";
      const std::string n = b.HasReadout ? Quoted(b.DefAction) : "null";
      Field(d, "default_action", o, n, o, n);
    }
    if (a.ChildId != b.ChildId) {
      const std::string o = std::to_string(a.ChildId), n = std::to_string(b.ChildId);
      Field(d, "child_id", o, n, o, n);
    }
    if (location_) {
      const TRelRect ra = Relative(a, a_.ClientOrigin), rb = Relative(b, b_.ClientOrigin);
      if (!(ra == rb)) Field(d, "rect", RectText(ra), RectText(rb), RectJson(ra), RectJson(rb));
    }
    if (!d.Fields.empty()) Diffs.push_back(std::move(d));
    // Below a level the earlier dump cut with --depth there is nothing to compare with.
    if (!a.ChildrenCut) Lists(a.Children, b.Children, path);
  }

  const TCompareDoc& a_;
  const TCompareDoc& b_;
  bool location_;
};

const char* KindText(TDifference::Kind k) {
  switch (k) {
  case TDifference::Added: return "added";
  case TDifference::Removed: return "removed";
  case TDifference::Changed: break;
  }
  return "changed";
}

void Counts(const std::vector<TDifference>& diffs, std::size_t& added, std::size_t& removed,
            std::size_t& changed) {
  added = removed = changed = 0;
  for (const TDifference& d : diffs)
    ++(d.What == TDifference::Added ? added : d.What == TDifference::Removed ? removed : changed);
}

}  // namespace

bool ReadCompareDoc(const std::string& bytes, TCompareDoc& doc, std::wstring& error) {
  doc = TCompareDoc();
  TJson root;
  std::string why;
  std::size_t at = 0;
  if (bytes.empty()) {
    error = L"the file is empty";
    return false;
  }
  if (!TJsonParser::Parse(bytes, root, why, &at)) {
    error = at >= bytes.size() ? L"truncated: the file ends inside the JSON document, at byte " +
                                     std::to_wstring(bytes.size())
                               : L"not a JSON document (" + Wide(why) + L")";
    return false;
  }
  if (root.Type != TJson::Object) {
    error = L"not an accdump JSON dump (no object at the top)";
    return false;
  }
  const TJson* children = root.Get(L"children");
  const TJson* complete = root.Get(L"complete");
  const TJson* window = root.Get(L"window");
  if (!children || children->Type != TJson::Array || !complete || complete->Type != TJson::Bool ||
      !window || window->Type != TJson::Object) {
    error = L"not an accdump JSON dump (no \"window\", \"complete\" and \"children\")";
    return false;
  }
  if (!complete->B) {
    const TJson* why2 = root.Get(L"incomplete");
    error = L"the dump is incomplete" +
            (why2 && why2->Type == TJson::String ? L" (" + why2->Str + L")" : std::wstring()) +
            L"; compare with a whole one";
    return false;
  }
  if (const TJson* client = window->Get(L"client")) {
    LONG left = 0, top = 0;
    if (client->Type != TJson::Object || !Long(client->Get(L"left"), left) ||
        !Long(client->Get(L"top"), top)) {
      error = L"\"window\": \"client\" is not {\"left\", \"top\", \"width\", \"height\"}";
      return false;
    }
    doc.HasClient = true;
    doc.ClientOrigin = {left, top};
  }
  TDocReader reader;
  if (!reader.Nodes(*children, TAccPath(), doc.Top)) {
    error = reader.Error;
    return false;
  }
  return true;
}

TCompareDoc CompareDocFromTree(const TDumpTree& tree, const TDumpWindow& window) {
  TCompareDoc doc;
  doc.HasClient = true;
  doc.ClientOrigin = {window.Client.left, window.Client.top};
  TTreeNode top = const_cast<TDumpTree&>(tree).FirstTop();
  for (std::size_t i = top ? tree.Index(top) : TMemTree::npos; i != TMemTree::npos;
       i = tree.Nodes()[i].Next)
    if (!tree.Info(i).AfterEnd) doc.Top.push_back(FromTree(tree, i));
  return doc;
}

std::size_t CountNodes(const std::vector<TCompareNode>& nodes) {
  std::size_t n = nodes.size();
  for (const TCompareNode& c : nodes) n += CountNodes(c.Children);
  return n;
}

std::vector<TDifference> CompareDocs(const TCompareDoc& earlier, const TCompareDoc& now,
                                     bool location) {
  TComparer c(earlier, now, location);
  c.Lists(earlier.Top, now.Top, TAccPath());
  return std::move(c.Diffs);
}

std::string FormatDifferencesText(const std::vector<TDifference>& diffs, std::size_t compared) {
  std::string out;
  for (const TDifference& d : diffs) {
    out += std::string(KindText(d.What)) + " " + AccPathText(d.Path) + " " + VisibleText(d.Name);
    if (d.What == TDifference::Changed) {
      out += ":";
      for (std::size_t i = 0; i < d.Fields.size(); ++i)
        out += (i ? ", " : " ") + d.Fields[i].Field + " " + d.Fields[i].TextOld + " -> " +
               d.Fields[i].TextNew;
    } else if (d.Nodes > 1) {
      out +=
          " (and " + std::to_string(d.Nodes - 1) + (d.Nodes == 2 ? " node" : " nodes") + " below)";
    }
    out += "\n";
  }
  std::size_t added, removed, changed;
  Counts(diffs, added, removed, changed);
  if (diffs.empty())
    out += "equal: " + std::to_string(compared) + " nodes compared\n";
  else
    out += "different: " + std::to_string(added) + " added, " + std::to_string(removed) +
           " removed, " + std::to_string(changed) + " changed\n";
  return out;
}

std::string FormatDifferencesJson(const std::vector<TDifference>& diffs, std::size_t compared,
                                  const TDumpWindow& window, bool location) {
  std::size_t added, removed, changed;
  Counts(diffs, added, removed, changed);
  std::string out = "{\n  \"window\": " + DumpWindowJson(window) + ",\n";
  out +=
      "  \"compared\": [\"name\", \"role\", \"state\", \"default_action\", \"child_id\", "
      "\"structure\"";
  out += location ? ", \"rect\"],\n" : "],\n";
  out += "  \"nodes\": " + std::to_string(compared) + ",\n";
  out += std::string("  \"equal\": ") + (diffs.empty() ? "true" : "false") + ",\n";
  out += "  \"added\": " + std::to_string(added) + ",\n  \"removed\": " + std::to_string(removed) +
         ",\n  \"changed\": " + std::to_string(changed) + ",\n  \"differences\": [";
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    const TDifference& d = diffs[i];
    out += i ? ",\n" : "\n";
    out += "    {\"kind\": \"" + std::string(KindText(d.What)) + "\", \"path\": \"" +
           AccPathText(d.Path) + "\", \"name\": " + JsonString(d.Name);
    if (d.What == TDifference::Changed) {
      out += ", \"fields\": [";
      for (std::size_t f = 0; f < d.Fields.size(); ++f)
        out += (f ? ", " : "") + std::string("{\"field\": \"") + d.Fields[f].Field +
               "\", \"old\": " + d.Fields[f].JsonOld + ", \"new\": " + d.Fields[f].JsonNew + "}";
      out += "]}";
    } else {
      out += ", \"nodes\": " + std::to_string(d.Nodes) + "}";
    }
  }
  out += diffs.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

namespace {

bool ReadFileBytes(const std::wstring& path, std::string& bytes, std::wstring& error) {
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = L"cannot be opened (error " + std::to_wstring(GetLastError()) + L")";
    return false;
  }
  LARGE_INTEGER size = {};
  // A dump of the deepest and widest tree the walk allows stays far below this.
  constexpr LONGLONG kMaxFile = 1LL << 30;
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxFile) {
    error = L"is larger than any dump (1 GB)";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                  nullptr) ||
        got == 0) {
      error = L"could not be read to its end";
      return false;
    }
    done += got;
  }
  return true;
}

}  // namespace

int RunCompare(const TPlan& plan, HWND wnd, const TCommandIo& io) {
  std::string bytes;
  std::wstring error;
  TCompareDoc earlier;
  if (!ReadFileBytes(plan.CompareFile, bytes, error) || !ReadCompareDoc(bytes, earlier, error)) {
    io.Err(L"accdump: " + plan.CompareFile + L": " + error + L"\n");
    return kDumpBadFile;
  }
  if (plan.CompareLocation && !earlier.HasClient) {
    io.Err(L"accdump: " + plan.CompareFile +
           L": the dump does not give the window's client area (\"window\": \"client\"), which "
           L"--compare-location needs\n");
    return kDumpBadFile;
  }
  TDumpWalk walk;
  WalkDumpWindow(wnd, plan.Dump, walk, nullptr, nullptr, true);
  int code = kDumpOk;
  if (WalkFailed(walk, io.Err, code)) return code;
  const TCompareDoc& now = walk.Doc;
  const std::vector<TDifference> diffs = CompareDocs(earlier, now, plan.CompareLocation);
  const std::size_t compared = CountNodes(now.Top);
  io.Out(plan.Dump.Json ? FormatDifferencesJson(diffs, compared, walk.Window, plan.CompareLocation)
                        : FormatDifferencesText(diffs, compared));
  return diffs.empty() ? kDumpOk : kDumpFailed;
}
