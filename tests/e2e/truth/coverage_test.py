#!/usr/bin/env python3
"""coverage.py on small dumps: what would let the end-to-end test pass a dump that lacks texts."""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def node(name, value=None, children=None, **extra):
    return dict(path="0", name=name, value=value, children=children or [], **extra)


def run(truth, root, children, later=None):
    with tempfile.TemporaryDirectory() as d:
        t, j = os.path.join(d, "t.jsonl"), os.path.join(d, "d.json")
        with open(t, "w", encoding="utf-8") as f:
            for name, value in truth:
                f.write(json.dumps({"hwnd": "0x1", "class": "Button", "name": name, "value": value}) + "\n")
        with open(j, "w", encoding="utf-8") as f:
            json.dump({"root": root, "children": children}, f)  # \uXXXX, as accdump writes lone surrogates
        args = [t, j]
        if later is not None:
            args.append(os.path.join(d, "later.jsonl"))
            with open(args[-1], "w", encoding="utf-8") as f:
                for name, value in later:
                    f.write(json.dumps({"hwnd": "0x1", "class": "Static", "name": name, "value": value}) + "\n")
        p = subprocess.run([sys.executable, os.path.join(HERE, "coverage.py"), *args, "--missing"],
                           capture_output=True, text=True, encoding="utf-8")
        return p.returncode, p.stdout


CASES = [
    # (what, truth, root, children, exit code, output[, later truth])
    ("all found, nested and at the root",
     [("Setup", None), ("OK", None), (None, "C:\\Dir")],
     node("Setup"), [node("|Не удалось получить имя|", children=[node("OK"), node(None, "C:\\Dir")])],
     0, "names 2/2 values 1/1"),
    ("two buttons of one name need two nodes",
     [("OK", None), ("OK", None)], node("Setup"), [node("OK")], 1,
     'names 1/2 values 0/0\n  missing name "OK"'),
    ("the walk's placeholder texts are no names",
     [("|Пустое имя|", None)], node("x"), [node("|Пустое имя|")], 1,
     'names 0/1 values 0/0\n  missing name "|Пустое имя|"'),
    ("a name beside its failure is the readout's, not the program's",
     [("OK", None)], node("x"), [node("OK", name_error="0x80004001 E_NOTIMPL")], 1,
     'names 0/1 values 0/0\n  missing name "OK"'),
    ("a value found as a name does not count",
     [(None, "typed")], node("typed"), [], 1, 'names 0/0 values 0/1\n  missing value "typed"'),
    ("texts match exactly, lone surrogates and all",
     [("a\ud800b", None)], node("x"), [node("a\ud800b")], 0, "names 1/1 values 0/0"),
    ("one that is missing is still listed",
     [("a\ud800b", None)], node("x"), [node("a\ud800c")], 1,
     'names 0/1 values 0/0\n  missing name "a\\ud800b"'),
    # With a later read (the last item): a counter that changed meanwhile is not held
    # against the dump, a text both reads have is.
    ("a later read leaves out what changed meanwhile",
     [("Processes: 9", None), ("OK", None)], node("x"), [node("Processes: 10")], 1,
     'names 0/1 values 0/0\n  missing name "OK"', [("Processes: 10", None), ("OK", None)]),
]


def main():
    failed = 0
    for what, truth, root, children, code, expected, *later in CASES:
        got_code, out = run(truth, root, children, *later)
        if (got_code, out.rstrip("\n")) != (code, expected):
            failed += 1
            print(f"FAIL {what}: expected {code} {expected!r}, got {got_code} {out!r}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
