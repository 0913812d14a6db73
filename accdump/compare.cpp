#include "compare.h"

#include "commands.h"
#include "utf.h"
#include "walks.h"

#include <algorithm>
#include <new>

namespace {

// Past the deepest dump the walk makes (two levels of JSON per level of nodes).
constexpr int kMaxNesting = 2 * kMaxAccDepth + 100;

// A dump of the deepest and widest tree the walk allows stays far below this.
constexpr std::uint64_t kMaxFile = std::uint64_t(1) << 30;

// A JSON integer that fits a LONG, as accdump writes them.
bool Long(const TJsonValue* v, LONG& out) {
  if (!v || v->What != TJsonValue::Number || !v->Integer) return false;
  if (v->Int < -2147483648LL || v->Int > 2147483647LL) return false;
  out = static_cast<LONG>(v->Int);
  return true;
}

bool IsString(const TJsonValue* v) { return v && v->What == TJsonValue::String; }
bool IsNull(const TJsonValue* v) { return v && v->What == TJsonValue::Null; }

// "0x80004001 E_NOTIMPL" -> 0x80004001, as the dump writes a failed call (by hand: the
// shipped program imports nothing the oldest supported system lacks).
unsigned long HexCode(const std::wstring& text) {
  unsigned long code = 0;
  for (std::size_t i = text.rfind(L"0x", 0) == 0 ? 2 : 0; i < text.size() && i < 10; ++i) {
    const wchar_t c = text[i];
    const int digit = c >= L'0' && c <= L'9'   ? c - L'0'
                      : c >= L'A' && c <= L'F' ? c - L'A' + 10
                      : c >= L'a' && c <= L'f' ? c - L'a' + 10
                                               : -1;
    if (digit < 0) break;
    code = code * 16 + static_cast<unsigned long>(digit);
  }
  return code;
}

// One node's members (its children apart) into node; false with the error.
class TNodeReader {
public:
  std::wstring Error;

  bool Node(const TJsonValue& v, const TAccPath& path, TCompareNode& node, bool root) {
    if (v.What != TJsonValue::Object) return Bad(path, L"not an object");
    if (const TJsonValue* p = root ? nullptr : v.Member("path")) {
      // Written by the dump itself; a file whose paths disagree with its shape was edited
      // into something that is no dump.
      if (!IsString(p) || p->Str != AccPathWide(path))
        return Bad(path, L"its \"path\" says " +
                             (IsString(p) ? L"\"" + p->Str + L"\"" : std::wstring(L"no text")));
    }
    const TJsonValue* name = v.Member("name");
    if (!IsString(name)) return Bad(path, L"no \"name\" text");
    node.Name = name->Str;
    const TJsonValue* role = v.Member("role");
    const TJsonValue* state = v.Member("state");
    const TJsonValue* action = v.Member("default_action");
    if (!role || !state || !action)
      return Bad(path, L"no \"role\", \"state\" or \"default_action\"");
    TDumpReadout& r = node.Readout;
    r.Present = !IsNull(role);
    if (r.Present) {
      if (!Value(role, path, L"role", r[TAccProp::Role]) ||
          !Value(state, path, L"state", r[TAccProp::State]))
        return false;
      if (!IsString(action)) return Bad(path, L"\"default_action\" is no text");
      r[TAccProp::DefAction].Outcome = TPropOutcome::Answer;
      r[TAccProp::DefAction].Text = action->Str;
    } else if (!IsNull(state) || !IsNull(action)) {
      return Bad(path, L"a null \"role\" with a \"state\" or \"default_action\"");
    }
    unsigned bit = 1;
    for (const TPropDef& def : kAccProps) {
      if (def.Dump.Compare != TPropCompare::Answer) continue;
      if (!Prop(v, path, def.Dump.Key, bit, r[def.Prop], node)) return false;
      bit <<= 1;
    }
    if (!Long(v.Member("child_id"), node.ChildId)) return Bad(path, L"no \"child_id\" number");
    const TJsonValue* rect = v.Member("rect");
    if (!rect) return Bad(path, L"no \"rect\"");
    if (!IsNull(rect)) {
      TAccLocation l;
      if (!Long(rect->Member("left"), l.Left) || !Long(rect->Member("top"), l.Top) ||
          !Long(rect->Member("width"), l.Width) || !Long(rect->Member("height"), l.Height))
        return Bad(path, L"\"rect\" is not {\"left\", \"top\", \"width\", \"height\"}");
      node.Rect = l;
    }
    return true;
  }

