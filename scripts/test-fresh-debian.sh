#!/usr/bin/env bash
# The README's two commands on a fresh Debian 12: makes a minimal Debian root from Debian's packages
# (mmdebstrap), puts a clone of this commit in it, and checks inside it that scripts/run.sh installs, builds and
# prints an address that answers (then again, the second run), and that scripts/test.sh gets through its
# build. Prints how long each took. Too long for CI; run it by hand, as root, under nice:
#
#   nice scripts/test-fresh-debian.sh [--full] [ROOT]
#
#   --full  let scripts/test.sh run every test instead of stopping it once both builds are done
#   ROOT    where the Debian root goes (/var/tmp/uxa-fresh-debian); it is made anew
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
die() { echo "test-fresh-debian: $*" >&2; exit 1; }
full=0
[ "${1:-}" != --full ] || { full=1; shift; }
root=$(realpath -m -- "${1:-/var/tmp/uxa-fresh-debian}")
[ "$(id -u)" -eq 0 ] || die "making a Debian root and entering it needs root"
case "$root" in "$repo"|"$repo"/*|/) die "the Debian root can't be $root" ;; esac
command -v mmdebstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends mmdebstrap; }

mounts=(proc dev/pts dev/shm)
unmount() { for m in "${mounts[@]}"; do ! mountpoint -q "$root/$m" || umount -l "$root/$m"; done; }
job=""
finish() {
  [ -z "$job" ] || kill -- -"$job" 2>/dev/null || true
  unmount
}
trap finish EXIT
unmount
rm -rf "$root"

start=$(date +%s)
elapsed() { echo $(( $(date +%s) - start )); }
# Debian's minbase is made once and kept as ROOT.tar (a day at most); each run starts from a fresh copy of it.
if [ -z "$(find "$root.tar" -mtime -1 2>/dev/null)" ]; then
  mmdebstrap --variant=minbase --include=ca-certificates bookworm "$root.tar" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main" >"$root.log" 2>&1 ||
    { tail -20 "$root.log"; rm -f "$root.tar"; die "mmdebstrap failed"; }
fi
mkdir -p "$root"
tar -xf "$root.tar" -C "$root"
echo "test-fresh-debian: a Debian 12 root in $(elapsed) s (not counted below)"
# The root's own /dev holds the device nodes; its pty and shared-memory folders are mounted fresh (Chromium needs
# /dev/shm), never bound from this machine's.
mount -t proc proc "$root/proc"
mount -t devpts devpts "$root/dev/pts" -o newinstance,ptmxmode=0666
mount -t tmpfs -o size=1g,mode=1777 shm "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Where this machine reaches the registries through a proxy of its own, the root trusts that proxy as it does.
# (Node from the npm registry reads its own list of authorities, so it is pointed at the system's too.)
extra_ca=""
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null
  extra_ca=NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
fi
git clone -q --no-hardlinks "$repo" "$root/root/uxa"
git -C "$root/root/uxa" checkout -q "$(git -C "$repo" rev-parse HEAD)"

# inside LOG COMMAND: runs a command in the clone inside the root, in a process group of its own.
inside() {
  local log=$1; shift
  setsid chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 $extra_ca \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c 'cd /root/uxa && exec "$@"' inside "$@" >"$log" 2>&1 </dev/null &
  job=$!
}
# wait_for LOG PATTERN SECONDS: until the log shows the pattern; fails when the job ends first or time is up.
wait_for() {
  local log=$1 pattern=$2 limit=$3 t0
  t0=$(date +%s)
  while ! grep -q -- "$pattern" "$log"; do
    kill -0 "$job" 2>/dev/null || { tail -30 "$log"; die "it ended before '$pattern' (log: $log)"; }
    [ $(( $(date +%s) - t0 )) -lt "$limit" ] || { tail -30 "$log"; die "no '$pattern' within $limit s (log: $log)"; }
    sleep 2
  done
}
# cpu: the CPU seconds the job and the children it waited for have used so far (on a shared machine, the wall
# time alone says little; these over the cores are what an idle machine of this size would take, downloads aside).
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15 + $16 + $17) / hz }' "/proc/$job/stat"; }
stop() { kill -- -"$job" 2>/dev/null || true; wait "$job" 2>/dev/null || true; job=""; }

# scripts/run.sh twice: each time the address it prints must answer with the page.
for round in first second; do
  log="$root.run-$round.log"
  start=$(date +%s)
  inside "$log" scripts/run.sh
  wait_for "$log" "Uxa Setup is open at http://" 3600
  took=$(elapsed) used=$(cpu)
  address=$(sed -n 's/^Uxa Setup is open at \(http:[^ ]*\)$/\1/p' "$log" | head -1)
  chroot "$root" python3 -c 'import sys, urllib.request
page = urllib.request.urlopen(sys.argv[1], timeout=30).read()
sys.exit(0 if b"<html" in page.lower() else "the address gave no page")' "$address" ||
    die "the address $address doesn't answer with the page"
  stop
  echo "test-fresh-debian: scripts/run.sh, $round run: $address answered $took s after the start ($used CPU s; load $(cut -d' ' -f1-3 /proc/loadavg))"
done

# scripts/test.sh: through its build (the native tests' line comes after both builds), or to its end.
log="$root.test.log"
start=$(date +%s)
inside "$log" scripts/test.sh
if [ "$full" = 1 ]; then
  wait "$job" || { tail -30 "$log"; die "scripts/test.sh failed after $(elapsed) s (log: $log)"; }
  job=""
  echo "test-fresh-debian: scripts/test.sh passed in $(elapsed) s"
else
  wait_for "$log" "^== native tests" 14400
  echo "test-fresh-debian: scripts/test.sh installed and built both builds in $(elapsed) s ($(cpu) CPU s; load $(cut -d' ' -f1-3 /proc/loadavg)); stopped there"
  stop
fi
