#!/usr/bin/env bash
# Cross-builds a library from Debian's source package for Windows (MinGW-w64,
# x86_64 and i686), for the dependencies that Debian packages for Linux only.
#
#   debian-cross.sh SOURCE-PACKAGE --binary BINARY-PACKAGE --min-version V \
#                   --project DIR [--cache DIR] [--native]
#
# - The source is the one of BINARY-PACKAGE's version as this machine's apt
#   knows it (installed, else the candidate), so the native and the Windows
#   builds use the same code; that version must be at least V.
# - apt-get source fetches it from the mirror and suite of the configured
#   Debian archive: a deb-src entry of its own is written for them
#   (/etc/apt/sources.list.d/ondel-debian-source.sources) and the lists are
#   updated once when that entry is new or changed.
# - DIR is a CMake project of ours that builds the library from the tree
#   given as DEBIAN_SOURCE_DIR and installs it (lib/, include/).
# - Everything lands outside the repository, in the cache folder
#   (ONDEL_DEBIAN_CROSS_DIR, default /var/cache/ondel/debian-cross):
#     src/PACKAGE-VERSION/          the unpacked source tree (Debian's patches applied)
#     PACKAGE/win64, PACKAGE/win32  the installed library of each architecture
#     PACKAGE/native                with --native: the same project built with
#                                   this machine's compiler, for a library that
#                                   Debian packages as a program only
#   The build of an architecture is redone only when the version or the
#   project changed: a second run does nothing and needs no network.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

die() { echo "debian-cross: $*" >&2; exit 1; }

[ $# -ge 1 ] || die "usage: debian-cross.sh SOURCE-PACKAGE --binary PKG --min-version V --project DIR [--cache DIR]"
source_pkg=$1; shift
binary_pkg="" min_version="" project="" native=0 cache=${ONDEL_DEBIAN_CROSS_DIR:-/var/cache/ondel/debian-cross}
while [ $# -gt 0 ]; do
  case $1 in
    --binary) binary_pkg=$2; shift 2 ;;
    --min-version) min_version=$2; shift 2 ;;
    --project) project=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --native) native=1; shift ;;
    *) die "unknown argument $1" ;;
  esac
done
[ -n "$binary_pkg" ] && [ -n "$min_version" ] && [ -n "$project" ] || die "--binary, --min-version and --project are needed"
case $source_pkg$binary_pkg in *[!a-z0-9.+-]*) die "not a package name: $source_pkg / $binary_pkg" ;; esac
[ -f "$project/CMakeLists.txt" ] || die "no CMake project in $project"
project=$(cd "$project" && pwd)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# ---- the version -----------------------------------------------------------------------
version=$(dpkg-query -W -f='${Version}' "$binary_pkg" 2>/dev/null || true)
if [ -z "$version" ]; then
  version=$(apt-cache policy "$binary_pkg" | awk '/Candidate:/ { print $2 }')
fi
[ -n "$version" ] && [ "$version" != "(none)" ] || die "apt knows no version of $binary_pkg"
dpkg --compare-versions "$version" ge "$min_version" ||
  die "$binary_pkg $version is older than $min_version"
# The source version without an epoch; binary-only rebuilds (+bN) share the source.
srcversion=${version#*:}
srcversion=${srcversion%+b[0-9]*}

tree_of() { case $1 in x86_64) echo win64 ;; i686) echo win32 ;; *) echo native ;; esac; }

stamp_of() { # what an architecture's build depends on: version, project files, toolchain files
  # (paths relative: every clone of the repository on this machine shares the cache)
  { echo "$version"; (cd "$project" && find . -type f | LC_ALL=C sort | xargs sha256sum);
    if [ "$1" = native ]; then cc --version; else
      cat "$root/cmake/mingw-common.cmake" "$root/cmake/mingw-$1.cmake"; fi; } | sha256sum | cut -c1-64
}

