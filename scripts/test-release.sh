#!/usr/bin/env bash
# The release's signing path on build-win/UxaSetup.exe, which build.sh builds with the release's flags:
# scripts/release.sh signs it with a throw-away certificate; osslsigncode verifies the signature against that
# certificate and refuses a changed byte or another certificate; taking the signature off gives the digest in
# SHA256SUMS; the version resource and SHA256SUMS say "test release"; the file carries no link time, debug
# section or build path; the signed program still runs under Wine. Then, on a build of the same commit made
# official (a loader, an image, the flag): a certificate from a CA made here is official only with UXA_SIGN_CA and
# a time stamp from a time-stamping authority on this machine; a failed time stamp stops it; a key made inside a
# SoftHSM2 token signs without ever being a file. release.sh turns bad input away, each with its own sentence.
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
pids=()
restore=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$restore" ] || eval "$restore"
}
trap cleanup EXIT

env -u UXA_SIGN_CERT -u UXA_SIGN_KEY -u UXA_TIMESTAMP_URL -u UXA_SIGN_CA scripts/release.sh --from "$win" --out "$out"
signed=$out/UxaSetup.exe cert=$out/test-certificate.pem
[ -f "$signed" ] && [ -f "$cert" ] && [ -f "$out/SHA256SUMS" ] || fail "release.sh left no signed file, certificate or sums"
[ ! -e "$out/MANIFEST" ] || fail "a release signed from a build folder has a MANIFEST, though nothing says how it was built"
if grep -qF -- "$(realpath "$win")" "$out/SHA256SUMS"; then fail "SHA256SUMS names the local build folder"; fi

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

# What an official release is given, made here: a WebView2 loader stand-in (an x64 DLL; another machine's copy
# of it), an image, a certificate authority with a publisher's certificate (its key under a password) and another
# authority, a time-stamping authority on this machine that answers with OpenSSL's own replies.
f=$out/given
mkdir -p "$f"
printf 'int __stdcall DllMain(void *module, unsigned reason, void *reserved) { return 1; }\n' >"$f/loader.c"
x86_64-w64-mingw32-gcc -shared -s -o "$f/WebView2Loader.dll" "$f/loader.c"
loader=$(realpath "$f/WebView2Loader.dll")
cp "$loader" "$f/arm64.dll"
pe=$(( $(od -An -tu4 -j 60 -N4 "$loader") ))
printf '\x64\xaa' | dd of="$f/arm64.dll" bs=1 seek=$((pe + 4)) conv=notrunc status=none
head -c 8192 /dev/zero >"$f/zeros.dll"
image="UXA_RELEASE_URL=https://example.org/uxa.iso UXA_RELEASE_SHA256=$(printf '%064d' 0)"
for ca in ca other-ca; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Uxa test $ca" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" -keyout "$f/$ca-key.pem" -out "$f/$ca.pem" 2>/dev/null
done
printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n' >"$f/publisher.cnf"
# issue CSR OUT: the publisher's certificate, issued by the test CA.
issue() { openssl x509 -req -in "$1" -CA "$f/ca.pem" -CAkey "$f/ca-key.pem" -CAcreateserial -days 2 -extfile "$f/publisher.cnf" -out "$2" 2>/dev/null; }
openssl req -new -newkey rsa:3072 -subj "/CN=Uxa Setup stand-in publisher" -passout pass:sesame \
  -keyout "$f/key.pem" -out "$f/publisher.csr" 2>/dev/null
issue "$f/publisher.csr" "$f/cert.pem"
echo sesame >"$f/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Uxa test time stamps" \
  -addext "extendedKeyUsage=critical,timeStamping" -addext "keyUsage=critical,digitalSignature" \
  -keyout "$f/tsa-key.pem" -out "$f/tsa.pem" 2>/dev/null
python3 tests/release/tsa_server.py "$f" >"$f/address" &
pids+=($!)
for _ in $(seq 50); do [ -s "$f/address" ] && break; sleep 0.1; done
[ -s "$f/address" ] || fail "the time-stamping authority didn't start"
tsa=$(cat "$f/address")

# A key made inside a SoftHSM2 token, never outside it; its certificate asked for with the key on the token.
export SOFTHSM2_CONF="$f/softhsm2.conf"
mkdir -p "$f/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$(realpath "$f/tokens")" >"$SOFTHSM2_CONF"
module=$(dpkg -L libsofthsm2 | grep '/libsofthsm2\.so$' | head -1)
softhsm2-util --init-token --free --label uxa-release --pin 4711 --so-pin 8642 >/dev/null
pkcs11-tool --module "$module" --token-label uxa-release --login --pin 4711 --keypairgen --key-type rsa:3072 \
  --id 01 --label publisher >/dev/null 2>&1 || fail "pkcs11-tool couldn't make a key in the token"
