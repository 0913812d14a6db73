// The SARIF 2.1.0 log of a check, for code-scanning services and SARIF viewers: one run,
// the rule table as the tool's rules, one result per finding with its node as a logical
// location named by its path, and the window in the run's properties.
#include "accversion.h"
#include "check.h"
#include "utf.h"

#include <iterator>

namespace {

// "NameMissing" for "name-missing": the friendly name SARIF viewers show.
std::string RuleName(const char* id) {
  std::string name;
  bool upper = true;
  for (const char* c = id; *c; ++c) {
    if (*c == '-') {
      upper = true;
      continue;
    }
    name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    upper = false;
  }
  return name;
}

std::size_t RuleIndex(const TCheckRule* rule) {
  return static_cast<std::size_t>(rule - kCheckRules);
}

std::string Text(const std::string& utf8) { return "{\"text\": " + JsonString(Utf16(utf8)) + "}"; }

// SARIF's messages are sentences: a capital first and a full stop last.
std::string Sentence(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  if (!s.empty() && s.back() != '.') s += '.';
  return s;
}

std::string Rule(const TCheckRule& r) {
  return "        {\"id\": \"" + std::string(r.Id) + "\", \"name\": \"" + RuleName(r.Id) +
         "\",\n         \"shortDescription\": " + Text(r.Short) +
         ",\n         \"fullDescription\": " + Text(std::string(r.Short) + " " + r.Why) +
         ",\n         \"defaultConfiguration\": {\"level\": \"" + CheckLevelText(r.Level) + "\"}}";
}

std::string Result(const TCheckFinding& f) {
  const std::string path = JsonString(Utf16(f.Path));
  // The node's name and role lead the message, quoted, as SARIF wants dynamic content.
  const std::string message =
      "'" + Utf8(f.Name) + "' (" + Utf8(f.Role) + ") at " + f.Path + ": " + f.Message;
  return "    {\"ruleId\": \"" + std::string(f.Rule->Id) +
         "\", \"ruleIndex\": " + std::to_string(RuleIndex(f.Rule)) + ", \"level\": \"" +
         CheckLevelText(f.Rule->Level) + "\",\n     \"message\": " + Text(Sentence(message)) +
         ",\n     \"locations\": [{\"logicalLocations\": [{\"name\": " + path +
         ", \"fullyQualifiedName\": " + path + ", \"kind\": \"element\"}]}],\n" +
         "     \"properties\": {\"name\": " + JsonString(f.Name) +
         ", \"role\": " + JsonString(f.Role) + "}}";
}

}  // namespace

std::string CheckSarif(const TDumpWindow& window, const TCheckOptions& options,
                       const std::vector<TCheckFinding>& findings, const TCheckSummary& summary,
                       const TCheckStall* stall) {
  std::string out =
      "{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
      "  \"version\": \"2.1.0\",\n  \"runs\": [{\n"
      "   \"tool\": {\"driver\": {\"name\": \"accdump\", \"version\": \"" ACC_VERSION_TEXT
      "\",\n"
      "     \"rules\": [\n";
  for (std::size_t i = 0; i < std::size(kCheckRules); ++i)
    out += Rule(kCheckRules[i]) + (i + 1 < std::size(kCheckRules) ? ",\n" : "\n");
  out += "     ]}},\n";
  // Rules not run are told, so a reader knows their absence is no clean bill.
  out += "   \"invocations\": [{\"executionSuccessful\": ";
  out += summary.Incomplete.empty() ? "true" : "false";
  std::string notes;
  for (const TCheckRule& r : kCheckRules)
    if (!options.Runs(r))
      notes += (notes.empty() ? "" : ", ") + std::string("{\"level\": \"note\", \"message\": ") +
               Text("Rule " + std::string(r.Id) + " was not run (--ignore).") + "}";
  // Subtrees the walk's depth limit left unchecked: no clean bill for them either.
  for (const TCheckCut& c : summary.Cuts) {
    const std::string path = JsonString(Utf16(c.Path));
    notes += (notes.empty() ? "" : ", ") + std::string("{\"level\": \"warning\", \"message\": ") +
             Text("The walk's depth limit (" + std::to_string(kMaxAccDepth) +
                  " levels) left the children of '" + Utf8(c.Name) + "' unchecked.") +
             ",\n      \"locations\": [{\"logicalLocations\": [{\"name\": " + path +
             ", \"fullyQualifiedName\": " + path + ", \"kind\": \"element\"}]}]}";
  }
  if (!summary.Incomplete.empty()) {
    notes += (notes.empty() ? "" : ", ") + std::string("{\"level\": \"error\", \"message\": ") +
             Text(Sentence(Utf8(summary.Incomplete)));
    if (stall) {
      const std::string path = JsonString(Utf16(stall->Path));
      notes += ",\n      \"locations\": [{\"logicalLocations\": [{\"name\": " + path +
               ", \"fullyQualifiedName\": " + path + ", \"kind\": \"element\"}], \"message\": " +
               Text("The call " + Utf8(CheckStallText(*stall)) + " gave no answer.") +
               "}],\n      \"properties\": {\"call\": " + JsonString(stall->Call) +
               ", \"node\": " + path + ", \"name\": " + JsonString(stall->Name) + "}";
    }
    notes += "}";
  }
  if (!notes.empty()) out += ", \"toolExecutionNotifications\": [" + notes + "]";
  out += "}],\n";
  out += "   \"properties\": {\"window\": {\"hwnd\": \"" + HwndText(window.Hwnd) +
         "\", \"class\": " + JsonString(window.Class) + ", \"title\": " + JsonString(window.Title) +
         "}, \"nodesChecked\": " + std::to_string(summary.Nodes) + "},\n";
  out += "   \"results\": [";
  for (std::size_t i = 0; i < findings.size(); ++i) out += (i ? ",\n" : "\n") + Result(findings[i]);
  out += findings.empty() ? "]\n" : "\n   ]\n";
  out += "  }]\n}\n";
  return out;
}