archs=(x86_64 i686)
[ $native = 0 ] || archs+=(native)
need=()
for arch in "${archs[@]}"; do
  tree=$(tree_of $arch)
  if [ "$(cat "$cache/$source_pkg/$tree/.stamp" 2>/dev/null || true)" != "$(stamp_of $arch)" ]; then
    need+=("$arch")
  fi
done
if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

# One run at a time on a cache (several builds of this machine may start at once);
# the one that waited finds the work done.
$SUDO mkdir -p "$cache"
[ -z "$SUDO" ] || $SUDO chown "$(id -u):$(id -g)" "$cache"
exec 8>"$cache/.lock"
flock 8
still=()
for arch in "${need[@]}"; do
  tree=$(tree_of $arch)
  if [ "$(cat "$cache/$source_pkg/$tree/.stamp" 2>/dev/null || true)" != "$(stamp_of $arch)" ]; then
    still+=("$arch")
  fi
done
[ ${#still[@]} -gt 0 ] || exit 0
need=("${still[@]}")

# ---- the source ---------------------------------------------------------------------------
srcdir=$cache/src/$source_pkg-$srcversion
if [ ! -f "$srcdir/.fetched" ]; then
  # A deb-src entry for every configured Debian deb entry of this release's
  # suites (deb822 files and one-line lists alike), with their mirror,
  # components and key.
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "no release codename in /etc/os-release"
  entry=$(python3 - "$codename" <<'PY'
import glob, os, re, sys
codename = sys.argv[1]
def ours(suite):
    return suite == codename or suite.startswith(codename + '-') or suite.startswith(codename + '/')
out = []
files = sorted(glob.glob('/etc/apt/sources.list.d/*.sources'))
for path in files:
    if os.path.basename(path) == 'ondel-debian-source.sources':
        continue
    for stanza in re.split(r'\n\s*\n', open(path, encoding='utf-8', errors='replace').read()):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith('#') or ':' not in line or line[:1].isspace():
                continue
            k, v = line.split(':', 1)
            fields[k.strip().lower()] = v.strip()
        if fields.get('enabled', 'yes').lower() == 'no' or 'deb' not in fields.get('types', '').split():
            continue
        suites = [s for s in fields.get('suites', '').split() if ours(s)]
        if not suites or not fields.get('uris'):
            continue
        lines = ['Types: deb-src', 'URIs: ' + fields['uris'], 'Suites: ' + ' '.join(suites),
                 'Components: ' + fields.get('components', 'main')]
        if fields.get('signed-by'):
            lines.append('Signed-By: ' + fields['signed-by'])
        out.append('\n'.join(lines))
lists = ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list'))
for path in lists:
    if not os.path.isfile(path):
        continue
    for line in open(path, encoding='utf-8', errors='replace'):
        m = re.match(r'^\s*deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.*?)\s*$', line)
        if not m or not ours(m.group(3)):
            continue
        opts = m.group(1) or ''
        signed = re.search(r'signed-by=(\S+?)\]?(\s|$)', opts)
        lines = ['Types: deb-src', 'URIs: ' + m.group(2), 'Suites: ' + m.group(3), 'Components: ' + m.group(4)]
        if signed:
            lines.append('Signed-By: ' + signed.group(1).rstrip(']'))
        out.append('\n'.join(lines))
print('\n\n'.join(out))
PY
)
  [ -n "$entry" ] || die "no Debian deb entry for $codename in /etc/apt (sources.list, sources.list.d)"
  entry="# Written by Ondel's scripts/debian-cross.sh: the sources of the configured Debian archive.
$entry"
  list=/etc/apt/sources.list.d/ondel-debian-source.sources
  if [ "$(cat "$list" 2>/dev/null || true)" != "$entry" ]; then
    echo "debian-cross: writing $list"
    printf '%s\n' "$entry" | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -qq
  elif ! apt-cache showsrc "$source_pkg" 2>/dev/null | grep -q "^Version: $srcversion\$"; then
    $SUDO apt-get update -qq
  fi
  apt-cache showsrc "$source_pkg" 2>/dev/null | grep -q "^Version: $srcversion\$" ||
    die "Debian's sources hold no $source_pkg $srcversion"

  mkdir -p "$cache/src"
  work=$(mktemp -d "$cache/src/.fetch-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "debian-cross: fetching $source_pkg $srcversion"
  if (cd "$work" && apt-get source -qq -o APT::Sandbox::User=root --only-source "$source_pkg=$srcversion" >/dev/null); then
    dsc=$(ls "$work"/*.dsc)
    got=$(awk '/^Version:/ { print $2; exit }' "$dsc")
    [ "$got" = "$srcversion" ] || die "fetched $source_pkg $got, wanted $srcversion"
  else
    # Some mirrors serve a security update's tarballs but not its .dsc. apt
    # has checked every file it fetched against the signed Sources index;
    # the tree is then unpacked as dpkg-source unpacks a "3.0 (quilt)"
    # package: the original tarball, Debian's tarball over it, Debian's
    # patches in the order of their series.
    format=$(apt-cache showsrc --only-source "$source_pkg" 2>/dev/null |
      awk -v v="$srcversion" '/^Version:/ { ok = ($2 == v) } ok && /^Format:/ { print $2, $3; exit }')
    [ "$format" = "3.0 (quilt)" ] || die "apt-get source failed for $source_pkg $srcversion"
    orig=$(ls "$work"/*.orig.tar.* 2>/dev/null | head -n 1)
    deb=$(ls "$work"/*.debian.tar.* 2>/dev/null | head -n 1)
    [ -n "$orig" ] && [ -n "$deb" ] || die "apt-get source fetched no tarballs of $source_pkg $srcversion"
    apt-get source -qq --print-uris --only-source "$source_pkg=$srcversion" |
      awk '{ split($4, h, ":"); if (h[1] == "SHA256") print h[2] "  " $2 }' | grep -v '\.dsc$' |
      (cd "$work" && sha256sum -c --quiet) || die "the tarballs of $source_pkg $srcversion do not match the index"
    echo "debian-cross: no .dsc on the mirror; unpacking the checked tarballs"
    mkdir "$work/tree"
    tar -xf "$orig" -C "$work/tree"
    top=$(find "$work/tree" -mindepth 1 -maxdepth 1 -type d)
    [ "$(echo "$top" | wc -l)" = 1 ] || die "the original tarball of $source_pkg has no single top folder"
    tar -xf "$deb" -C "$top"
    if [ -f "$top/debian/patches/series" ]; then
      grep -v -e '^#' -e '^[[:space:]]*$' "$top/debian/patches/series" | while read -r patch _; do
        patch -d "$top" -p1 -s -N <"$top/debian/patches/$patch" || die "Debian's patch $patch does not apply"
      done
    fi
    mv "$top" "$work/$source_pkg-unpacked"
  fi
  unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d ! -name tree | head -n 1)
  [ -n "$unpacked" ] && [ -d "$unpacked/debian" ] || die "apt-get source left no unpacked tree"
  rm -rf "$srcdir"
  mv "$unpacked" "$srcdir"
  echo "$srcversion" >"$srcdir/.fetched"
  rm -rf "$work"
  trap - EXIT
fi

# ---- the builds -----------------------------------------------------------------------------
for arch in "${need[@]}"; do
  tree=$(tree_of $arch)
  out=$cache/$source_pkg/$tree
  build=$cache/$source_pkg/build-$tree
  echo "debian-cross: building $source_pkg $srcversion for $tree"
  rm -rf "$out" "$build"
  toolchain=()
  [ $arch = native ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake")
  cmake -S "$project" -B "$build" "${toolchain[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DDEBIAN_SOURCE_DIR="$srcdir" -DCMAKE_INSTALL_PREFIX="$out" >/dev/null
  cmake --build "$build" -j "${ONDEL_JOBS:-$(nproc)}" >/dev/null
  cmake --install "$build" >/dev/null
  echo "$srcversion" >"$out/VERSION"
  stamp_of $arch >"$out/.stamp"
  rm -rf "$build"
done
