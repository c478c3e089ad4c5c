#!/bin/sh
# Builds the Debian package (cpack -G DEB) and checks it:
#   1. the manual pages render without a warning (groff -ww, mandoc -T lint);
#   2. lintian finds no error in the package;
#   3. run as root with debootstrap at hand: the package is installed into a fresh
#      minimal Debian 12 root (debootstrap --variant=minbase, cached under build/ so that
#      reruns are fast), the installed vorlan --version, vornewlog and vorcheck run there,
#      and dpkg -r removes every file the package brought. Otherwise this step says why
#      it is skipped.
# The package ends up in build/pkg/package/. Exits non-zero when any check fails.
# VOR_SKIP_FRESH_ROOT=1 leaves out step 3.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
build=build/pkg
jobs=$(nproc 2>/dev/null || echo 2)

echo "package: building"
# Debian's hardening flags (fortify, stack protector, full RELRO with immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOR_TESTS=OFF -DVOR_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/vorlan_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Depends\|Version\|Installed-Size\):/package:   \1:/p'

echo "package: manual pages"
for page in docs/man/*.1; do
  out=$(groff -ww -z -man "$page" 2>&1; mandoc -T lint -W warning "$page" 2>&1) || true
  if [ -n "$out" ]; then
    echo "$out"
    echo "package: $page does not render cleanly" >&2
    exit 1
  fi
done

echo "package: lintian"
# Tags left on purpose: the package is native (no Debian revision) and built by CPack,
# not from a Debian source package.
lintian --fail-on error --tag-display-limit 0 \
  --suppress-tags no-manual-page,initial-upload-closes-no-bugs "$deb"

# --- The fresh root -------------------------------------------------------------------
if [ "${VOR_SKIP_FRESH_ROOT:-0}" = 1 ]; then
  echo "package: fresh-root install skipped (VOR_SKIP_FRESH_ROOT=1)"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "package: fresh-root install skipped: needs root (debootstrap, chroot, mounts)"
  exit 0
fi
if ! command -v debootstrap >/dev/null 2>&1; then
  echo "package: fresh-root install skipped: debootstrap is not installed"
  exit 0
fi

cache=$top/build/debroot
pristine=$cache/bookworm-minbase
archives=$cache/archives
root=$cache/work
mirror=${VOR_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$cache" "$archives/partial"

if [ ! -f "$pristine/.complete" ]; then
  echo "package: making a minimal Debian 12 root (debootstrap, once; cached in $pristine)"
  rm -rf "$pristine"
  if ! debootstrap --variant=minbase bookworm "$pristine" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -n 5 "$cache/debootstrap.log"
    echo "package: fresh-root install skipped: debootstrap could not reach $mirror"
    rm -rf "$pristine"
    exit 0
  fi
  touch "$pristine/.complete"
fi

unmount_all() {
  for m in var/cache/apt/archives proc; do
    if mountpoint -q "$root/$m" 2>/dev/null; then umount "$root/$m" || umount -l "$root/$m"; fi
  done
}
trap 'unmount_all' EXIT INT TERM

unmount_all
rm -rf "$root"
cp -a "$pristine" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"
# The downloaded packages are kept between runs.
mount --bind "$archives" "$root/var/cache/apt/archives"
cp "$deb" "$root/tmp/vorlan.deb"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# The files of the root, but for the ones that change on their own.
list_files() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/cache -o -path ./var/lib \
     -o -path ./var/log -o -path ./root -o -path ./etc/ld.so.cache \) -prune -o -print | sort)
}
echo "package: installing into the fresh root (apt-get install ./vorlan.deb)"
if ! in_root apt-get update -qq >"$cache/apt.log" 2>&1; then
  tail -n 5 "$cache/apt.log"
  echo "package: fresh-root install skipped: the root cannot reach the Debian mirror"
  exit 0
fi
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/vorlan.deb >>"$cache/apt.log" 2>&1 || { tail -n 20 "$cache/apt.log"; exit 1; }

fail=0
check() {  # check WHAT COMMAND...: runs COMMAND in the root, says ok or FAILED
  what=$1
  shift
  if out=$(in_root "$@" 2>&1); then
    echo "package:   ok      $what: $(echo "$out" | head -n 1)"
  else
    echo "$out"
    echo "package:   FAILED  $what"
    fail=1
  fi
}
check "vorlan --version" /usr/bin/vorlan --version
check "vorlan --help" /usr/bin/vorlan --help
check "vornewlog /tmp/log" /bin/sh -c 'mkdir -p /tmp/log && /usr/bin/vornewlog /tmp/log' 
check "vorcheck in /tmp/log" /bin/sh -c 'cd /tmp/log && /usr/bin/vorcheck'
check "vorcheck --lock-test /tmp" /usr/bin/vorcheck --lock-test /tmp
if dpkg-deb -c "$deb" | grep -q '/usr/bin/vorpack$'; then
  check "vorpack --version" /usr/bin/vorpack --version
fi
check "manual pages installed" /bin/sh -c 'ls /usr/share/man/man1/vorlan.1.gz /usr/share/man/man1/vorcheck.1.gz /usr/share/man/man1/vornewlog.1.gz'

echo "package: removing (dpkg -r vorlan)"
in_root dpkg -r vorlan >>"$cache/apt.log" 2>&1 || { tail -n 20 "$cache/apt.log"; fail=1; }
list_files >"$cache/after.txt"
# Every file the package brought must be gone (the libraries apt pulled in for it stay).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$cache/package-files.txt"
left=$(comm -12 "$cache/package-files.txt" "$cache/after.txt"
       grep -E '^\./usr/(bin/vor|share/man/man1/vor|share/doc/vorlan)' "$cache/after.txt" || true)
if [ -n "$left" ]; then
  echo "$left"
  echo "package:   FAILED  files left after dpkg -r"
  fail=1
else
  echo "package:   ok      dpkg -r left none of the package's files"
fi
if [ "$fail" -ne 0 ]; then
  echo "package: the fresh-root check failed" >&2
  exit 1
fi
echo "package: all checks passed"
