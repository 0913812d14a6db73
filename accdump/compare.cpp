#include "compare.h"

#include "commands.h"
#include "dumpio.h"
#include "handles.h"
#include "utf.h"
#include "walks.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace {

using TJson = nlohmann::json;

// Past the deepest dump the walk makes (two levels of JSON per level of nodes).
constexpr int kMaxNesting = 2 * kMaxAccDepth + 100;

struct TTooDeep {};

// A JSON integer that fits a LONG, as accdump writes them.
bool Long(const TJson* v, LONG& out) {
  if (!v || !v->is_number_integer()) return false;
  if (v->is_number_unsigned()) {
    const auto n = v->get<unsigned long long>();
    if (n > 2147483647ULL) return false;
    out = static_cast<LONG>(n);
    return true;
  }
  const auto n = v->get<long long>();
  if (n < -2147483648LL || n > 2147483647LL) return false;
  out = static_cast<LONG>(n);
  return true;
}

const TJson* Member(const TJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::wstring Text(const TJson& v) { return Utf16(v.get_ref<const std::string&>()); }

// "0x80004001 E_NOTIMPL" -> 0x80004001, as the dump writes a failed call (by hand: the
// shipped program imports nothing the oldest supported system lacks).
unsigned long HexCode(const std::string& text) {
  unsigned long code = 0;
  for (std::size_t i = text.rfind("0x", 0) == 0 ? 2 : 0; i < text.size() && i < 10; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) break;
    code = code * 16 + static_cast<unsigned long>(digit);
  }
  return code;
}

class TDocReader {
public:
  std::wstring Error;