  // Returns false so that a check can record its message and leave in one statement.
  bool Bad(const TAccPath& path, const std::wstring& what) {
    Error = L"node " + AccPathWide(path) + L": " + what;
    return false;
  }

private:
  // {"text", "number"} or null (with the whole readout null).
  bool Value(const TJsonValue* v, const TAccPath& path, const wchar_t* key, TPropRead& read) {
    if (!v || v->What != TJsonValue::Object)
      return Bad(path, std::wstring(L"\"") + key + L"\" is not {\"text\", \"number\"}");
    const TJsonValue* t = v->Member("text");
    const TJsonValue* n = v->Member("number");
    if (!IsString(t) || !n)
      return Bad(path, std::wstring(L"\"") + key + L"\" lacks its text or number");
    read.Outcome = TPropOutcome::Answer;
    read.Text = t->Str;
    read.HasNumber = !IsNull(n);
    if (read.HasNumber && !Long(n, read.Number))
      return Bad(path, std::wstring(L"\"") + key + L"\" has a number that is none");
    return true;
  }

  // The table's text properties: a text, null for none, null beside "KEY_error"
  // for a failure; a key the dump lacks is not known.
  bool Prop(const TJsonValue& v, const TAccPath& path, const char* key, unsigned bit, TPropRead& p,
            TCompareNode& node) {
    const TJsonValue* m = v.Member(key);
    if (!m) {
      node.KnownProps &= ~bit;
      return true;
    }
    if (IsString(m)) {
      p.Outcome = TPropOutcome::Answer;
      p.Text = m->Str;
      return true;
    }
    if (!IsNull(m)) return Bad(path, L"\"" + Utf16(key) + L"\" is neither text nor null");
    const TJsonValue* e = v.Member((std::string(key) + "_error").c_str());
    if (IsString(e)) {
      p.Outcome = TPropOutcome::Failure;
      p.Hr = static_cast<HRESULT>(HexCode(e->Str));
    }
    return true;
  }
};

TCompareNode FromTree(const TDumpTree& tree, std::size_t i) {
  TCompareNode node;
  if (i == TMemTree::npos) {
    node.Name = tree.RootName();
    node.Readout = tree.RootInfo().Readout;
    if (tree.RootRect()) node.Rect = *tree.RootRect();
    return node;
  }
  const TMemTree::Node& n = tree.Nodes()[i];
  const TDumpNodeInfo& info = tree.Info(i);
  node.Name = n.Text;
  node.Readout = info.Readout;
  node.ChildId = info.ChildId;
  if (n.Rect) node.Rect = *n.Rect;
  return node;
}

std::string PropTextForm(const TDumpReadout& r, const TPropRead& p) {
  if (!r.Present) return "null";
  if (p.Outcome == TPropOutcome::Answer) return JsonString(p.Text);
  return Utf8(PropText(p, TPropForm::Dump));
}

std::string PropJsonForm(const TDumpReadout& r, const TPropRead& p) {
  if (!r.Present || p.Outcome == TPropOutcome::None) return "null";
  if (p.Outcome == TPropOutcome::Answer) return JsonString(p.Text);
  return "{\"error\": " + HresultJson(p.Hr) + "}";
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
  // Taking off the origin makes a moved window compare equal: left 110 with the client at 100 and
  // left 410 with the client at 400 both give 10. Width and height stay as they are.
  if (!n.Rect) return std::nullopt;
  TAccLocation r = *n.Rect;
  r.Left -= origin.x;
  r.Top -= origin.y;
  return r;
}

// Two missing rectangles are equal; a missing one against a present one is a difference.
bool SameRect(const std::optional<TAccLocation>& a, const std::optional<TAccLocation>& b) {
  if (!a || !b) return !a && !b;
  return a->Left == b->Left && a->Top == b->Top && a->Width == b->Width && a->Height == b->Height;
}

// The fields a node is compared by: the rows --compare looks at, in the order of a node's
// JSON, then "structure" (its children).
std::vector<std::string> FieldNames() {
  std::vector<std::string> names;
  for (const TPropDef& def : kAccProps)
    if (def.Dump.Key && def.Dump.Compare != TPropCompare::Ignored) names.push_back(def.Dump.Key);
  names.push_back("structure");
  return names;
}

// Both passes over the file: the first (no tree) reads and checks every node and keeps
// nothing, the second compares each node with the tree's node at its path as it is read.
class TStreamCompare {
public:
  TStreamCompare(TJsonReader& reader, const TDumpTree* tree, const TCompareHeader* header,
                 const TDumpWindow* window, bool location,
                 const std::function<void(const TDifference&)>* diff, TCompareResult* result)
      : reader_(reader),
        tree_(tree),
        header_(header),
        window_(window),
        location_(location),
        diff_(diff),
        result_(result),
        names_(FieldNames()),
        compared_(names_.size(), false) {}

