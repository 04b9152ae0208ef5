#!/usr/bin/env bash
# Makes a release: UxaSetup.exe built from the commit checked out (not from changes not yet committed), stripped,
# with its version resource, signed with Authenticode; beside it in dist/: SHA256SUMS, MANIFEST (every input that
# changes the unsigned file's bytes, so that anyone can rebuild it) and the WebView2 loader it carries.
#
#   scripts/release.sh [--check] [--out DIR]
#   scripts/release.sh --verify DIR
#   scripts/release.sh --from BUILD_DIR [--out DIR]
#
#   --check          then rebuild the release just made, as --verify does, and fail unless it gives the same bytes
#   --verify DIR     rebuild a published release (DIR holds its MANIFEST and WebView2Loader.dll) from its commit in
#                    a clean folder and say "same bytes" or what differs; needs no key
#   --from BUILD_DIR sign and sum the UxaSetup.exe of a build folder instead of building (the tests use it);
#                    no MANIFEST, since nothing says what it was built from
#   --out DIR        where the release goes (dist/)
#
# Environment, as for the build: UXA_WEBVIEW2_LOADER (the WebView2 SDK's x64 WebView2Loader.dll; without it the
# program can't show its window), UXA_RELEASE_URL and UXA_RELEASE_SHA256 (the image it installs).
# Signing: UXA_SIGN_CERT (the certificate, PEM or DER, with any intermediates, or a "pkcs11:" URI of one on the
# token) and UXA_SIGN_KEY: a key file, or a PKCS#11 URI ("pkcs11:token=...;object=...") for a key that stays on
# its token, with UXA_PKCS11_MODULE (the token's PKCS#11 library) and, if not OpenSSL's "pkcs11" engine, UXA_PKCS11_ENGINE; UXA_SIGN_KEY_PASSWORD_FILE
# holds the key's password or the token's PIN. UXA_SIGN_CA: the certificate authority the certificate must chain
# to; UXA_TIMESTAMP_URL: an RFC 3161 time-stamping address (UXA_TSA_CA: its authority, when not in the system's).
#
# A release is official only when it has the loader, the image, a certificate that chains to UXA_SIGN_CA and a
# time stamp; a time stamp that fails stops it. Any other build is a test release: it says so in its version
# resource and SHA256SUMS, the script prints why, and without a certificate a throw-away one signs it.
# osslsigncode 2.5 (Debian 12's) or later.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

die() { echo "release: $*" >&2; exit 1; }
say() { echo "release: $*" >&2; }

check=0 from="" out="$repo/dist" verify=""
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --from) [ $# -ge 2 ] || die "--from needs a build folder"; from=$(realpath -e -- "$2") || die "no folder $2"; shift ;;
    --out) [ $# -ge 2 ] || die "--out needs a folder"; out=$(realpath -m -- "$2"); shift ;;
    --verify) [ $# -ge 2 ] || die "--verify needs a release folder"; verify=$(realpath -e -- "$2") || die "no folder $2"; shift ;;
    *) die "unknown argument: $1 (scripts/release.sh [--check] [--out DIR] | --verify DIR | --from BUILD_DIR [--out DIR])" ;;
  esac
  shift
done
[ -z "$from" ] || [ "$check" = 0 ] || die "--check rebuilds what it built; it can't be used with --from"
[ -z "$from" ] || [ "$from" != "$out" ] || die "--out can't be the build folder it signs from"
[ -z "$verify" ] || { [ -z "$from" ] && [ "$check" = 0 ]; } || die "--verify goes alone"

# What the build and signing need, installed as the README's commands do (a fresh clone has no node_modules).
scripts/install-deps.sh --release
for tool in osslsigncode openssl sha256sum x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump git cmake npm; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/install-deps.sh"
done

