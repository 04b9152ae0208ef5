#!/usr/bin/env bash
# Builds Uxa Setup for Linux and runs it on a simulated PC; the page opens in a browser. It installs and builds
# only what it runs: the program, the simulated PC and the page's fonts (scripts/test.sh does the rest).
# A small installer image is served as the release on 127.0.0.1, so the page downloads it,
# checks it and offers Install with nothing placed by hand.
# Usage: scripts/run.sh [--preset NAME] [uxa-setup switches...]
# UXA_RUN_DIR puts the simulated PC and the release elsewhere than .cache; UXA_RUN_BUILT=1 skips
# installing and building, and UXA_BUILD names the build folder (the tests run it so).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=roomy-laptop
if [ "${1:-}" = "--preset" ]; then preset=$2; shift 2; fi
if [ "${UXA_RUN_BUILT:-}" != 1 ]; then
  scripts/install-deps.sh --run
  UXA_RUN_ONLY=1 scripts/build.sh
fi
state="${UXA_RUN_DIR:-$PWD/.cache}"
build="${UXA_BUILD:-$PWD/build}"
pc="$state/pc-$preset"
[ -f "$pc/pc.json" ] || "$build/uxa-sim" new "$pc" --preset "$preset"

# The release: the image, its size and digest, at an address on loopback.
release_dir="$state/release"
mkdir -p "$release_dir"
[ -f "$release_dir/uxa.iso" ] || scripts/make-test-image.sh "$release_dir/uxa.iso"
port_file=$(mktemp)
python3 - "$release_dir" "$port_file" <<'PY' &
import http.server, sys
class Files(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=sys.argv[1], **kwargs)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Files)
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
server=$!
trap 'kill "$server" 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
[ -s "$port_file" ] || { echo "run.sh: the release server didn't start" >&2; exit 1; }
size=$(stat -c %s "$release_dir/uxa.iso")
sha=$(sha256sum "$release_dir/uxa.iso" | cut -d' ' -f1)
cat > "$release_dir/release.json" <<JSON
{"version":"2.0.0","name":"Uxa 2.0 (practice image)","url":"http://127.0.0.1:$(cat "$port_file")/uxa.iso","size":$size,"sha256":"$sha"}
JSON
"$build/uxa-sim" run "$pc" -- "$build/uxa-setup" --release "$release_dir/release.json" "$@"