  std::wstring Error;
  TCompareHeader Header;  // what the first pass found
  bool Complete = false;
  std::wstring Incomplete;
  bool HasWindow = false, HasChildren = false, HasComplete = false;

  bool Document() {
    char kind = 0;
    if (!reader_.PeekKind(kind)) return Fail();
    if (kind != '{') {
      // Whatever JSON it is (or is not) says so first.
      if (!reader_.Skip() || !reader_.End()) {
        Fail();
        if (kind == 'w')
          Error += L"; a dump in the text form? --compare takes one of --format json";
        return false;
      }
      Error = L"not an accdump JSON dump (no object at the top)";
      return false;
    }
    if (!reader_.BeginObject()) return Fail();
    for (;;) {
      std::string key;
      bool more = false;
      if (!reader_.NextKey(key, more)) return Fail();
      if (!more) break;
      if (key == "children") {
        char kind = 0;
        if (!reader_.PeekKind(kind)) return Fail();
        HasChildren = true;
        std::size_t count = 0;
        if (kind == 'n') {
          // The client object's count failed: none listed.
          if (!reader_.Skip()) return Fail();
          if (tree_) Unlisted(TAccPath(), TMemTree::npos);
        } else if (kind != '[') {
          return NoDump();
        } else if (!List(TAccPath(), TMemTree::npos, tree_ != nullptr, count)) {
          return false;
        }
        continue;
      }
      TJsonValue v;
      if (!reader_.Value(v)) return Fail();
      if (key == "root") {
        if (!Root(v)) return false;
      } else if (key == "window") {
        if (!Window(v)) return false;
      } else if (key == "complete") {
        HasComplete = v.What == TJsonValue::Bool;
        Complete = v.B;
      } else if (key == "incomplete") {
        if (IsString(&v)) Incomplete = v.Str;
      }
    }
    if (!reader_.End()) return Fail();
    if (!HasWindow || !HasChildren || !HasComplete) return NoDump();
    return true;
  }

  std::vector<std::string> ComparedFields() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (compared_[i]) out.push_back(names_[i]);
    return out;
  }

private:
  bool Fail() {
    if (Error.empty()) Error = reader_.Error();
    return false;
  }
  bool NoDump() {
    Error = L"not an accdump JSON dump (no \"window\", \"complete\" and \"children\")";
    return false;
  }

  bool Window(const TJsonValue& w) {
    if (w.What != TJsonValue::Object) return NoDump();
    HasWindow = true;
    const TJsonValue* wclass = w.Member("class");
    const TJsonValue* wtitle = w.Member("title");
    if (IsString(wclass) && IsString(wtitle)) {
      Header.HasWindow = true;
      Header.Class = wclass->Str;
      Header.Title = wtitle->Str;
    }
    if (const TJsonValue* client = w.Member("client")) {
      LONG left = 0, top = 0;
      if (!Long(client->Member("left"), left) || !Long(client->Member("top"), top)) {
        Error = L"\"window\": \"client\" is not {\"left\", \"top\", \"width\", \"height\"}";
        return false;
      }
      Header.HasClient = true;
      Header.ClientOrigin = {left, top};
    }
    return true;
  }