  bool Nodes(const TJson& array, const TAccPath& parent, std::vector<TCompareNode>& out) {
    for (std::size_t i = 0; i < array.size(); ++i) {
      TAccPath path = parent;
      path.push_back(i);
      TCompareNode node;
      if (!Node(array[i], path, node)) return false;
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
  bool Value(const TJson* v, const TAccPath& path, const wchar_t* key, TPropRead& read) {
    if (!v || !v->is_object())
      return Bad(path, std::wstring(L"\"") + key + L"\" is not {\"text\", \"number\"}");
    const TJson* t = Member(*v, "text");
    const TJson* n = Member(*v, "number");
    if (!t || !t->is_string() || !n)
      return Bad(path, std::wstring(L"\"") + key + L"\" lacks its text or number");
    read.Outcome = TPropOutcome::Answer;
    read.Text = Text(*t);
    read.HasNumber = !n->is_null();
    if (read.HasNumber && !Long(n, read.Number))
      return Bad(path, std::wstring(L"\"") + key + L"\" has a number that is none");
    return true;
  }

  // The table's text properties: a text, null for none, null beside "KEY_error"
  // for a failure; a key the dump lacks is not known.
  bool Prop(const TJson& v, const TAccPath& path, const char* key, unsigned bit, TPropRead& p,
            TCompareNode& node) {
    const TJson* m = Member(v, key);
    if (!m) {
      node.KnownProps &= ~bit;
      return true;
    }
    if (m->is_string()) {
      p.Outcome = TPropOutcome::Answer;
      p.Text = Text(*m);
      return true;
    }
    if (!m->is_null()) return Bad(path, L"\"" + Utf16(key) + L"\" is neither text nor null");
    const TJson* e = Member(v, (std::string(key) + "_error").c_str());
    if (e && e->is_string()) {
      p.Outcome = TPropOutcome::Failure;
      p.Hr = static_cast<HRESULT>(HexCode(e->get_ref<const std::string&>()));
    }
    return true;
  }

public:
  bool Node(const TJson& v, const TAccPath& path, TCompareNode& node, bool root = false) {
    if (!v.is_object()) return Bad(path, L"not an object");
    if (const TJson* p = root ? nullptr : Member(v, "path")) {
      // Written by the dump itself; a file whose paths disagree with its shape was edited
      // into something that is no dump.
      if (!p->is_string() || Text(*p) != AccPathWide(path))
        return Bad(path, L"its \"path\" says " + (p->is_string() ? L"\"" + Text(*p) + L"\""
                                                                 : std::wstring(L"no text")));
    }
    const TJson* name = Member(v, "name");
    if (!name || !name->is_string()) return Bad(path, L"no \"name\" text");
    node.Name = Text(*name);
    const TJson* role = Member(v, "role");
    const TJson* state = Member(v, "state");
    const TJson* action = Member(v, "default_action");
    if (!role || !state || !action)
      return Bad(path, L"no \"role\", \"state\" or \"default_action\"");
    TDumpReadout& r = node.Readout;
    r.Present = !role->is_null();
    if (r.Present) {
      if (!Value(role, path, L"role", r[TAccProp::Role]) ||
          !Value(state, path, L"state", r[TAccProp::State]))
        return false;
      if (!action->is_string()) return Bad(path, L"\"default_action\" is no text");
      r[TAccProp::DefAction].Outcome = TPropOutcome::Answer;
      r[TAccProp::DefAction].Text = Text(*action);
    } else if (!state->is_null() || !action->is_null()) {
      return Bad(path, L"a null \"role\" with a \"state\" or \"default_action\"");
    }
    unsigned bit = 1;
    for (const TPropDef& def : kAccProps) {
      if (def.Dump.Compare != TPropCompare::Answer) continue;
      if (!Prop(v, path, def.Dump.Key, bit, r[def.Prop], node)) return false;
      bit <<= 1;
    }
    if (!Long(Member(v, "child_id"), node.ChildId)) return Bad(path, L"no \"child_id\" number");
    const TJson* rect = Member(v, "rect");
    if (!rect) return Bad(path, L"no \"rect\"");
    if (!rect->is_null()) {
      TAccLocation l;
      if (!rect->is_object() || !Long(Member(*rect, "left"), l.Left) ||
          !Long(Member(*rect, "top"), l.Top) || !Long(Member(*rect, "width"), l.Width) ||
          !Long(Member(*rect, "height"), l.Height))
        return Bad(path, L"\"rect\" is not {\"left\", \"top\", \"width\", \"height\"}");
      node.Rect = l;
    }
    if (root) return true;
    const TJson* children = Member(v, "children");
    if (!children) return Bad(path, L"no \"children\"");
    if (children->is_null()) {
      node.ChildrenCut = true;
      return true;
    }
    if (!children->is_array()) return Bad(path, L"\"children\" is no array");
    return Nodes(*children, path, node.Children);
  }
};

// The reason in the library's message: "... column 9: syntax error while parsing value -
// invalid literal; last read: '...'" says "invalid literal" (what was last read may be any
// bytes).
std::wstring ParseReason(const char* what) {
  std::string s = what;
  const std::size_t dash = s.find(" - ");
  if (dash != std::string::npos) s = s.substr(dash + 3);
  const std::size_t read = s.find("; last read");
  if (read != std::string::npos) s = s.substr(0, read);
  return std::wstring(s.begin(), s.end());
}

TCompareNode FromTree(const TDumpTree& tree, std::size_t i) {
  const TMemTree::Node& n = tree.Nodes()[i];
  const TDumpNodeInfo& info = tree.Info(i);
  TCompareNode node;
  node.Name = n.Text;
  node.Readout = info.Readout;
  node.ChildId = info.ChildId;
  if (n.Rect) node.Rect = *n.Rect;
  for (std::size_t c = n.FirstChild; c != TMemTree::npos; c = tree.Nodes()[c].Next)
    if (!tree.Info(c).AfterEnd) node.Children.push_back(FromTree(tree, c));
  return node;
}

std::string Quoted(const std::wstring& s) { return JsonString(s); }

std::string PropTextForm(const TDumpReadout& r, const TPropRead& p) {
  if (!r.Present) return "null";
  if (p.Outcome == TPropOutcome::Answer) return Quoted(p.Text);
  return Utf8(PropText(p, TPropForm::Dump));
}

std::string PropJsonForm(const TDumpReadout& r, const TPropRead& p) {
  if (!r.Present || p.Outcome == TPropOutcome::None) return "null";
  if (p.Outcome == TPropOutcome::Answer) return Quoted(p.Text);
  return "{\"error\": " + HresultJson(p.Hr) + "}";
}

// What Nodes compares, in the table's order, for the JSON's "compared".
std::string ComparedList(bool location) {
  std::string out = "[";
  for (const TPropDef& def : kAccProps) {
    const TPropCompare how = def.Dump.Compare;
    if (how == TPropCompare::Ignored || (how == TPropCompare::Location && !location)) continue;
    out += std::string("\"") + def.Dump.Key + "\", ";
  }
  return out + "\"structure\"]";
}

bool PropsDiffer(const TPropRead& a, const TPropRead& b) {
  if (a.Outcome != b.Outcome) return true;
  if (a.Outcome == TPropOutcome::Failure) return a.Hr != b.Hr;
  return a.Text != b.Text;
}

// Role and state: by number where both sides have one (a dump made under another language
// differs only in texts), else by text.
bool SameValue(const TPropRead& a, const TPropRead& b) {
  const bool hasA = a.HasNumber && a.Hr == S_OK, hasB = b.HasNumber && b.Hr == S_OK;
  if (hasA && hasB) return a.Number == b.Number;
  return hasA == hasB && ShownText(a) == ShownText(b);
}

TDumpNodeView ViewOf(const TCompareNode& n, const std::optional<TAccLocation>& rect) {
  TDumpNodeView view;
  view.Name = n.Name;
  view.Readout = &n.Readout;
  view.ChildId = n.ChildId;
  view.Rect = rect ? &*rect : nullptr;
  return view;
}

// A rectangle relative to its dump's client origin.
std::optional<TAccLocation> Relative(const TCompareNode& n, POINT origin) {
  if (!n.Rect) return std::nullopt;
  TAccLocation r = *n.Rect;
  r.Left -= origin.x;
  r.Top -= origin.y;
  return r;
}

bool SameRect(const std::optional<TAccLocation>& a, const std::optional<TAccLocation>& b) {
  if (!a || !b) return !a && !b;
  return a->Left == b->Left && a->Top == b->Top && a->Width == b->Width && a->Height == b->Height;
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

public:
  void Nodes(const TCompareNode& a, const TCompareNode& b, const TAccPath& path,
             bool root = false) {
    TDifference d;
    d.Path = path;
    d.Name = b.Name;
    const TDumpReadout& ra = a.Readout;
    const TDumpReadout& rb = b.Readout;
    const bool readouts = ra.Present == rb.Present;
    const std::optional<TAccLocation> rectA = Relative(a, a_.ClientOrigin);
    const std::optional<TAccLocation> rectB = Relative(b, b_.ClientOrigin);
    const TDumpNodeView va = ViewOf(a, rectA), vb = ViewOf(b, rectB);
    unsigned bit = 1;
    for (const TPropDef& def : kAccProps) {
      const TPropDumpForm& f = def.Dump;
      bool differ = false;
      switch (f.Compare) {
      case TPropCompare::Ignored: continue;
      case TPropCompare::Shown:
        differ =
            f.Source == TPropSource::Walk ? a.Name != b.Name : RowJson(va, def) != RowJson(vb, def);
        break;
      case TPropCompare::Number:
        differ = f.Shape == TPropShape::Number
                     ? a.ChildId != b.ChildId
                     : !readouts || !SameValue(ra[def.Prop], rb[def.Prop]);
        break;
      case TPropCompare::Answer: {
        const bool known = a.KnownProps & b.KnownProps & bit;
        bit <<= 1;
        if (!known) continue;
        differ = !readouts || (ra.Present && PropsDiffer(ra[def.Prop], rb[def.Prop]));
        if (differ)
          Field(d, f.Key, PropTextForm(ra, ra[def.Prop]), PropTextForm(rb, rb[def.Prop]),
                PropJsonForm(ra, ra[def.Prop]), PropJsonForm(rb, rb[def.Prop]));
        continue;
      }
      case TPropCompare::Location: differ = location_ && !SameRect(rectA, rectB); break;
      }
      if (!differ) continue;
      const bool numbered = f.Shape == TPropShape::Role || f.Shape == TPropShape::State;
      const std::string jsonA = RowJson(va, def), jsonB = RowJson(vb, def);
      Field(d, f.Key,
            numbered                      ? ReadoutValueText(ra, def.Prop)
            : f.Shape == TPropShape::Rect ? RectText(va.Rect)
                                          : jsonA,
            numbered                      ? ReadoutValueText(rb, def.Prop)
            : f.Shape == TPropShape::Rect ? RectText(vb.Rect)
                                          : jsonB,
            jsonA, jsonB);
    }
    d.Root = root;
    if (!d.Fields.empty()) Diffs.push_back(std::move(d));
    if (root) return;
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
  if (bytes.empty()) {
    error = L"the file is empty";
    return false;
  }
  TJson root;
  try {
    root = TJson::parse(bytes, [](int depth, TJson::parse_event_t, TJson&) {
      if (depth > kMaxNesting) throw TTooDeep();
      return true;
    });
  } catch (const TTooDeep&) {
    error = L"not a JSON document (nesting too deep)";
    return false;
  } catch (const TJson::parse_error& e) {
    // The library counts bytes from 1, and one past the end where the input ran out.
    error = e.byte > bytes.size()
                ? L"truncated: the file ends inside the JSON document, at byte " +
                      std::to_wstring(bytes.size())
                : L"not a JSON document (" + ParseReason(e.what()) + L" at byte " +
                      std::to_wstring(e.byte > 0 ? e.byte - 1 : 0) + L")";
    return false;
  }
  if (!root.is_object()) {
    error = L"not an accdump JSON dump (no object at the top)";
    return false;
  }
  const TJson* children = Member(root, "children");
  const TJson* complete = Member(root, "complete");
  const TJson* window = Member(root, "window");
  if (!children || !children->is_array() || !complete || !complete->is_boolean() || !window ||
      !window->is_object()) {
    error = L"not an accdump JSON dump (no \"window\", \"complete\" and \"children\")";
    return false;
  }
  if (!complete->get<bool>()) {
    const TJson* why = Member(root, "incomplete");
    error = L"the dump is incomplete" +
            (why && why->is_string() ? L" (" + Text(*why) + L")" : std::wstring()) +
            L"; compare with a whole one";
    return false;
  }
  const TJson* wclass = Member(*window, "class");
  const TJson* wtitle = Member(*window, "title");
  if (wclass && wclass->is_string() && wtitle && wtitle->is_string()) {
    doc.HasWindow = true;
    doc.Class = Text(*wclass);
    doc.Title = Text(*wtitle);
  }
  if (const TJson* client = Member(*window, "client")) {
    LONG left = 0, top = 0;
    if (!client->is_object() || !Long(Member(*client, "left"), left) ||
        !Long(Member(*client, "top"), top)) {
      error = L"\"window\": \"client\" is not {\"left\", \"top\", \"width\", \"height\"}";
      return false;
    }
    doc.HasClient = true;
    doc.ClientOrigin = {left, top};
  }
  TDocReader reader;
  if (const TJson* client = Member(root, "root")) {
    doc.HasRoot = true;
    if (!reader.Node(*client, TAccPath(), doc.Root, true)) {
      error = L"the client object (\"root\"): " + reader.Error;
      return false;
    }
  }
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
  if (tree.HasRoot() && !tree.RootInfo().AfterEnd) {
    doc.HasRoot = true;
    doc.Root.Name = tree.RootName();
    doc.Root.Readout = tree.RootInfo().Readout;
    if (tree.RootRect()) doc.Root.Rect = *tree.RootRect();
  }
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
  if (earlier.HasRoot && now.HasRoot) c.Nodes(earlier.Root, now.Root, TAccPath(), true);
  c.Lists(earlier.Top, now.Top, TAccPath());
  return std::move(c.Diffs);
}

std::string FormatDifferencesText(const std::vector<TDifference>& diffs, std::size_t compared) {
  std::string out;
  for (const TDifference& d : diffs) {
    out += std::string(KindText(d.What)) + " " +
           (d.Root ? std::string(kRootPathText) : AccPathText(d.Path)) + " " + VisibleText(d.Name);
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
  out += "  \"compared\": " + ComparedList(location) + ",\n";
  out += "  \"nodes\": " + std::to_string(compared) + ",\n";
  out += std::string("  \"equal\": ") + (diffs.empty() ? "true" : "false") + ",\n";
  out += "  \"added\": " + std::to_string(added) + ",\n  \"removed\": " + std::to_string(removed) +
         ",\n  \"changed\": " + std::to_string(changed) + ",\n  \"differences\": [";
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    const TDifference& d = diffs[i];
    out += i ? ",\n" : "\n";
    out += "    {\"kind\": \"" + std::string(KindText(d.What)) + "\", \"path\": \"" +
           (d.Root ? std::string(kRootPathText) : AccPathText(d.Path)) +
           "\", \"name\": " + JsonString(d.Name);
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
    error = L"cannot be opened: " + SystemErrorText(GetLastError());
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
  // Another window's dump compares, node for node, into a heap of differences that say
  // nothing: said once, before them.
  const TDumpWindow& w = walk.Window;
  if (earlier.HasWindow &&
      (CompareStringOrdinal(earlier.Class.c_str(), -1, w.Class.c_str(), -1, TRUE) != CSTR_EQUAL ||
       earlier.Title != w.Title))
    io.Err(L"accdump: warning: " + plan.CompareFile + L" is a dump of the window of class \"" +
           earlier.Class + L"\", title \"" + earlier.Title + L"\", not of this one (class \"" +
           w.Class + L"\", title \"" + w.Title + L"\")\n");
  const std::vector<TDifference> diffs = CompareDocs(earlier, now, plan.CompareLocation);
  const std::size_t compared = CountNodes(now.Top);
  io.Out(plan.Dump.Json ? FormatDifferencesJson(diffs, compared, walk.Window, plan.CompareLocation)
                        : FormatDifferencesText(diffs, compared));
  return diffs.empty() ? kDumpOk : kDumpDifferent;
}
