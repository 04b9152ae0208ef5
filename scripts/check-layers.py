#!/usr/bin/env python3
"""Fails on an include under src/ that points back up the layers, on folders
that reach each other, and on a folder that no layer names."""
import os
import re
import sys

# Top to bottom; folders on one line sit beside each other.
LAYERS = [
    ["app"],
    ["window", "worker"],
    ["startup", "folders", "plan"],
    ["survey", "image", "browsers", "transfer", "answers"],
    ["records"],
    ["runner", "ipc"],
    ["os"],
    ["util"],
]
RANK = {folder: i for i, row in enumerate(LAYERS) for folder in row}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/')

def main(src):
    faults, reaches = [], {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path) or folder == "page":
            continue
        if folder not in RANK:
            faults.append(f"src/{folder}/ is in no layer (scripts/check-layers.py)")
            continue
        reaches[folder] = set()
        for dirpath, _, files in os.walk(path):
            for name in sorted(files):
                file = os.path.join(dirpath, name)
                with open(file, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) == folder:
                            continue
                        target = m.group(1)
                        reaches[folder].add(target)
                        where = f"{os.path.relpath(file)}:{number}"
                        if target == "app":
                            faults.append(f"{where}: nothing includes app/")
                        elif folder == "os" and target != "util":
                            faults.append(f"{where}: os/ includes only util/, not {target}/")
                        elif target in RANK and RANK[target] < RANK[folder]:
                            faults.append(f"{where}: {folder}/ includes {target}/, a layer above it")
    # Folders beside each other may include one another one way only.
    def walk(start, node, seen):
        for nxt in reaches.get(node, ()):
            if nxt == start:
                return True
            if nxt not in seen:
                seen.add(nxt)
                if walk(start, nxt, seen):
                    return True
        return False
    for folder in sorted(reaches):
        if walk(folder, folder, set()):
            faults.append(f"src/{folder}/ reaches itself through the folders it includes")
    for fault in faults:
        print(fault)
    return 1 if faults else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