  bool Root(const TJsonValue& v) {
    TNodeReader nodes;
    TCompareNode node;
    if (!nodes.Node(v, TAccPath(), node, true)) {
      Error = L"the client object (\"root\"): " + nodes.Error;
      return false;
    }
    ++Header.Nodes;
    if (tree_ && tree_->HasRoot() && !tree_->RootInfo().AfterEnd)
      Compare(node, FromTree(*tree_, TMemTree::npos), TAccPath(), true);
    return true;
  }

  // The children of the tree's node parent (npos: the top level) beside the file's list
  // at path; count gets the file's nodes in it.
  bool List(const TAccPath& path, std::size_t parent, bool withTree, std::size_t& count) {
    if (!reader_.BeginArray()) return Fail();
    count = 0;
    if (withTree) Mark("structure");
    std::size_t now = withTree ? FirstChild(parent) : TMemTree::npos;
    TAccPath child = path;
    child.push_back(0);
    for (std::size_t i = 0;; ++i) {
      bool more = false;
      if (!reader_.NextItem(more)) return Fail();
      if (!more) {
        for (; now != TMemTree::npos; now = Next(now), ++i) {
          child.back() = i;
          Whole(TDifference::Added, child, tree_->Nodes()[now].Text, 1 + Below(now));
        }
        return true;
      }
      child.back() = i;
      std::size_t below = 0;
      std::wstring name;
      if (!Node(child, now, withTree && now != TMemTree::npos, below, name)) return false;
      count += 1 + below;
      if (withTree && now == TMemTree::npos) Whole(TDifference::Removed, child, name, 1 + below);
      if (now != TMemTree::npos) now = Next(now);
    }
  }

  // One node of the file at path, beside the tree's node now where withTree; below gets the
  // file's nodes under it, name its name.
  bool Node(const TAccPath& path, std::size_t now, bool withTree, std::size_t& below,
            std::wstring& name) {
    if (!reader_.BeginObject()) return Fail();
    TJsonValue members;
    members.What = TJsonValue::Object;
    TNodeReader nodes;
    TCompareNode node;
    bool read = false;  // its members are read (at its children, which come last)
    bool unlisted = false;
    below = 0;
    for (;;) {
      std::string key;
      bool more = false;
      if (!reader_.NextKey(key, more)) return Fail();
      if (!more) break;
      if (key != "children" || read) {
        members.Members.emplace_back(std::move(key), TJsonValue());
        if (!reader_.Value(members.Members.back().second)) return Fail();
        continue;
      }
      if (!nodes.Node(members, path, node, false)) {
        Error = nodes.Error;
        return false;
      }
      read = true;
      name = node.Name;
      if (withTree) Compare(node, FromTree(*tree_, now), path, false);
      char kind = 0;
      if (!reader_.PeekKind(kind)) return Fail();
      if (kind == 'n') {
        if (!reader_.Skip()) return Fail();
        unlisted = withTree;
      } else if (kind == '[') {
        if (!List(path, now, withTree, below)) return false;
      } else {
        nodes.Bad(path, L"\"children\" is no array");
        Error = nodes.Error;
        return false;
      }
    }
    // null: cut where the dump was made (--depth, the walk's own limits), which leaves
    // nothing below to compare with; or a count that failed, which listed none.
    const TJsonValue* cut = members.Member("children_cut");
    if (unlisted && !members.Member("children_not_shown") && !cut) Unlisted(path, now);
    if (withTree && read) {
      const TAccCut nowCut = tree_->Info(now).Cut;
      if (IsString(cut) || nowCut != TAccCut::None)
        result_->Cuts.push_back({path, name,
                                 IsString(cut)              ? Utf8(cut->Str)
                                 : nowCut == TAccCut::Depth ? "depth"
                                                            : "cycle"});
    }
    if (!read) {
      if (!nodes.Node(members, path, node, false)) {
        Error = nodes.Error;
        return false;
      }
      nodes.Bad(path, L"no \"children\"");
      Error = nodes.Error;
      return false;
    }
    ++Header.Nodes;
    return true;
  }

  // The file lists no children of the node at path: the tree's are new.
  void Unlisted(const TAccPath& path, std::size_t parent) {
    Mark("structure");
    TAccPath child = path;
    child.push_back(0);
    for (std::size_t now = FirstChild(parent); now != TMemTree::npos; now = Next(now)) {
      Whole(TDifference::Added, child, tree_->Nodes()[now].Text, 1 + Below(now));
      ++child.back();
    }
  }

