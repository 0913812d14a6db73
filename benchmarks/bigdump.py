#!/usr/bin/env python3
"""A big accdump JSON dump for --compare's figures: a real dump of a window with one more
top-level node appended, holding NODES nodes in lists of 1,000 (paths and members as accdump
writes them), so the file is a whole dump of MB megabytes whatever the window holds.

  bigdump.py DUMP.json MB OUT.json
"""
import json
import sys

src, mb, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
doc = open(src, encoding="utf-8").read()
top = json.loads(doc)["children"]
base = str(len(top))
tail = doc.rindex("\n  ],\n  \"complete\": true")


def node(path, name, indent, children):
    keys = " " * (indent + 2)
    members = [
        f'"path": "{path}"', f'"name": {json.dumps(name, ensure_ascii=False)}',
        '"role": {"text": "list item", "number": 34, "id": "list_item"}',
        '"state": {"text": "focusable, selectable", "number": 3145728}',
        '"flags": ["focusable", "selectable"]', '"default_action": "Дважды щёлкнуть"',
        '"value": null', '"description": null', '"help": null', '"shortcut": null',
        '"child_id": 0', '"rect": {"left": 10, "top": 20, "width": 140, "height": 25}'
    ]
    return (" " * indent + "{\n" + "".join(keys + m + ",\n" for m in members) + keys +
            '"children": ' + children + "\n" + " " * indent + "}")


target = mb * 1000 * 1000
with open(out, "w", encoding="utf-8", newline="\n") as f:
    f.write(doc[:tail] + ",\n")
    leaf = node(base + "/0/0", "Элемент списка 0", 12, "[]")
    per = len(leaf.encode("utf-8")) + 2
    groups = max(1, -(-(target - len(doc)) // (per * 1000)))
    big = node(base, "Большой список", 4, "[")
    f.write(big[:big.rindex("\n")] + "\n")
    # The group nodes' closing is written by hand below, so the list streams.
    for g in range(groups):
        head = node(f"{base}/{g}", f"Группа {g}", 8, "[")
        f.write(head[:head.rindex("\n")] + "\n")
        f.write(",\n".join(node(f"{base}/{g}/{i}", f"Элемент списка {i}", 12, "[]")
                           for i in range(1000)))
        f.write("\n          ]\n        }" + (",\n" if g + 1 < groups else "\n"))
    f.write("      ]\n    }")  # the big list's own closing
    f.write(doc[tail:])
print(f"{out}: {groups * 1001 + 1} nodes appended")
