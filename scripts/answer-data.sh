#!/usr/bin/env bash
# Writes the lists the new system's installer is checked against into src/answers/data/, from
# Debian's own files on this machine: tzdata's zones and links, and glibc's supported locales.
# The program runs on Windows, so it carries these copies; the tests check it against the
# installed files, never against the copies.
set -euo pipefail
cd "$(dirname "$0")/../src/answers/data"
export LC_ALL=C
zi=/usr/share/zoneinfo/tzdata.zi
{
  echo "# Debian's tzdata.zi, names only: \"Z zone\" for each zone, \"L target link\" for each link (scripts/answer-data.sh)."
  grep '^# version' "$zi"
  awk '$1=="Z"{print "Z", $2} $1=="L"{print "L", $2, $3}' "$zi"
} > tzdata-names.txt
{
  echo "# The UTF-8 locales Debian's glibc supports (/usr/share/i18n/SUPPORTED), as ll_CC.UTF-8[@modifier] (scripts/answer-data.sh)."
  awk '$2=="UTF-8"{n=$1; if (index(n,".")==0) { at=index(n,"@"); if (at) n=substr(n,1,at-1) ".UTF-8" substr(n,at); else n=n ".UTF-8" } print n}' \
    /usr/share/i18n/SUPPORTED | sort -u
} > supported-locales.txt