pkcs11-tool --module "$module" --token-label uxa-release --login --pin 4711 --list-objects --type privkey \
  >"$f/token-key.txt" 2>&1
grep -q "never extractable" "$f/token-key.txt" || { cat "$f/token-key.txt"; fail "the token's key can be taken out of it"; }
token_key="pkcs11:token=uxa-release;object=publisher;type=private"
openssl req -new -engine pkcs11 -keyform engine -key "$token_key;pin-value=4711" \
  -subj "/CN=Uxa Setup token publisher" -out "$f/token.csr" 2>/dev/null || fail "openssl couldn't use the token's key"
issue "$f/token.csr" "$f/token-cert.pem"
openssl x509 -in "$f/token-cert.pem" -outform DER -out "$f/token-cert.der"
pkcs11-tool --module "$module" --token-label uxa-release --login --pin 4711 --write-object "$f/token-cert.der" \
  --type cert --id 01 --label publisher >/dev/null 2>&1 || fail "pkcs11-tool couldn't put the certificate on the token"
echo 4711 >"$f/pin"

# The same commit built as an official release (the build folder reconfigured for it and put back afterwards);
# a file built so is signed only as an official release.
option() { sed -n "s/^$1:[A-Z]*=//p" "$win/CMakeCache.txt"; }
official_build() {
  cmake -S . -B "$win" -DUXA_WEBVIEW2_LOADER="$1" -DUXA_RELEASE_URL="$2" -DUXA_RELEASE_SHA256="$3" \
    -DUXA_RELEASE_CERTIFICATE="$4" >/dev/null && cmake --build "$win" --target UxaSetup >/dev/null
}
cmake --build "$win" --target UxaSetup >/dev/null  # as the sources are now, whatever built it before
cp "$exe" "$out/as-built.exe"
printf -v restore 'official_build %q %q %q %q' "$(option UXA_WEBVIEW2_LOADER)" "$(option UXA_RELEASE_URL)" \
  "$(option UXA_RELEASE_SHA256)" "$(option UXA_RELEASE_CERTIFICATE)"
official_build "$loader" https://example.org/uxa.iso "$(printf '%064d' 0)" ON || fail "the official build failed"
mkdir -p "$out/official-build"
cp "$exe" "$out/official-build/UxaSetup.exe"
eval "$restore"
restore=""
cmp -s "$exe" "$out/as-built.exe" || fail "the build folder, put back, no longer builds the same UxaSetup.exe"
if x86_64-w64-mingw32-windres -i "$out/official-build/UxaSetup.exe" -O rc | grep -q SpecialBuild; then
  fail "the official build still carries a test label"
fi

# Each row: its name, the build folder release.sh signs, the environment, then what it must say and whether it
# writes a release (official, test, or none).
given="UXA_WEBVIEW2_LOADER=$loader $image UXA_SIGN_CERT=$f/cert.pem UXA_SIGN_KEY=$f/key.pem UXA_SIGN_KEY_PASSWORD_FILE=$f/password"
# on_token CERT: the key on the token, the certificate in a file or on the token too.
on_token() { echo "UXA_WEBVIEW2_LOADER=$loader $image UXA_SIGN_CERT=$1 UXA_SIGN_KEY=$token_key UXA_PKCS11_MODULE=$module UXA_SIGN_KEY_PASSWORD_FILE=$f/pin"; }
stamp="UXA_TIMESTAMP_URL=$tsa UXA_TSA_CA=$f/tsa.pem"
while IFS='|' read -r name folder vars said writes; do
  set +e
  # shellcheck disable=SC2086
  output=$(env -u UXA_SIGN_CA -u UXA_TIMESTAMP_URL $vars scripts/release.sh --from "$folder" --out "$out/$name" 2>&1); code=$?
  set -e
  grep -qF -- "$said" <<<"$output" || fail "$name: release.sh didn't say '$said' (exit $code): $output"
  case "$writes" in
    none)
      [ "$code" -ne 0 ] || fail "$name: release.sh succeeded: $output"
      [ ! -e "$out/$name/UxaSetup.exe" ] || fail "$name: release.sh still wrote a release"
      continue ;;
  esac
  [ "$code" -eq 0 ] || fail "$name: release.sh failed: $output"
  osslsigncode verify -in "$out/$name/UxaSetup.exe" -CAfile "$f/ca.pem" -TSA-CAfile "$f/tsa.pem" >"$out/$name.verify" 2>&1 ||
    { cat "$out/$name.verify"; fail "$name: the signature doesn't verify against the test CA"; }
  (cd "$out/$name" && osslsigncode remove-signature -in UxaSetup.exe -out UxaSetup-unsigned.exe >/dev/null &&
    sha256sum --strict -c SHA256SUMS >/dev/null) || fail "$name: SHA256SUMS doesn't match the files"
  if [ "$writes" = official ]; then
    grep -q "Timestamp Server Signature verification: ok" "$out/$name.verify" || fail "$name: the signature has no time stamp"
    if grep -q "Test release" "$out/$name/SHA256SUMS"; then fail "$name: an official release's SHA256SUMS says test release"; fi
  else
    grep -q "^# Test release" "$out/$name/SHA256SUMS" || fail "$name: SHA256SUMS doesn't say test release"
  fi
