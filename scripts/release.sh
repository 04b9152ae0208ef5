#!/usr/bin/env bash
# Makes a release: UxaSetup.exe built from the commit checked out (not from changes not yet committed), stripped,
# with its version resource, signed with Authenticode, and SHA256SUMS, in dist/.
#
#   scripts/release.sh [--check] [--from BUILD_DIR] [--out DIR]
#
#   --check          build a second time, in another folder, and fail unless both give the same bytes
#   --from BUILD_DIR sign and sum the UxaSetup.exe of a build folder instead of building (build.sh's
#                    build-win/ is built with the same flags; the tests use this)
#   --out DIR        where the release goes (dist/)
#
# Environment, as for the build: UXA_WEBVIEW2_LOADER (without it the program can't show its window),
# UXA_RELEASE_URL and UXA_RELEASE_SHA256 (the image it installs). For signing: UXA_SIGN_CERT and UXA_SIGN_KEY
# (PEM or DER files; UXA_SIGN_KEY_PASSWORD_FILE when the key is encrypted), UXA_TIMESTAMP_URL (an RFC 3161
# time-stamping address). Without a certificate a throw-away one signs the file, which makes it a test release,
# as does a build without the loader or the image; the label is in the version resource and in SHA256SUMS.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

die() { echo "release: $*" >&2; exit 1; }

check=0 from="" out="$repo/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --from) [ $# -ge 2 ] || die "--from needs a build folder"; from=$(realpath -e -- "$2") || die "no folder $2"; shift ;;
    --out) [ $# -ge 2 ] || die "--out needs a folder"; out=$(realpath -m -- "$2"); shift ;;
    *) die "unknown argument: $1 (scripts/release.sh [--check] [--from BUILD_DIR] [--out DIR])" ;;
  esac
  shift
done
[ -z "$from" ] || [ "$check" = 0 ] || die "--check builds twice itself; it can't be used with --from"
for tool in osslsigncode openssl sha256sum x86_64-w64-mingw32-windres git cmake; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/install-deps.sh"
done

# The inputs, checked before anything is built.
loader="${UXA_WEBVIEW2_LOADER:-}" url="${UXA_RELEASE_URL:-}" sha="${UXA_RELEASE_SHA256:-}"
if [ -n "$loader" ]; then
  [ -f "$loader" ] || die "UXA_WEBVIEW2_LOADER is not a file: $loader"
  loader=$(realpath -- "$loader")