sum() { sha256sum "$1" | cut -d' ' -f1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# check_loader FILE: the WebView2 SDK's x64 WebView2Loader.dll, or a sentence saying what it is instead.
check_loader() {
  local file=$1 size pe machine
  [ -f "$file" ] || die "UXA_WEBVIEW2_LOADER is not a file: $file"
  size=$(stat -c %s -- "$file")
  [ "$size" -ge 4096 ] && [ "$size" -le 16777216 ] ||
    die "UXA_WEBVIEW2_LOADER is $size bytes, not the size of a WebView2Loader.dll (4 KiB to 16 MiB): $file"
  [ "$(head -c2 -- "$file")" = MZ ] || die "UXA_WEBVIEW2_LOADER is not a Windows DLL (no MZ header): $file"
  pe=$(od -An -tu4 -j 60 -N4 -- "$file" | tr -d ' ')
  [ "$pe" -ge 64 ] && [ "$((pe + 6))" -le "$size" ] && [ "$(od -An -c -j "$pe" -N4 -- "$file" | tr -d ' ')" = 'PE\0\0' ] ||
    die "UXA_WEBVIEW2_LOADER is not a Windows DLL (no PE header): $file"
  machine=$(od -An -tx2 -j $((pe + 4)) -N2 -- "$file" | tr -d ' ')
  [ "$machine" = 8664 ] || die "UXA_WEBVIEW2_LOADER is built for machine 0x$machine, not x64 (0x8664): take the x64 WebView2Loader.dll of the WebView2 SDK: $file"
}

# check_image URL SHA: the address and digest the program downloads and checks.
check_image() {
  local url=$1 sha=$2
  [ -n "$url" ] || [ -n "$sha" ] || return 0
  [ -n "$url" ] && [ -n "$sha" ] || die "UXA_RELEASE_URL and UXA_RELEASE_SHA256 go together"
  [[ "$sha" =~ ^[0-9a-fA-F]{64}$ ]] || die "UXA_RELEASE_SHA256 must be 64 hex digits"
  local LC_ALL=C
  [[ "$url" != *"'"* ]] || die "UXA_RELEASE_URL holds a ' (quote): write it as %27"
  [[ ! "$url" =~ [[:cntrl:]] ]] || die "UXA_RELEASE_URL holds a control character (a byte below 0x20, or 0x7f)"
  [[ "$url" =~ ^https?://[^[:space:]\"\\]+$ ]] || die "UXA_RELEASE_URL must be an http(s) address without spaces or quotes"
}

# The versions of every tool whose output reaches the unsigned file (and of the signer), as Debian's packages.
tool_versions() {
  local key package
  while read -r key package; do
    echo "$key=$package $(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || echo missing)"
  done <<'TOOLS'
compiler g++-mingw-w64-x86-64-posix
binutils binutils-mingw-w64-x86-64
mingw_w64_runtime mingw-w64-x86-64-dev
cmake cmake
ninja ninja-build
python python3
fonttools python3-fonttools
brotli python3-brotli
osslsigncode osslsigncode
TOOLS
}

work="$repo/build-release"

# build NAME COMMIT LOADER URL SHA OFFICIAL: the commit's files exported into build-release/NAME/ (made anew),
# its npm packages installed from its lock file, built there without ccache (a cached object would hide a
# difference between two builds) and with Debian's python3 (the one MANIFEST names, not one first in PATH);
# prints the program's path.
build() {
  local dir="$work/$1" commit=$2 loader=$3 url=$4 sha=$5 official=$6
  rm -rf "$dir"
  mkdir -p "$dir/source"
  git archive --format=tar "$commit" | tar -x -C "$dir/source"
  say "building ${commit:0:12} in $dir"
  (
    cd "$dir/source"
    npm ci --no-audit --no-fund --loglevel=error >&2
    unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
    export CCACHE_DISABLE=1 SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct "$commit")
    cmake -S "$dir/source" -B "$dir/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/source/cmake/mingw.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DUXA_TESTS=OFF -DUXA_WEBVIEW2_LOADER="$loader" \
      -DUXA_RELEASE_URL="$url" -DUXA_RELEASE_SHA256="$sha" -DUXA_RELEASE_CERTIFICATE="$official" \
      -DPython3_EXECUTABLE=/usr/bin/python3 >&2
    cmake --build "$dir/build" --target UxaSetup -j"$(nproc)" >&2
  ) || die "the build in $dir failed"
  [ -s "$dir/build/page/uxa-sans.woff2" ] || die "the page's fonts were not made (see the build's warning)"
  echo "$dir/build/UxaSetup.exe"
}

# rebuild DIR: the release in DIR built again from its MANIFEST in a clean folder; "same bytes" or what differs.
rebuild() {
  local dir=$1 manifest=$1/MANIFEST line key value
  [ -f "$manifest" ] || die "$dir has no MANIFEST: it was not made by scripts/release.sh"
  declare -A m=()
  while IFS= read -r line; do
    case "$line" in ''|'#'*) continue ;; esac
    [[ "$line" =~ ^([a-z0-9_]+)=(.*)$ ]] || die "MANIFEST has a line that is not key=value: $line"
    m[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  done <"$manifest"
  for key in commit source_date_epoch official image_url image_sha256 loader_sha256 npm_lock_sha256 unsigned_sha256; do
    [ -n "${m[$key]+set}" ] || die "MANIFEST has no $key"
  done
  [[ "${m[commit]}" =~ ^[0-9a-f]{40}$ ]] || die "MANIFEST's commit is not a commit id: ${m[commit]}"
  git cat-file -e "${m[commit]}^{commit}" 2>/dev/null || die "commit ${m[commit]} is not in this clone: git fetch it first"
  [ "$(git log -1 --format=%ct "${m[commit]}")" = "${m[source_date_epoch]}" ] ||
    die "MANIFEST's SOURCE_DATE_EPOCH ${m[source_date_epoch]} is not the time of commit ${m[commit]:0:12}"
  [[ "${m[official]}" =~ ^(yes|no)$ ]] || die "MANIFEST's official is neither yes nor no"
  check_image "${m[image_url]}" "${m[image_sha256]}"
  local loader=""
  if [ "${m[loader_sha256]}" != none ]; then
    loader="$dir/WebView2Loader.dll"
    [ -f "$loader" ] || die "$dir has no WebView2Loader.dll, which the release carries"
    check_loader "$loader"
    [ "$(sum "$loader")" = "${m[loader_sha256]}" ] || die "$loader is not the loader the MANIFEST names (SHA-256 ${m[loader_sha256]})"
  fi
  local lock
  lock=$(git show "${m[commit]}:package-lock.json" | sha256sum | cut -d' ' -f1)
  [ "$lock" = "${m[npm_lock_sha256]}" ] || die "commit ${m[commit]:0:12}'s package-lock.json is not the one the MANIFEST names"

  local start exe official=OFF
  [ "${m[official]}" = no ] || official=ON
  start=$(date +%s)
  exe=$(build verify "${m[commit]}" "$loader" "${m[image_url]}" "${m[image_sha256]}" "$official")
  say "rebuilt in $(( $(date +%s) - start )) s"

  local differs=() got
  got=$(sum "$exe")
  [ "$got" = "${m[unsigned_sha256]}" ] || differs+=("the rebuilt unsigned file is $got, the MANIFEST says ${m[unsigned_sha256]}")
  if [ -f "$dir/UxaSetup.exe" ]; then
    osslsigncode remove-signature -in "$dir/UxaSetup.exe" -out "$tmp/published-unsigned.exe" >/dev/null 2>&1 ||
      differs+=("the published UxaSetup.exe has no signature to take off")
    [ ! -f "$tmp/published-unsigned.exe" ] || cmp -s "$tmp/published-unsigned.exe" "$exe" ||
      differs+=("the published UxaSetup.exe without its signature is not the rebuilt file")
  fi
  if [ ${#differs[@]} -eq 0 ]; then
    say "same bytes: commit ${m[commit]:0:12} rebuilt in a clean folder gives UxaSetup-unsigned.exe $got"
    return 0
  fi
  for line in "${differs[@]}"; do say "differs: $line"; done
  # The tools that differ from the release maker's are the likeliest cause.
  while IFS= read -r line; do
    key=${line%%=*} value=${line#*=}
    [ "${m[$key]:-}" = "$value" ] || say "differs: $key is $value here, ${m[$key]:-not named} in the MANIFEST"
  done < <(tool_versions)
  exit 1
}

if [ -n "$verify" ]; then
  rebuild "$verify"
  exit 0
fi

# The inputs, checked before anything is built.
loader="${UXA_WEBVIEW2_LOADER:-}" url="${UXA_RELEASE_URL:-}" sha="${UXA_RELEASE_SHA256:-}"
if [ -n "$loader" ]; then
  check_loader "$loader"
  loader=$(realpath -- "$loader")
fi
check_image "$url" "$sha"
sha=${sha,,}
cert_file="" cert="${UXA_SIGN_CERT:-}" key="${UXA_SIGN_KEY:-}" pass="${UXA_SIGN_KEY_PASSWORD_FILE:-}" ca="${UXA_SIGN_CA:-}"
stamp="${UXA_TIMESTAMP_URL:-}" module="${UXA_PKCS11_MODULE:-}" engine="${UXA_PKCS11_ENGINE:-}"
if [ -n "$cert" ] || [ -n "$key" ]; then
  [ -n "$cert" ] && [ -n "$key" ] || die "UXA_SIGN_CERT and UXA_SIGN_KEY go together"
  if [[ "$key" == pkcs11:* ]]; then
    [ -n "$module" ] || die "a PKCS#11 key needs UXA_PKCS11_MODULE, the token's PKCS#11 library"
    [ -f "$module" ] || die "UXA_PKCS11_MODULE is not a file: $module"
  else
    [ -f "$key" ] || die "UXA_SIGN_KEY is not a file: $key"
  fi
  if [[ "$cert" == pkcs11:* ]]; then
    [[ "$key" == pkcs11:* ]] || die "a certificate on a token goes with its key on the token (UXA_SIGN_KEY=pkcs11:...)"
    # Read out (it is public) for the check against UXA_SIGN_CA; osslsigncode takes it from the token itself.
    field() { sed -n "s/.*[:;]$1=\([^;]*\).*/\1/p" <<<"$cert"; }
    object=$(field object) token=$(field token)
    [ -n "$object" ] || die "UXA_SIGN_CERT names no object= on its token: $cert"
    pkcs11-tool --module "$module" ${token:+--token-label "$token"} --read-object --type cert --label "$object" \
      -o "$tmp/certificate.der" >/dev/null 2>&1 &&
      openssl x509 -inform DER -in "$tmp/certificate.der" -out "$tmp/certificate.pem" ||
      die "can't read the certificate $cert from its token"
    cert_file=$tmp/certificate.pem
  else
    [ -f "$cert" ] || die "UXA_SIGN_CERT is not a file: $cert"
    cert_file=$cert
  fi
  [ -z "$pass" ] || [ -f "$pass" ] || die "UXA_SIGN_KEY_PASSWORD_FILE is not a file: $pass"
fi
[ -z "$ca" ] || [ -f "$ca" ] || die "UXA_SIGN_CA is not a file: $ca"
[ -z "${UXA_TSA_CA:-}" ] || [ -f "$UXA_TSA_CA" ] || die "UXA_TSA_CA is not a file: $UXA_TSA_CA"

# Official or a test release, and why: decided before the build, by what a release needs, never by the key.
reasons=()
[ -n "$loader" ] || reasons+=("no WebView2 loader (UXA_WEBVIEW2_LOADER)")
[ -n "$url" ] || reasons+=("no Uxa image (UXA_RELEASE_URL, UXA_RELEASE_SHA256)")
if [ -z "$cert" ]; then
  reasons+=("no certificate (UXA_SIGN_CERT): a throw-away one signs it")
elif [ -z "$ca" ]; then
  reasons+=("no certificate authority to check the certificate against (UXA_SIGN_CA)")
elif ! chain=$(openssl verify -CAfile "$ca" -untrusted "$cert_file" "$cert_file" 2>&1); then
  reasons+=("the certificate doesn't chain to UXA_SIGN_CA ($(tail -1 <<<"$chain"))")
fi
[ -n "$stamp" ] || reasons+=("no time stamp (UXA_TIMESTAMP_URL)")
official=yes
[ ${#reasons[@]} -eq 0 ] || official=no
if [ "$official" = yes ]; then say "an official release"; else
  say "a test release: $(IFS=';'; echo "${reasons[*]}" | sed 's/;/; /g')"
fi

commit=$(git rev-parse HEAD)
if [ -n "$from" ]; then
  unsigned="$from/UxaSetup.exe"
  [ -f "$unsigned" ] || die "$from holds no UxaSetup.exe"
else
  [ -z "$(git status --porcelain --untracked-files=no)" ] ||
    say "the working tree has changes; the release is built from commit ${commit:0:12} without them"
  start=$(date +%s)
  flag=OFF
  [ "$official" = no ] || flag=ON
  unsigned=$(build a "$commit" "$loader" "$url" "$sha" "$flag")
  say "built in $(( $(date +%s) - start )) s"
fi

# The label the program carries in its version resource.
resource=$(x86_64-w64-mingw32-windres -i "$unsigned" -O rc) || die "can't read the version resource of $unsigned"
label=$(sed -n 's/^ *VALUE "SpecialBuild", "\(.*\)"$/\1/p' <<<"$resource")
version=$(sed -n 's/^ *VALUE "FileVersion", "\(.*\)"$/\1/p' <<<"$resource")
[ -n "$version" ] || die "$unsigned has no version resource"
# A file built for an official release is signed only as one (a --from build folder may say otherwise).
[ -n "$label" ] || [ "$official" = yes ] || die "$unsigned is built as an official release, but this is a test release"
[ -z "$label" ] || official=no

# Signing: the release's certificate and key (a file, or on its token), or a throw-away pair made here so that
# the signing path always runs.
if [ -z "$cert" ]; then
  [ -n "$label" ] || die "a file labelled as a release can't be signed with a throw-away certificate"
  cert="$tmp/test-certificate.pem" key="$tmp/test-key.pem" cert_file="$tmp/test-certificate.pem"
  openssl req -x509 -newkey rsa:3072 -nodes -days 30 -subj "/CN=Uxa Setup test release (throw-away)" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
    -keyout "$key" -out "$cert" 2>/dev/null || die "openssl couldn't make a test certificate"
  throwaway=1
else
  throwaway=0
fi
sign=(osslsigncode sign -h sha256 -n "Uxa Setup" -key "$key")
if [[ "$cert" == pkcs11:* ]]; then sign+=(-pkcs11cert "$cert"); else sign+=(-certs "$cert"); fi
if [[ "$key" == pkcs11:* ]]; then
  sign+=(-pkcs11module "$module")
  # osslsigncode 2.5 finds OpenSSL's "pkcs11" engine itself and fails when handed its path.
  [ -z "$engine" ] || sign+=(-pkcs11engine "$engine")
fi
[ -z "$pass" ] || sign+=(-readpass "$pass")
[ -z "$stamp" ] || sign+=(-ts "$stamp")
mkdir -p "$out"
rm -f "$out/UxaSetup.exe" "$out/SHA256SUMS" "$out/MANIFEST" "$out/WebView2Loader.dll" "$out/test-certificate.pem"
if ! "${sign[@]}" -in "$unsigned" -out "$tmp/UxaSetup.exe" >"$tmp/sign.txt" 2>&1; then
  cat "$tmp/sign.txt" >&2
  [ -z "$stamp" ] || die "osslsigncode couldn't sign $unsigned with a time stamp from $stamp; there is no release without it"
  die "osslsigncode couldn't sign $unsigned"
fi
# Taking the signature off gives back the unsigned bytes; SHA256SUMS promises it.
osslsigncode remove-signature -in "$tmp/UxaSetup.exe" -out "$tmp/unsigned.exe" >/dev/null &&
  cmp -s "$unsigned" "$tmp/unsigned.exe" || die "the signed file without its signature is not the unsigned file"
checks=(osslsigncode verify -in "$tmp/UxaSetup.exe" -CAfile "${ca:-$cert_file}")
[ -z "${UXA_TSA_CA:-}" ] || checks+=(-TSA-CAfile "$UXA_TSA_CA")
if [ "$throwaway" = 1 ] || [ "$official" = yes ]; then
  "${checks[@]}" >"$tmp/verify.txt" 2>&1 || { cat "$tmp/verify.txt" >&2; die "the signature doesn't verify"; }
fi
if [ "$official" = yes ]; then
  grep -q "Timestamp Server Signature verification: ok" "$tmp/verify.txt" ||
    { cat "$tmp/verify.txt" >&2; die "the signature carries no time stamp that verifies; there is no release without it"; }
fi
[ "$throwaway" = 0 ] || cp "$cert" "$out/test-certificate.pem"
cp "$tmp/UxaSetup.exe" "$out/UxaSetup.exe"
[ -z "$loader" ] || [ -n "$from" ] || cp "$loader" "$out/WebView2Loader.dll"

# MANIFEST: what anyone needs to rebuild the unsigned file (scripts/release.sh --verify).
if [ -z "$from" ]; then
  {
    echo "# Uxa Setup $version: every input that changes UxaSetup-unsigned.exe's bytes."
    echo "# Rebuild it and compare: scripts/release.sh --verify DIR (DIR holds this file and WebView2Loader.dll)"
    echo "commit=$commit"
    echo "source_date_epoch=$(git log -1 --format=%ct "$commit")"
    echo "official=$official"
    echo "image_url=$url"
    echo "image_sha256=$sha"
    echo "loader_sha256=$([ -z "$loader" ] && echo none || sum "$loader")"
    echo "npm_lock_sha256=$(git show "$commit:package-lock.json" | sha256sum | cut -d' ' -f1)"
    tool_versions
    echo "unsigned_sha256=$(sum "$unsigned")"
  } >"$out/MANIFEST"
fi
{
  if [ -n "$from" ]; then
    echo "# Uxa Setup $version, signed from a build folder: no MANIFEST, so no one can rebuild it"
  else
    echo "# Uxa Setup $version, commit $commit; how to rebuild it: MANIFEST"
  fi
  if [ -n "$label" ]; then
    echo "# $label"
    [ "$throwaway" = 0 ] || echo "# Signed with a throw-away certificate: test-certificate.pem"
  fi
  echo "# UxaSetup-unsigned.exe: osslsigncode remove-signature -in UxaSetup.exe -out UxaSetup-unsigned.exe"
  echo "$(sum "$out/UxaSetup.exe")  UxaSetup.exe"
  echo "$(sum "$unsigned")  UxaSetup-unsigned.exe"
  [ ! -f "$out/WebView2Loader.dll" ] || echo "$(sum "$out/WebView2Loader.dll")  WebView2Loader.dll"
  [ ! -f "$out/MANIFEST" ] || echo "$(sum "$out/MANIFEST")  MANIFEST"
} >"$out/SHA256SUMS"
if [ "$official" = yes ]; then say "$out/UxaSetup.exe: an official release"; else say "$out/UxaSetup.exe (${label:-test release})"; fi

if [ "$check" = 1 ]; then
  rebuild "$out"
fi
