#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages.
# Idempotent: does nothing (and needs no network) when all packages are present.
set -euo pipefail

PKGS=(
  g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix
  wine64
  libasound2   # Wine's sound driver; the tests give it ALSA's null device
  xvfb
  xauth
  libz-mingw-w64-dev
  zlib1g-dev
  libssl-dev   # the native build's HMAC-SHA-256 and random source (Windows: CNG)
  googletest
  cmake
  make
  g++
  python3
  python3-aiosmtpd  # the SMTP server the feedback mail's tests send to (tests/peers/smtppeer.py)
  sox
  espeak-ng    # scripts/make_phrases.py and dtmf_bench's speech corpus
  libspandsp-dev
  libtiff-dev
  libpng-dev   # reads back the PNG files of the GUI tests' screenshots
  fonts-liberation
  clang
  libclang-rt-14-dev
  fp-utils     # chmcmd compiles the HTML help of the main program
  ccache       # every tree compiles through it; CI on the same machine reuses the cache
  libcapi20-3  # the CAPI library written elsewhere: Wine's capi2032 is bound to it
  libcapi20-dev
  libspeexdsp-dev  # the soft phone's echo canceller; the Windows builds take Debian's source (below)
  dpkg-dev     # apt-get source unpacks source packages with dpkg-source
  zip          # the setup tests make their archives with it
  unzip        # their listings are checked against it; setup's UnZip is Debian's source (below)
)

# Packages whose older versions lack fixes the builds rely on: upgraded when older.
MIN_VERSIONS=(
  "unzip 6.0-28+deb12u1"   # the Windows builds take this version's source, security fixes included
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

for entry in "${MIN_VERSIONS[@]}"; do
  read -r p v <<<"$entry"
  have=$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || true)
  if [ -n "$have" ] && ! dpkg --compare-versions "$have" ge "$v"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian packages these libraries for Linux only: the Windows builds take
# Debian's source package, cross-built into a cache outside the repository
# (ONDEL_DEBIAN_CROSS_DIR; the builds look there). Nothing is done again
# while version and build files stay the same.
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/debian-cross.sh" speexdsp --binary libspeexdsp-dev --min-version 1.2.0 \
  --project "$root/cmake/debian/speexdsp"
# UnZip: the setup program's archive extraction (Windows), and natively for
# the fuzzers and native tests (Debian packages the program only).
"$root/scripts/debian-cross.sh" unzip --binary unzip --min-version 6.0-28+deb12u1 \
  --project "$root/cmake/debian/unzip" --native