fi
if [ -n "$url" ] || [ -n "$sha" ]; then
  [ -n "$url" ] && [ -n "$sha" ] || die "UXA_RELEASE_URL and UXA_RELEASE_SHA256 go together"
  [[ "$sha" =~ ^[0-9a-fA-F]{64}$ ]] || die "UXA_RELEASE_SHA256 must be 64 hex digits"
  [[ "$url" =~ ^https?://[^[:space:]\"\\]+$ ]] || die "UXA_RELEASE_URL must be an http(s) address without spaces or quotes"
fi
cert="${UXA_SIGN_CERT:-}" key="${UXA_SIGN_KEY:-}" pass="${UXA_SIGN_KEY_PASSWORD_FILE:-}"
if [ -n "$cert" ] || [ -n "$key" ]; then
  [ -n "$cert" ] && [ -n "$key" ] || die "UXA_SIGN_CERT and UXA_SIGN_KEY go together"
  [ -f "$cert" ] || die "UXA_SIGN_CERT is not a file: $cert"
  [ -f "$key" ] || die "UXA_SIGN_KEY is not a file: $key"
  [ -z "$pass" ] || [ -f "$pass" ] || die "UXA_SIGN_KEY_PASSWORD_FILE is not a file: $pass"
fi

commit=$(git rev-parse HEAD)
# Every tool that stamps a date takes the commit's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
[ -n "$from" ] || [ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "release: the working tree has changes; the release is built from commit ${commit:0:12} without them" >&2

work="$repo/build-release"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# build NAME: the commit's files exported into build-release/NAME/ and built there, without ccache (a cached
# object would hide a difference between two builds); prints the program's path.
build() {
  local dir="$work/$1"
  rm -rf "$dir"
  mkdir -p "$dir/source"
  git archive --format=tar HEAD | tar -x -C "$dir/source"
  # The page's fonts come from the npm packages scripts/install-deps.sh installed here.
  ln -s "$repo/node_modules" "$dir/source/node_modules"
  local official=OFF
  [ -n "$cert" ] && official=ON
  echo "release: building ${commit:0:12} in $dir" >&2
  (
    unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
    export CCACHE_DISABLE=1
    cmake -S "$dir/source" -B "$dir/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/source/cmake/mingw.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DUXA_TESTS=OFF -DUXA_WEBVIEW2_LOADER="$loader" \
      -DUXA_RELEASE_URL="$url" -DUXA_RELEASE_SHA256="$sha" -DUXA_RELEASE_CERTIFICATE="$official" >&2
    cmake --build "$dir/build" --target UxaSetup -j"$(nproc)" >&2
  ) || die "the build in $dir failed"
  [ -s "$dir/build/page/uxa-sans.woff2" ] || die "the page's fonts were not made (see the build's warning)"
  echo "$dir/build/UxaSetup.exe"
}

if [ -n "$from" ]; then
  unsigned="$from/UxaSetup.exe"
  [ -f "$unsigned" ] || die "$from holds no UxaSetup.exe"
else
  start=$(date +%s)
  unsigned=$(build a)
  echo "release: built in $(( $(date +%s) - start )) s" >&2
  if [ "$check" = 1 ]; then
    start=$(date +%s)
    again=$(build check-second-folder)
    echo "release: built again in $(( $(date +%s) - start )) s" >&2
    if ! cmp "$unsigned" "$again"; then
      die "two builds of ${commit:0:12} differ: $unsigned and $again"
    fi
    echo "release: two builds of ${commit:0:12} in two folders are byte for byte the same" >&2
  fi
fi

# The label the program carries in its version resource.
resource=$(x86_64-w64-mingw32-windres -i "$unsigned" -O rc) || die "can't read the version resource of $unsigned"
label=$(sed -n 's/^ *VALUE "SpecialBuild", "\(.*\)"$/\1/p' <<<"$resource")
version=$(sed -n 's/^ *VALUE "FileVersion", "\(.*\)"$/\1/p' <<<"$resource")
[ -n "$version" ] || die "$unsigned has no version resource"

# Signing: the release's certificate, or a throw-away one made here so that the signing path always runs.
if [ -z "$cert" ]; then
  [ -n "$label" ] || die "a file labelled as a release can't be signed with a throw-away certificate"
  cert="$tmp/test-certificate.pem" key="$tmp/test-key.pem"
  openssl req -x509 -newkey rsa:3072 -nodes -days 30 -subj "/CN=Uxa Setup test release (throw-away)" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
    -keyout "$key" -out "$cert" 2>/dev/null || die "openssl couldn't make a test certificate"
  throwaway=1
else
  throwaway=0
fi
sign=(osslsigncode sign -h sha256 -n "Uxa Setup" -certs "$cert" -key "$key")
[ -z "$pass" ] || sign+=(-readpass "$pass")
[ -z "${UXA_TIMESTAMP_URL:-}" ] || sign+=(-ts "$UXA_TIMESTAMP_URL")
mkdir -p "$out"
rm -f "$out/UxaSetup.exe" "$out/SHA256SUMS" "$out/test-certificate.pem"
"${sign[@]}" -in "$unsigned" -out "$tmp/UxaSetup.exe" >/dev/null || die "osslsigncode couldn't sign $unsigned"
# Taking the signature off gives back the unsigned bytes; SHA256SUMS promises it.
osslsigncode remove-signature -in "$tmp/UxaSetup.exe" -out "$tmp/unsigned.exe" >/dev/null &&
  cmp -s "$unsigned" "$tmp/unsigned.exe" || die "the signed file without its signature is not the unsigned file"
if [ "$throwaway" = 1 ]; then
  osslsigncode verify -in "$tmp/UxaSetup.exe" -CAfile "$cert" >/dev/null || die "the test signature doesn't verify"
  cp "$cert" "$out/test-certificate.pem"
fi
cp "$tmp/UxaSetup.exe" "$out/UxaSetup.exe"

sum() { sha256sum "$1" | cut -d' ' -f1; }
{
  if [ -n "$from" ]; then
    echo "# Uxa Setup $version, built in $from (the working tree was at commit $commit)"
  else
    echo "# Uxa Setup $version, commit $commit (SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH)"
  fi
  if [ -n "$label" ]; then
    echo "# $label"
    [ "$throwaway" = 0 ] || echo "# Signed with a throw-away certificate: test-certificate.pem"
  fi
  echo "# UxaSetup-unsigned.exe: osslsigncode remove-signature -in UxaSetup.exe -out UxaSetup-unsigned.exe"
  echo "$(sum "$out/UxaSetup.exe")  UxaSetup.exe"
  echo "$(sum "$unsigned")  UxaSetup-unsigned.exe"
} >"$out/SHA256SUMS"
echo "release: $out/UxaSetup.exe${label:+ ($label)}" >&2
