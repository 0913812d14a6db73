#!/usr/bin/env python3
"""How many of the names and values acctruth read are in accdump's JSON dump.

    coverage.py TRUTH.jsonl DUMP.json [LATER-TRUTH.jsonl] [--missing]

Prints "names F/T values F/T": T texts the plain client read, F of them found in the dump.
Texts are counted as a multiset, so two buttons named "OK" need two nodes named "OK".
With a second read made after the dump, only the texts both reads have count: a counter the
program updates every second is no text the dump could have missed.
--missing also lists, one a line, what the dump lacks. Exit status 0 when nothing is missing,
1 when something is, 2 when a file cannot be read.
"""
import collections
import json
import sys

# The walk's own texts for a name it could not read: never a program's.
PLACEHOLDERS = {"|Не удалось получить имя|", "|Пустое имя|"}


def truth_texts(path):
    names, values = collections.Counter(), collections.Counter()
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            entry = json.loads(line)
            if entry["name"]:
                names[entry["name"]] += 1
            if entry["value"]:
                values[entry["value"]] += 1
    return names, values


def dump_texts(path):
    names, values = collections.Counter(), collections.Counter()
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)

    def visit(node):
        name = node.get("name")
        if isinstance(name, str) and name not in PLACEHOLDERS and "name_error" not in node:
            names[name] += 1
        if isinstance(node.get("value"), str) and node["value"]:
            values[node["value"]] += 1
        for child in node.get("children") or []:
            visit(child)

    visit(doc["root"])
    for child in doc.get("children") or []:
        visit(child)
    return names, values


def main(argv):
    # A lone surrogate in a missing text is shown escaped rather than ending the count.
    sys.stdout.reconfigure(encoding="utf-8", errors="backslashreplace")
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        truth = truth_texts(args[0])
        dump = dump_texts(args[1])
        if len(args) == 3:
            truth = tuple(a & b for a, b in zip(truth, truth_texts(args[2])))
    except (OSError, ValueError, KeyError) as e:
        print(f"coverage: {e}", file=sys.stderr)
        return 2
    missing = []
    figures = []
    for kind, want, have in zip(("name", "value"), truth, dump):
        found = sum(min(n, have[text]) for text, n in want.items())
        figures.append(f"{kind}s {found}/{sum(want.values())}")
        for text, n in sorted(want.items()):
            missing += [f"{kind} {json.dumps(text, ensure_ascii=False)}"] * (n - min(n, have[text]))
    print(" ".join(figures))
    if "--missing" in argv:
        for line in missing:
            print("  missing " + line)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
