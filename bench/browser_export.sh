#!/usr/bin/env bash
# Counting and exporting a Chromium profile of 50,000 pages (the History
# database in Chromium's own schema) against the sqlite3 tool running the same
# selects on a copy. Prints wall time and peak memory of both.
#   bench/browser_export.sh [PAGES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
pages="${1:-50000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/uxa-sim" new "$work/pc" --preset roomy-laptop >/dev/null
export UXA_SIM="$work/pc" LOCALAPPDATA='C:\Users\Ana\AppData\Local' APPDATA='C:\Users\Ana\AppData\Roaming'
profile="$work/pc/drives/C/Users/Ana/AppData/Local/Chromium/User Data/Default"
mkdir -p "$profile"
now_us=$(( $(date +%s) * 1000000 + 11644473600000000 ))
sqlite3 "$profile/History" <<SQL
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX urls_url_index ON urls (url);
CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER NOT NULL,from_visit INTEGER,external_referrer_url TEXT,transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,visit_duration INTEGER DEFAULT 0 NOT NULL,incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL,opener_visit INTEGER,originator_cache_guid TEXT,originator_visit_id INTEGER,originator_from_visit INTEGER,originator_opener_visit INTEGER,is_known_to_sync BOOLEAN DEFAULT FALSE NOT NULL,consider_for_ntp_most_visited BOOLEAN DEFAULT FALSE NOT NULL,visited_link_id INTEGER DEFAULT 0 NOT NULL,app_id TEXT);
CREATE INDEX visits_url_index ON visits (url);
CREATE INDEX visits_time_index ON visits (visit_time);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $pages)
INSERT INTO urls(url, title, visit_count, typed_count, last_visit_time, hidden)
  SELECT 'https://site' || (i % 997) || '.example/page/' || i, 'Page number ' || i, 1 + i % 3, i % 2,
         $now_us - i * 60000000, 0 FROM n;
INSERT INTO visits(url, visit_time) SELECT id, last_visit_time FROM urls;
INSERT INTO visits(url, visit_time) SELECT id, last_visit_time - 3600000000 FROM urls WHERE visit_count > 1;
SQL
echo "History: $(du -h "$profile/History" | cut -f1), $pages pages"

measure() {  # label, command...: wall seconds and peak resident KiB
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/out" 2>/dev/null
  read -r secs kib < "$work/time"
  printf '%-40s %6.2f s  %7d KiB peak\n' "$label" "$secs" "$kib"
}

cutoff_us=$(( ($(date +%s) * 1000 - 15552000000) * 1000 + 11644473600000000 ))
where="FROM urls u WHERE u.hidden = 0 AND u.last_visit_time > $cutoff_us AND (u.url LIKE 'http://%' OR u.url LIKE 'https://%')"
cat > "$work/selects.sh" <<SH
set -e
cp "$profile/History" "$work/copy"
sqlite3 "$work/copy" "PRAGMA quick_check" >/dev/null
sqlite3 "$work/copy" "SELECT COUNT(*) $where" >/dev/null
sqlite3 -json "$work/copy" "SELECT u.url, u.title, u.visit_count, u.typed_count, u.last_visit_time, (SELECT MIN(v.visit_time) FROM visits v WHERE v.url = u.id) $where ORDER BY u.last_visit_time DESC LIMIT 60000" > "$work/rows.json"
SH
for run in 1 2 3; do
  measure "sqlite3 tool: copy, check, count, select" bash "$work/selects.sh"
  measure "uxa-setup --test-browsers (find+count+export)" "$build/uxa-setup" --test-browsers "$work/out-$run"
done
grep -o '"pages":[0-9]*' "$work/out" | head -2 | tr '\n' ' '; echo
