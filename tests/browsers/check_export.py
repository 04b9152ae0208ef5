#!/usr/bin/env python3
"""Checks an export made by `uxa-setup --test-browsers DIR --keep` against the
browsers' own databases, read with the sqlite3 tool on private copies.

Usage: check_export.py REPORT OUT_DIR PROFILE_ID=HOST_DIR...
Each named profile must be in the report; its browser.json must hold exactly
the pages, bookmarks and icons the databases hold."""
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

CUTOFF_MS = int(time.time() * 1000) - 15552000000
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def copy_db(profile_dir, name, work):
    for part in (name + "-wal", name + "-journal", name):
        src = os.path.join(profile_dir, part)
        if os.path.exists(src):
            shutil.copyfile(src, os.path.join(work, part))
    return os.path.join(work, name)


def sql(db, query):
    out = subprocess.run(["sqlite3", "-json", db, query], check=True, capture_output=True, text=True).stdout
    return json.loads(out) if out.strip() else []


def web(url):
    return len(url) <= 4096 and url[:8].lower().startswith(("https://", "http://"))


CHROMIUM_EPOCH_MS = 11644473600000


def times(last_ms, first_ms):
    """The export's times: never below 0; a page without a first visit was first seen when last seen."""
    last = max(last_ms, 0)
    return (last if first_ms is None else min(max(first_ms, 0), last)), last


def firefox_expected(profile_dir, work):
    db = copy_db(profile_dir, "places.sqlite", work)
    pages = sql(db, "SELECT url, IFNULL(title,'') AS title, visit_count, (SELECT COUNT(*) FROM moz_historyvisits v "
                    "WHERE v.place_id = p.id AND v.visit_type = 2) AS typed, last_visit_date AS last_us, (SELECT "
                    "MIN(visit_date) FROM moz_historyvisits v WHERE v.place_id = p.id) AS first_us FROM moz_places p "
                    f"WHERE hidden = 0 AND visit_count > 0 AND last_visit_date > {CUTOFF_MS * 1000} "
                    "ORDER BY last_visit_date DESC")
    for p in pages:
        p["first"], p["last"] = times(p["last_us"] // 1000,
                                      None if p["first_us"] is None else p["first_us"] // 1000)
    marks = sql(db, "SELECT p.url AS url, IFNULL(b.title,'') AS title, b.dateAdded / 1000 AS added FROM moz_bookmarks b "
                    "JOIN moz_places p ON p.id = b.fk WHERE b.type = 1 AND b.parent <> (SELECT id FROM moz_bookmarks "
                    "WHERE guid = 'tags________') ORDER BY b.id")
    icons = copy_db(profile_dir, "favicons.sqlite", work)
    return pages, marks, icons, "moz_icons", "data"


def chromium_expected(profile_dir, work):
    db = copy_db(profile_dir, "History", work)
    since = CUTOFF_MS * 1000 + 11644473600000000
    pages = sql(db, "SELECT url, title, visit_count, typed_count AS typed, last_visit_time AS last_us, (SELECT "
                    "MIN(v.visit_time) FROM visits v WHERE v.url = u.id) AS first_us FROM urls u WHERE hidden = 0 AND "
                    f"last_visit_time > {since} ORDER BY last_visit_time DESC")
    for p in pages:
        p["first"], p["last"] = times(p["last_us"] // 1000 - CHROMIUM_EPOCH_MS,
                                      None if p["first_us"] is None else p["first_us"] // 1000 - CHROMIUM_EPOCH_MS)
    marks = []

    def walk(node):
        if node.get("type") == "url":
            added = int(node.get("date_added", "0") or 0)
            marks.append({"url": node["url"], "title": node.get("name", "").strip(),
                          "added": max(added // 1000 - CHROMIUM_EPOCH_MS, 0) if added else 0})
        for child in node.get("children", []):
            walk(child)

    with open(os.path.join(profile_dir, "Bookmarks"), encoding="utf-8") as f:
        roots = json.load(f)["roots"]
    for key in ("bookmark_bar", "other", "synced"):
        walk(roots.get(key, {}))
    icons = copy_db(profile_dir, "Favicons", work)
    return pages, marks, icons, "favicon_bitmaps", "image_data"


def main():
    report = json.loads(open(sys.argv[1]).read())
    out_dir = sys.argv[2]
    found = {p["id"]: (n + 1, p) for n, p in enumerate(report["profiles"])}
    for arg in sys.argv[3:]:
        pid, profile_dir = arg.split("=", 1)
        check(pid in found, f"{pid} is found")
        if pid not in found:
            continue
        n, entry = found[pid]
        record = json.load(open(os.path.join(out_dir, str(n), "browser.json"), encoding="utf-8"))
        work = tempfile.mkdtemp()
        firefox = entry["counted"]["firefox"]
        pages, marks, icon_db, table, column = (firefox_expected if firefox else chromium_expected)(profile_dir, work)
        pages = [p for p in pages if web(p["url"])]
        marks = [m for m in marks if web(m["url"])]
        # Every field the export writes, against the database.
        got_pages = [(p["url"], p["title"], p["visits"], p["typed"], p["first"], p["last"]) for p in record["pages"]]
        want_pages = [(p["url"], p["title"], max(p["visit_count"], 1), max(p["typed"], 0), p["first"], p["last"])
                      for p in pages]
        check(got_pages == want_pages, f"{pid}: pages {got_pages} == {want_pages}")
        check(entry["counted"]["pages"] == len(want_pages), f"{pid}: counted {entry['counted']['pages']} pages")
        got_marks = sorted((b["url"], b["title"], b["added"]) for b in record["bookmarks"])
        want_marks = sorted((m["url"], m["title"], m["added"]) for m in marks)
        check(got_marks == want_marks, f"{pid}: bookmarks {got_marks} == {want_marks}")
        check(entry["counted"]["bookmarks"] == len(want_marks), f"{pid}: counted bookmarks")
        files = glob.glob(os.path.join(out_dir, str(n), "icons", "*.png")) + glob.glob(
            os.path.join(out_dir, str(n), "icons", "big", "*.png"))
        check(record["icons"] == len(files), f"{pid}: {record['icons']} icons written as {len(files)} files")
        check(len(files) > 0, f"{pid}: the browser's own icons came along")
        for path in files:
            data = open(path, "rb").read()
            rows = sql(icon_db, f"SELECT COUNT(*) AS n FROM {table} WHERE {column} = X'{data.hex()}'")
            check(rows[0]["n"] > 0, f"{pid}: {path} holds bytes the browser stored")
        shutil.rmtree(work)
        print(f"{pid}: {len(got_pages)} pages, {len(got_marks)} bookmarks, {len(files)} icons, search {record['search']}")
    if failures:
        sys.exit(1)


def mozlz4_json(path):
    """Firefox's search file, decoded by the lz4 tool (as a legacy frame)."""
    data = open(path, "rb").read()
    frame = struct.pack("<II", 0x184C2102, len(data) - 12) + data[12:]
    out = subprocess.run(["lz4", "-d", "-c"], input=frame, check=True, capture_output=True).stdout
    return json.loads(out)


if __name__ == "__main__":
    if sys.argv[1] == "--mozlz4":
        print(json.dumps(mozlz4_json(sys.argv[2])))
    else:
        main()