  std::size_t FirstChild(std::size_t parent) const {
    if (!tree_) return TMemTree::npos;
    std::size_t c = parent == TMemTree::npos ? (tree_->Nodes().empty() ? TMemTree::npos : 0)
                                             : tree_->Nodes()[parent].FirstChild;
    while (c != TMemTree::npos && tree_->Info(c).AfterEnd) c = tree_->Nodes()[c].Next;
    return c;
  }
  std::size_t Next(std::size_t i) const {
    std::size_t c = tree_->Nodes()[i].Next;
    while (c != TMemTree::npos && tree_->Info(c).AfterEnd) c = tree_->Nodes()[c].Next;
    return c;
  }
  std::size_t Below(std::size_t i) const {
    std::size_t n = 0;
    for (std::size_t c = FirstChild(i); c != TMemTree::npos; c = Next(c)) n += 1 + Below(c);
    return n;
  }

  void Emit(TDifference& d) {
    ++(d.What == TDifference::Added     ? result_->Added
       : d.What == TDifference::Removed ? result_->Removed
                                        : result_->Changed);
    (*diff_)(d);
  }

  void Whole(TDifference::Kind kind, const TAccPath& path, const std::wstring& name,
             std::size_t nodes) {
    Mark("structure");
    TDifference d;
    d.What = kind;
    d.Path = path;
    d.Name = name;
    d.Nodes = nodes;
    Emit(d);
  }

  void Mark(const std::string& field) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == field) compared_[i] = true;
  }

  void Field(TDifference& d, const char* field, std::string textOld, std::string textNew,
             std::string jsonOld, std::string jsonNew) {
    d.Fields.push_back(
        {field, std::move(textOld), std::move(textNew), std::move(jsonOld), std::move(jsonNew)});
  }

  void Compare(const TCompareNode& a, const TCompareNode& b, const TAccPath& path, bool root) {
    ++result_->Nodes;
    TDifference d;
    d.Path = path;
    d.Name = b.Name;
    d.Root = root;
    const TDumpReadout& ra = a.Readout;
    const TDumpReadout& rb = b.Readout;
    const bool readouts = ra.Present == rb.Present;
    const POINT origin = {window_->Client.left, window_->Client.top};
    const std::optional<TAccLocation> rectA = Relative(a, header_->ClientOrigin);
    const std::optional<TAccLocation> rectB = Relative(b, origin);
    const TDumpNodeView va = ViewOf(a, rectA), vb = ViewOf(b, rectB);
    unsigned bit = 1;
    std::size_t field = 0;  // the row's place in names_
    for (const TPropDef& def : kAccProps) {
      const TPropDumpForm& f = def.Dump;
      if (!f.Key || f.Compare == TPropCompare::Ignored) continue;
      const std::size_t index = field++;
      bool differ = false;
      switch (f.Compare) {
      case TPropCompare::Ignored: continue;
      case TPropCompare::Shown:
        differ =
            f.Source == TPropSource::Walk ? a.Name != b.Name : RowJson(va, def) != RowJson(vb, def);
        break;
      case TPropCompare::Number:
        // The client object has no child id of its own.
        if (f.Shape == TPropShape::Number && root) continue;
        differ = f.Shape == TPropShape::Number
                     ? a.ChildId != b.ChildId
                     : !readouts || !SameValue(ra[def.Prop], rb[def.Prop]);
        break;
      case TPropCompare::Answer: {
        const bool known = a.KnownProps & b.KnownProps & bit;
        bit <<= 1;
        if (!known) continue;
        compared_[index] = true;
        if (!readouts || (ra.Present && PropsDiffer(ra[def.Prop], rb[def.Prop])))
          Field(d, f.Key, PropTextForm(ra, ra[def.Prop]), PropTextForm(rb, rb[def.Prop]),
                PropJsonForm(ra, ra[def.Prop]), PropJsonForm(rb, rb[def.Prop]));
        continue;
      }
      case TPropCompare::Location:
        if (!location_) continue;
        differ = !SameRect(rectA, rectB);
        break;
      }
      compared_[index] = true;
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
    if (!d.Fields.empty()) Emit(d);
  }

  TJsonReader& reader_;
  const TDumpTree* tree_;
  const TCompareHeader* header_;
  const TDumpWindow* window_;
  bool location_;
  const std::function<void(const TDifference&)>* diff_;
  TCompareResult* result_;
  std::vector<std::string> names_;
  std::vector<bool> compared_;
};

