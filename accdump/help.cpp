// accdump --help: the usage, and each command's help in full.
#include "commands.h"
#include "utf.h"

namespace {

const wchar_t kUsageText[] =
    L"usage: accdump (--class NAME [--title TEXT] | --title TEXT | --hwnd HEX | --point X,Y)\n"
    L"               [--format text|json] [--depth N] [--timeout SECONDS] [--wait SECONDS]\n"
    L"               [--in-process]\n"
    L"       accdump --help [COMMAND]\n"
    L"Dumps the accessible objects of a window's client area, walked as accinspect walks them.\n"
    L"  --class NAME   the first window of that class, top-level ones first; with --title,\n"
    L"                 the one that is, or is inside, a top-level window of that title\n"
    L"  --title TEXT   the first window with that title, top-level ones first (an empty\n"
    L"                 TEXT: a visible window without a title)\n"
    L"  --hwnd HEX     that window; hexadecimal, 0x optional\n"
    L"  --point X,Y    the window under that point of the screen\n"
    L"  --format FMT   text (default): one node a line, indented; json: one object per node\n"
    L"  --depth N      print N levels of nodes below the client object (1: the top-level\n"
    L"                 nodes; 0: the client object only); the walk reads all\n"
    L"  --timeout S    give up when one call into the target takes over S seconds, or its\n"
    L"                 window takes no messages for that long (default 20, 0 for no limit)\n"
    L"  --wait S       wait up to S seconds for the window (and with --path or --find, for\n"
    L"                 the node) to appear (default 0: look once)\n"
    L"  --in-process   walk inside the target through accdump's agent (a DLL loaded into it\n"
    L"                 that stays until it ends): the same output, a thousand times faster;\n"
    L"                 where the agent cannot run there, stderr says so and the walk goes\n"
    L"                 across processes\n"
    L"Each option comes once. The dump is written as the walk goes, its header first; on a\n"
    L"console stderr shows a progress line.\n";

const wchar_t kCommandsText[] =
    L"\n"
    L"Commands (each names its window as above):\n"
    L"  accdump WINDOW [--path P] [--paths]         the dump; of one element's subtree with "
    L"--path\n"
    L"  accdump WINDOW --find TEXT                  every node named TEXT, with its path\n"
    L"          [--find-role ROLE] [--find-contains TEXT] [--find-value TEXT] [--find-state S]\n"
    L"  accdump WINDOW (--path P | --find ...) --do       select the element, do its default "
    L"action\n"
    L"  accdump WINDOW (--path P | --find ...) --select   only select it\n"
    L"  accdump WINDOW (--path P | --find ...) --set-value TEXT   put_accValue(TEXT) on it\n"
    L"  accdump WINDOW (--path P | --find ...) --get KEY  one property of it, one line\n"
    L"  accdump WINDOW --watch [--events LIST] [--for SECONDS] [--no-readout] [--timeout SECONDS]\n"
    L"  accdump WINDOW --compare FILE [--compare-location]\n"
    L"  accdump WINDOW --check [--ignore IDS] [--fail-on error|warning] [--format text|sarif]\n"
    L"  accdump --rules          the rules --check runs, with their ids\n";

const wchar_t kExitCodesText[] =
    L"\n"
    L"Exit codes, the same for every command:\n"
    L"  0   done; --compare: equal\n"
    L"  1   an error beneath the command (what was read is printed, marked); a failed\n"
    L"      --do or --select; the output could not be written (a full disk, a closed\n"
    L"      stdout: one line on stderr; a reader that left, as `| head -1`: quietly)\n"
    L"  2   no such window; no node at --path, none found by --find (for --do and\n"
    L"      --select also several); with --wait, none came in time\n"
    L"  3   the window gives no accessible object\n"
    L"  4   the target ended during the command (what was read is printed, marked)\n"
    L"  5   the target stopped answering: one call, or its window, gave no answer within\n"
    L"      --timeout (the dump prints what was read, marked; stderr names the call)\n"
    L"  6   --compare: the window differs from FILE\n"
    L"  7   --check: findings at or above --fail-on\n"
    L"  64  bad arguments (one line on stderr)\n"
    L"  65  --compare: FILE cannot be read, or is no whole JSON dump of accdump\n";

// The example "2/0/5" reads: the third top-level node, its first child, and that one's sixth
// child. With --path, RunDumpCommand collects the dump in a string and prints it only once
// PathFound agrees, so a path that leads nowhere leaves stdout empty and gives just the message
// and the exit code.
const wchar_t kPathHelp[] =
    L"usage: accdump WINDOW [--path P] [--paths] [--format text|json] [--depth N]\n"
    L"A path names a node by its place: the index of each node among its parent's children in\n"
    L"the walk's order, from the top level, \"2/0/5\" (0 is the first). The JSON form gives every\n"
    L"node's path in \"path\"; --paths starts each line of the text form with it.\n"
    L"  --path P   dump only the node at P and its subtree; only the objects on the way to it are\n"
    L"             asked for their children\n"
    L"  --paths    the text form starts each line with the node's path\n"
    L"exit 2 when no node is at P: the message names the last part of P that resolved.\n";

const wchar_t kFindHelp[] =
    L"usage: accdump WINDOW --find TEXT [--find-role ROLE] [--find-contains TEXT] [--format "
    L"text|json]\n"
    L"Walks the whole tree and prints every node that matches all that is given, one a line\n"
    L"with its path first (JSON: \"matches\").\n"
    L"  --find TEXT            the node's name is exactly TEXT (as the dump shows it, so\n"
    L"                         \"|Пустое имя|\" finds the unnamed)\n"
    L"  --find-role ROLE       its role is ROLE: the role's text as the dump shows it (any case)\n"
    L"                         or its number (43, 0x2B) or its name, the same in every language\n"
    L"                         (push_button, list_item, static_text: ROLE_SYSTEM_* in lower\n"
    L"                         case, words apart; case and underscores do not count)\n"
    L"  --find-contains TEXT   its name holds TEXT, in any case\n"
    L"  --find-value TEXT      its value (get_accValue) is exactly TEXT\n"
    L"  --find-state S         every state flag named in S is set: names of STATE_SYSTEM_* in\n"
    L"                         lower case, joined by commas (focusable,default; unavailable)\n"
    L"The window's client object (path \"-\") is matched too.\n"
    L"  --get KEY              print only that property of the one node found (or of --path P),\n"
    L"                         one line: path, name, role, state, flags, default_action, value,\n"
    L"                         description, help, shortcut, child_id, rect; a failure as\n"
    L"                         \"error 0x80004001 E_NOTIMPL\", none as an empty line; with\n"
    L"                         --format json the one JSON value the dump has under that key\n"
    L"Either helper may be given alone. With --do, --select, --set-value or --get the one match\n"
    L"is used.\n"
    L"exit 0 with matches, 2 when none matches (or, for --do and --select, more than one).\n";

// Serves --do, --select and --set-value together, so a change to what one of them prints or
// returns belongs here. The child id matters because a simple element has no IAccessible of its
// own: the call goes to its parent's object, and the id alone says which child is meant.
const wchar_t kDoHelp[] =
    L"usage: accdump WINDOW (--path P | --find ...) --do [--format text|json]\n"
    L"       accdump WINDOW (--path P | --find ...) --select [--format text|json]\n"
    L"--do calls accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION) and then\n"
    L"accDoDefaultAction on the element with its own child id (a simple element is asked\n"
    L"through its parent, as accinspect's \"Выполнить\" asks it); --select makes only the first\n"
    L"call. Each call is printed with its HRESULT, then the element as it reads after them.\n"
    L"--set-value TEXT calls put_accValue(TEXT) on the element instead (an edit's text).\n"
    L"exit 0 done, 1 the action failed (stderr names the call and its HRESULT:\n"
    L"accDoDefaultAction for --do, accSelect for --select, put_accValue for --set-value),\n"
    L"2 no such element, 4 the target ended.\n";

// The words about when the object is read are a warning to keep. Out-of-context events are queued
// and delivered later, so by then the object may have changed or be gone, and the readout can
// differ from what raised the event. One JSON object per line lets a reader parse each event at
// once, where --find --format json gives a single document that is complete only at its end.
const wchar_t kWatchHelp[] =
    L"usage: accdump WINDOW --watch [--events LIST] [--for SECONDS] [--no-readout]\n"
    L"                      [--timeout SECONDS] [--format text|json]\n"
    L"Hooks the accessibility events of the window's process (SetWinEventHook, out of context)\n"
    L"and prints one line per event as it comes: milliseconds since the start, the event's\n"
    L"name (unknown ones in hex), window, object id, child id and the readout of the event's\n"
    L"object (AccessibleObjectFromEvent: name | role | state, and value: and description:\n"
    L"where it has one), read when the event arrived, not when it was raised. JSON: one\n"
    L"object per line.\n"
    L"The first line says what is watched, the last counts the events seen, printed and lost.\n"
    L"  --events LIST      only these, by comma: focus, name, state, value, selection, show,\n"
    L"                     hide, reorder, create, destroy, location, ... or numbers (0x8005)\n"
    L"  --for SECONDS      end after that long (default: until Ctrl+C or the target ends)\n"
    L"  --no-readout       the events only, no call into the target\n"
    L"  --timeout SECONDS  wait that long at most for one readout (default 20); while a target\n"
    L"                     does not answer, events are printed without readout\n"
    L"exit 0 at Ctrl+C or the end of --for, 4 when the target ends, 1 when a line cannot be\n"
    L"written (the output closed or the disk is full).\n";

const wchar_t kCompareHelp[] =
    L"usage: accdump WINDOW --compare FILE [--compare-location] [--format text|json]\n"
    L"Dumps the window and compares it with FILE, an earlier `accdump --format json` dump,\n"
    L"node by node by path: prints each added, removed and changed node (changed: each field,\n"
    L"old -> new), then a line of counts. Compared: names, roles, states (by number where both\n"
    L"dumps have one), default actions, values, descriptions, help texts, shortcuts, child\n"
    L"ids and the structure, the window's client object (path \"-\") included; a property an\n"
    L"older FILE lacks is not compared. FILE is UTF-8 (with or without its byte-order mark) or\n"
    L"UTF-16 with its mark, up to 1 GB, read a piece at a time. Nodes below a cut (the walk's\n"
    L"depth limit, either side) are not compared; each cut is told before the counts.\n"
    L"  --compare-location   rectangles too, each relative to its dump's window client area\n"
    L"stderr warns when FILE is a dump of another window (its class or title differ).\n"
    L"exit 0 equal, 6 different, 65 FILE is unreadable, no JSON, truncated or no whole dump;\n"
    L"every other failure keeps its code (2, 3, 4, 5, 1).\n";

// --fail-on changes the exit code: a window with only warnings ends in 0 by default and in 7 with
// --fail-on warning. The two formats differ in timing because text lines stand alone, while a
// SARIF log is one JSON document that is valid only when closed.
const wchar_t kCheckHelp[] =
    L"usage: accdump WINDOW --check [--ignore ID,...] [--fail-on error|warning]\n"
    L"                      [--format text|sarif] [--timeout SECONDS]\n"
    L"       accdump --rules [--ignore ID,...]\n"
    L"Walks the tree as the dump does and runs accessibility rules on every node: names,\n"
    L"default actions, states, focus, rectangles, parents and navigation, duplicate names and\n"
    L"unspeakable characters. Besides the walk's calls it asks get_accValue, get_accDescription,\n"
    L"get_accParent, accNavigate and the root's get_accFocus. Text: one line a finding as it is\n"
    L"found (level, rule id, path, name, role, message), then a summary line; sarif: one SARIF\n"
    L"2.1.0 log, written once the walk is done.\n"
    L"  --rules            list the rules: id, level and why a user is hurt\n"
    L"  --ignore ID,...    do not run these rules\n"
    L"  --fail-on LEVEL    error (default): exit 7 when an error is found; warning: also for\n"
    L"                     warnings\n"
    L"exit 0 nothing counted, 7 findings that --fail-on counts; 2, 3, 4, 5 as for the dump.\n";

// Compares the topic exactly, case included. The result points at one of the constant texts above,
// so the caller has nothing to free. A new topic text needs its line here, or asking for it shows
// the general usage.
const wchar_t* TopicHelp(const std::wstring& topic) {
  if (topic == L"path") return kPathHelp;
  if (topic == L"find") return kFindHelp;
  if (topic == L"do") return kDoHelp;
  if (topic == L"watch") return kWatchHelp;
  if (topic == L"compare") return kCompareHelp;
  if (topic == L"check") return kCheckHelp;
  return nullptr;
}

}  // namespace

std::string HelpText(const std::wstring& topic, const std::wstring& names) {
  if (const wchar_t* text = TopicHelp(topic)) return Utf8(text);
  return Utf8(std::wstring(kUsageText) + kCommandsText + L"  accdump --help COMMAND   (" + names +
              L"; or an option's name) says more\n" + kExitCodesText);
}