done <<ROWS
no-ca|$win|$given $stamp|a test release: no certificate authority to check the certificate against (UXA_SIGN_CA)|test
no-ca-official-build|$out/official-build|$given $stamp|no certificate authority to check the certificate against (UXA_SIGN_CA)|none
official|$out/official-build|$given $stamp UXA_SIGN_CA=$f/ca.pem|an official release|official
no-time-stamp|$out/official-build|$given UXA_SIGN_CA=$f/ca.pem|no time stamp (UXA_TIMESTAMP_URL)|none
time-stamp-fails|$out/official-build|$given UXA_SIGN_CA=$f/ca.pem UXA_TIMESTAMP_URL=http://127.0.0.1:9/|with a time stamp from http://127.0.0.1:9/; there is no release without it|none
another-ca|$out/official-build|$given $stamp UXA_SIGN_CA=$f/other-ca.pem|the certificate doesn't chain to UXA_SIGN_CA|none
token|$out/official-build|$(on_token "$f/token-cert.pem") $stamp UXA_SIGN_CA=$f/ca.pem|an official release|official
token-test|$win|$(on_token "$f/token-cert.pem")|no certificate authority|test
token-certificate|$out/official-build|$(on_token "pkcs11:token=uxa-release;object=publisher;type=cert") $stamp UXA_SIGN_CA=$f/ca.pem|an official release|official
ROWS
grep -q "Uxa Setup token publisher" "$out/token.verify" || fail "the token's signature is not by the token's certificate"

# Bad input: a clear refusal, each with its own sentence, before anything is built or signed.
while IFS='|' read -r vars want; do
  vars=$(printf '%b' "$vars")
  set +e
  # shellcheck disable=SC2086
  said=$(env $vars scripts/release.sh --from "$win" --out "$out/refused" 2>&1); code=$?
  set -e
  [ "$code" -ne 0 ] && grep -qF -- "$want" <<<"$said" || fail "release.sh with $vars: exit $code, said: $said"
  [ ! -e "$out/refused/UxaSetup.exe" ] || fail "release.sh with $vars still wrote a release"
done <<BAD
UXA_SIGN_CERT=/etc/hostname|UXA_SIGN_CERT and UXA_SIGN_KEY go together
UXA_SIGN_CERT=/no/such.pem UXA_SIGN_KEY=/etc/hostname|UXA_SIGN_CERT is not a file
UXA_RELEASE_URL=https://example.org/uxa.iso|UXA_RELEASE_URL and UXA_RELEASE_SHA256 go together
UXA_RELEASE_URL=https://example.org/uxa.iso UXA_RELEASE_SHA256=abc|64 hex digits
UXA_RELEASE_URL=https://example.org/it's.iso UXA_RELEASE_SHA256=$(printf '%064d' 0)|UXA_RELEASE_URL holds a ' (quote)
UXA_RELEASE_URL=https://example.org/a\\001b.iso UXA_RELEASE_SHA256=$(printf '%064d' 0)|UXA_RELEASE_URL holds a control character
UXA_RELEASE_URL=https://example.org/a\\177b.iso UXA_RELEASE_SHA256=$(printf '%064d' 0)|UXA_RELEASE_URL holds a control character
UXA_RELEASE_URL=ftp://example.org/uxa.iso UXA_RELEASE_SHA256=$(printf '%064d' 0)|must be an http(s) address
UXA_WEBVIEW2_LOADER=/no/such/WebView2Loader.dll|UXA_WEBVIEW2_LOADER is not a file
UXA_WEBVIEW2_LOADER=$f/arm64.dll|built for machine 0xaa64, not x64 (0x8664)
UXA_WEBVIEW2_LOADER=$f/zeros.dll|no MZ header
UXA_WEBVIEW2_LOADER=$f/loader.c|not the size of a WebView2Loader.dll
UXA_SIGN_CERT=$f/token-cert.pem UXA_SIGN_KEY=$token_key|a PKCS#11 key needs UXA_PKCS11_MODULE
UXA_SIGN_CERT=/etc/hostname UXA_SIGN_KEY=/etc/hostname|couldn't sign
BAD

# The label by what the build was given (CMake only; one folder reconfigured for each row): loader, image,
# the release's certificate; a row's reasons are the special build's text after "Test release: ".
mkdir -p "$out/label"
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
echo "test-release: signed, verified, labelled, official only when it should be, a key kept on its token, still running"