const char* KindText(TDifference::Kind k) {
  switch (k) {
  case TDifference::Added: return "added";
  case TDifference::Removed: return "removed";
  case TDifference::Changed: break;
  }
  return "changed";
}

std::string PathOf(const TDifference& d) {
  return d.Root ? std::string(kRootPathText) : AccPathText(d.Path);
}

}  // namespace

bool ReadCompareHeader(TJsonInput& in, TCompareHeader& header, std::wstring& error) {
  TJsonReader reader(in, kMaxNesting);
  TStreamCompare pass(reader, nullptr, nullptr, nullptr, false, nullptr, nullptr);
  if (!pass.Document()) {
    error = pass.Error;
    return false;
  }
  // Cut only where the walk's own rules cut: a whole dump of what the rules allow.
  if (!pass.Complete && pass.Incomplete.rfind(kDumpCutPrefix, 0) != 0) {
    error = L"the dump is incomplete" +
            (pass.Incomplete.empty() ? std::wstring() : L" (" + pass.Incomplete + L")") +
            L"; compare with a whole one";
    return false;
  }
  header = pass.Header;
  return true;
}

bool CompareWithTree(TJsonInput& in, const TCompareHeader& header, const TDumpTree& tree,
                     const TDumpWindow& window, bool location,
                     const std::function<void(const TDifference&)>& diff, TCompareResult& result,
                     std::wstring& error) {
  TJsonReader reader(in, kMaxNesting);
  result = TCompareResult();
  TStreamCompare pass(reader, &tree, &header, &window, location, &diff, &result);
  if (!pass.Document()) {
    error = pass.Error;
    return false;
  }
  result.Fields = pass.ComparedFields();
  return true;
}

std::string DifferenceText(const TDifference& d) {
  std::string out = std::string(KindText(d.What)) + " " + PathOf(d) + " " + VisibleText(d.Name);
  if (d.What == TDifference::Changed) {
    out += ":";
    for (std::size_t i = 0; i < d.Fields.size(); ++i)
      out += (i ? ", " : " ") + d.Fields[i].Field + " " + d.Fields[i].TextOld + " -> " +
             d.Fields[i].TextNew;
  } else if (d.Nodes > 1) {
    out += " (and " + std::to_string(d.Nodes - 1) + (d.Nodes == 2 ? " node" : " nodes") + " below)";
  }
  return out + "\n";
}

std::string DifferenceJson(const TDifference& d) {
  std::string out = "    {\"kind\": \"" + std::string(KindText(d.What)) + "\", \"path\": \"" +
                    PathOf(d) + "\", \"name\": " + JsonString(d.Name);
  if (d.What != TDifference::Changed) return out + ", \"nodes\": " + std::to_string(d.Nodes) + "}";
  out += ", \"fields\": [";
  for (std::size_t f = 0; f < d.Fields.size(); ++f)
    out += (f ? ", " : "") + std::string("{\"field\": \"") + d.Fields[f].Field +
           "\", \"old\": " + d.Fields[f].JsonOld + ", \"new\": " + d.Fields[f].JsonNew + "}";
  return out + "]}";
}

std::string CompareCutsText(const TCompareResult& r) {
  std::string out;
  for (const TCompareCut& c : r.Cuts)
    out += "cut " + AccPathText(c.Path) + " " + VisibleText(c.Name) + ": " +
           (c.Why == "depth" ? "depth " + std::to_string(kMaxAccDepth) : c.Why) +
           ", not compared below\n";
  return out;
}

std::string CompareSummaryText(const TCompareResult& r) {
  if (r.Added + r.Removed + r.Changed == 0)
    return "equal: " + std::to_string(r.Nodes) + (r.Nodes == 1 ? " node" : " nodes") +
           " compared\n";
  return "different: " + std::to_string(r.Added) + " added, " + std::to_string(r.Removed) +
         " removed, " + std::to_string(r.Changed) + " changed\n";
}

