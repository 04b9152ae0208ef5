#!/usr/bin/env bash
# The release's signing path on build-win/UxaSetup.exe, which build.sh builds with the release's flags:
# scripts/release.sh signs it with a throw-away certificate; osslsigncode verifies the signature against that
# certificate and refuses a changed byte or another certificate; a given certificate signs with a time stamp;
# taking the signature off gives the digest in SHA256SUMS; the version resource and SHA256SUMS say "test
# release"; the file carries no link time, debug section or build path; the signed program still runs under
# Wine; release.sh turns bad input away.
#
#   scripts/test-release.sh [BUILD_DIR]   (build-win by default)
set -euo pipefail
cd "$(dirname "$0")/.."
win=${1:-build-win}
exe=$win/UxaSetup.exe
[ -f "$exe" ] || { echo "no $exe: build the Windows build first"; exit 1; }
out=$win/release-test
fail() { echo "test-release: $*" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"

env -u UXA_SIGN_CERT -u UXA_SIGN_KEY -u UXA_TIMESTAMP_URL scripts/release.sh --from "$win" --out "$out"
signed=$out/UxaSetup.exe cert=$out/test-certificate.pem
[ -f "$signed" ] && [ -f "$cert" ] && [ -f "$out/SHA256SUMS" ] || fail "release.sh left no signed file, certificate or sums"

osslsigncode verify -in "$signed" -CAfile "$cert" >"$out/verify.txt" 2>&1 || { cat "$out/verify.txt"; fail "the signature doesn't verify"; }
grep -q "Signature verification: ok" "$out/verify.txt" || fail "osslsigncode verify said no ok"
# A byte changed in the program's code breaks the signature.
cp "$signed" "$out/changed.exe"
offset=$(( $(stat -c %s "$signed") / 3 ))
byte=$(od -An -tu1 -j "$offset" -N1 "$signed" | tr -d ' ')
printf "\\$(printf '%03o' $(( (byte + 1) % 256 )))" | dd of="$out/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$signed" "$out/changed.exe" && fail "the byte was not changed"
if osslsigncode verify -in "$out/changed.exe" -CAfile "$cert" >/dev/null 2>&1; then fail "a changed file still verifies"; fi
# Another certificate is not the one that signed it.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Someone else" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$out/other-key.pem" -out "$out/other.pem" 2>/dev/null
if osslsigncode verify -in "$signed" -CAfile "$out/other.pem" >/dev/null 2>&1; then fail "another certificate verifies it"; fi

# The README's way back to the unsigned file, checked against SHA256SUMS.
(cd "$out" && osslsigncode remove-signature -in UxaSetup.exe -out UxaSetup-unsigned.exe >/dev/null &&
  sha256sum --strict -c SHA256SUMS) || fail "SHA256SUMS doesn't match the files"
cmp "$out/UxaSetup-unsigned.exe" "$exe" || fail "the file without its signature is not the built file"
grep -q "^# Test release: no WebView2 loader" "$out/SHA256SUMS" || fail "SHA256SUMS doesn't say test release"

# The version resource and the manifest: the project's version, the product, the test label (and its flags:
# pre-release, special build).
version=$(sed -n 's/^project(UxaSetup VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
resource=$(x86_64-w64-mingw32-windres -i "$signed" -O rc)
for want in "\"ProductName\", \"Uxa Setup\"" "\"CompanyName\", \"Uxa\"" "\"FileVersion\", \"$version\"" \
    "\"ProductVersion\", \"$version test release\"" "\"FileDescription\", \"Uxa Setup (test release)\"" \
    "\"SpecialBuild\", \"Test release: no WebView2 loader, so it can't show its window; no Uxa image to download; not signed with the release's certificate\"" \
    "FILEVERSION ${version//./, }, 0" "FILEFLAGS 0x22" "version=\"\"$version.0\"\" processorArchitecture"; do
  grep -qF -- "$want" <<<"$resource" || fail "the resources lack $want"
done

# What would make two builds differ: the link time (PE header), debug sections, the build folder's path.
pe=$(( $(od -An -tu4 -j 60 -N4 "$exe") ))
[ "$(od -An -tu4 -j $((pe + 8)) -N4 "$exe" | tr -d ' ')" = 0 ] || fail "the PE header carries a link time"
if x86_64-w64-mingw32-objdump -h "$exe" | grep -q "\.debug"; then fail "$exe keeps debug sections"; fi
if grep -qaF -- "$PWD" "$exe"; then fail "$exe holds the path $PWD"; fi

# The signed program still runs: two non-window modes with their exit codes.
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$PWD/$win/wineprefix}"
report="${out//\//\\}\\firmware.txt"
while read -r want args; do
  set +e
  # shellcheck disable=SC2086
  wine "$signed" $args >/dev/null 2>&1; code=$?
  set -e
  [ "$code" -eq "$want" ] || fail "the signed UxaSetup.exe $args exited $code, not $want"
done <<MODES
0 --test-firmware $report
2 --worker not-an-order
MODES
[ -s "$out/firmware.txt" ] || fail "the signed program wrote no firmware report"

# A certificate of the environment's (its key under a password) and a time stamp from a time-stamping authority
# on this machine that answers with OpenSSL's own replies.
mkdir -p "$out/given"
openssl req -x509 -newkey rsa:3072 -days 2 -subj "/CN=Uxa Setup stand-in publisher" -passout pass:sesame \
  -addext "extendedKeyUsage=codeSigning" -keyout "$out/given/key.pem" -out "$out/given/cert.pem" 2>/dev/null
echo sesame >"$out/given/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Uxa test time stamps" \
  -addext "extendedKeyUsage=critical,timeStamping" -addext "keyUsage=critical,digitalSignature" \
  -keyout "$out/given/tsa-key.pem" -out "$out/given/tsa.pem" 2>/dev/null
python3 tests/release/tsa_server.py "$out/given" >"$out/given/address" &
tsa=$!
trap 'kill "$tsa" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$out/given/address" ] && break; sleep 0.1; done
UXA_SIGN_CERT="$out/given/cert.pem" UXA_SIGN_KEY="$out/given/key.pem" UXA_SIGN_KEY_PASSWORD_FILE="$out/given/password" \
  UXA_TIMESTAMP_URL=$(cat "$out/given/address") scripts/release.sh --from "$win" --out "$out/given/dist"
[ ! -e "$out/given/dist/test-certificate.pem" ] || fail "a given certificate still left a test certificate"
osslsigncode verify -in "$out/given/dist/UxaSetup.exe" -CAfile "$out/given/cert.pem" -TSA-CAfile "$out/given/tsa.pem" \
  >"$out/given/verify.txt" 2>&1 || { cat "$out/given/verify.txt"; fail "the given certificate's signature doesn't verify"; }
grep -q "Timestamp Server Signature verification: ok" "$out/given/verify.txt" || fail "the signature has no time stamp"
grep -q "stand-in publisher" "$out/given/verify.txt" || fail "not signed with the given certificate"
(cd "$out/given/dist" && osslsigncode remove-signature -in UxaSetup.exe -out UxaSetup-unsigned.exe >/dev/null &&
  sha256sum --strict -c SHA256SUMS >/dev/null) || fail "SHA256SUMS doesn't match the time-stamped release"
kill "$tsa"

# The label by what the build was given (CMake only; one folder reconfigured for each row): loader, image,
# the release's certificate; a row's reasons are the special build's text after "Test release: ".
loader=$out/label/WebView2Loader.dll
mkdir -p "$out/label" && printf 'MZ' >"$loader"
image="-DUXA_RELEASE_URL=https://example.org/uxa.iso -DUXA_RELEASE_SHA256=$(printf '%064d' 0)"
header=$out/label/build/generated/version_resource.h
while IFS='|' read -r options want; do
  # shellcheck disable=SC2086
  cmake -S . -B "$out/label/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw.cmake -DUXA_TESTS=OFF \
    -DUXA_WEBVIEW2_LOADER= -DUXA_RELEASE_URL= -DUXA_RELEASE_SHA256= -DUXA_RELEASE_CERTIFICATE=OFF $options >/dev/null
  got=$(sed -n 's/^#define UXA_SPECIAL_BUILD "\(Test release: \)\{0,1\}\(.*\)"$/\2/p' "$header")
  [ "$got" = "$want" ] || fail "with $options the label is '$got', not '$want'"
  flag=0; [ -z "$want" ] || flag=1
  grep -q "^#define UXA_TEST_RELEASE $flag$" "$header" || fail "with $options the test release flag is not $flag"
done <<ROWS
-DUXA_WEBVIEW2_LOADER=$loader $image -DUXA_RELEASE_CERTIFICATE=ON|
-DUXA_WEBVIEW2_LOADER=$loader $image|not signed with the release's certificate
$image -DUXA_RELEASE_CERTIFICATE=ON|no WebView2 loader, so it can't show its window
-DUXA_WEBVIEW2_LOADER=$loader -DUXA_RELEASE_URL=https://example.org/uxa.iso -DUXA_RELEASE_CERTIFICATE=ON|no Uxa image to download
ROWS

# Bad input: a clear refusal before anything is built or signed.
while IFS='|' read -r vars want; do
  set +e
  # shellcheck disable=SC2086
  said=$(env $vars scripts/release.sh --from "$win" --out "$out/refused" 2>&1); code=$?
  set -e
  [ "$code" -ne 0 ] && grep -qF -- "$want" <<<"$said" || fail "release.sh with $vars: exit $code, said: $said"
  [ ! -e "$out/refused/UxaSetup.exe" ] || fail "release.sh with $vars still wrote a release"
done <<'BAD'
UXA_SIGN_CERT=/etc/hostname|UXA_SIGN_CERT and UXA_SIGN_KEY go together
UXA_SIGN_CERT=/no/such.pem UXA_SIGN_KEY=/etc/hostname|UXA_SIGN_CERT is not a file
UXA_RELEASE_URL=https://example.org/uxa.iso|UXA_RELEASE_URL and UXA_RELEASE_SHA256 go together
UXA_RELEASE_URL=https://example.org/uxa.iso UXA_RELEASE_SHA256=abc|64 hex digits
UXA_WEBVIEW2_LOADER=/no/such/WebView2Loader.dll|UXA_WEBVIEW2_LOADER is not a file
UXA_SIGN_CERT=/etc/hostname UXA_SIGN_KEY=/etc/hostname|couldn't sign
BAD
echo "test-release: signed, verified, labelled and still running"