std::string CompareJson(const TDumpWindow& window, const TCompareResult& r,
                        const std::string& differences) {
  const bool equal = r.Added + r.Removed + r.Changed == 0;
  std::string out = "{\n  \"window\": " + DumpWindowJson(window) + ",\n  \"compared\": [";
  for (std::size_t i = 0; i < r.Fields.size(); ++i) out += (i ? ", \"" : "\"") + r.Fields[i] + "\"";
  out += "],\n  \"nodes\": " + std::to_string(r.Nodes) + ",\n";
  out += std::string("  \"equal\": ") + (equal ? "true" : "false") + ",\n";
  out += "  \"added\": " + std::to_string(r.Added) +
         ",\n  \"removed\": " + std::to_string(r.Removed) +
         ",\n  \"changed\": " + std::to_string(r.Changed) + ",\n  \"cut\": [";
  for (std::size_t i = 0; i < r.Cuts.size(); ++i)
    out += (i ? ", " : "") + std::string("{\"path\": \"") + AccPathText(r.Cuts[i].Path) +
           "\", \"name\": " + JsonString(r.Cuts[i].Name) + ", \"children_cut\": \"" +
           r.Cuts[i].Why + "\"}";
  out += "],\n  \"differences\": [";
  out += differences.empty() ? "]\n}\n" : "\n" + differences + "\n  ]\n}\n";
  return out;
}

namespace {

// Memory the reading needs beyond what the walk took is a limit of the file's, told as such.
bool Guarded(const std::function<bool(std::wstring&)>& read, std::wstring& error) {
  try {
    return read(error);
  } catch (const std::bad_alloc&) {
    error = L"holds more than there is memory to read it with";
    return false;
  }
}

}  // namespace

int RunCompare(const TPlan& plan, HWND wnd, const TCommandIo& io) {
  std::wstring error;
  TCompareHeader earlier;
  const auto bad = [&](const std::wstring& why) {
    io.Err(L"accdump: " + plan.CompareFile + L": " + why + L"\n");
    return kDumpBadFile;
  };
  if (!Guarded(
          [&](std::wstring& e) {
            TJsonInput in;
            return in.Open(plan.CompareFile, kMaxFile, e) && ReadCompareHeader(in, earlier, e);
          },
          error))
    return bad(error);
  if (plan.CompareLocation && !earlier.HasClient)
    return bad(
        L"the dump does not give the window's client area (\"window\": \"client\"), which "
        L"--compare-location needs");
  TDumpWalk walk;
  TCompareResult result;
  std::string differences;
  bool compared = false;
  WalkDumpWindow(wnd, plan.Dump, walk, nullptr, nullptr, false, [&](const TDumpTree& tree) {
    compared = Guarded(
        [&](std::wstring& e) {
          TJsonInput in;
          const auto diff = [&](const TDifference& d) {
            if (plan.Dump.Json)
              differences += (differences.empty() ? "" : ",\n") + DifferenceJson(d);
            else
              differences += DifferenceText(d);
          };
          return in.Open(plan.CompareFile, kMaxFile, e) &&
                 CompareWithTree(in, earlier, tree, walk.Window, plan.CompareLocation, diff, result,
                                 e);
        },
        error);
  });
  int code = kDumpOk;
  if (WalkFailed(walk, io.Err, code)) return code;
  // Read once already: only a file changed meanwhile fails here.
  if (!compared) return bad(error);
  // Another window's dump compares, node for node, into a heap of differences that say
  // nothing: said once, before them.
  const TDumpWindow& w = walk.Window;
  if (earlier.HasWindow &&
      (CompareStringOrdinal(earlier.Class.c_str(), -1, w.Class.c_str(), -1, TRUE) != CSTR_EQUAL ||
       earlier.Title != w.Title))
    io.Err(L"accdump: warning: " + plan.CompareFile + L" is a dump of the window of class \"" +
           earlier.Class + L"\", title \"" + earlier.Title + L"\", not of this one (class \"" +
           w.Class + L"\", title \"" + w.Title + L"\")\n");
  const bool equal = result.Added + result.Removed + result.Changed == 0;
  io.Out(plan.Dump.Json ? CompareJson(walk.Window, result, differences)
                        : differences + CompareCutsText(result) + CompareSummaryText(result));
  return equal ? kDumpOk : kDumpDifferent;
}
