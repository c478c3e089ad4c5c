#!/bin/sh
# Builds the Debian package from debian/ (dpkg-buildpackage -us -uc -b, debhelper with
# CMake) in a copy of the source tree under build/pkg/, and checks it:
#   1. every file time in the package is the change log's date (SOURCE_DATE_EPOCH), the
#      configuration under /etc is a conffile, the examples and the copyright are there;
#   2. the manual pages render without a warning (groff -ww, mandoc -T lint);
#   3. lintian finds no error or warning in the package;
#   4. run as root with debootstrap at hand: the package is installed into a fresh
#      minimal Debian 12 root (debootstrap --variant=minbase, cached under build/ so that
#      reruns are fast), the installed programs answer --help and --version and run
#      there, each example configuration brings vorlan to its main screen, dpkg -r
#      removes every file the package brought but the conffile, and
#      dpkg -P that too. Otherwise this step says why it is skipped.
# The package ends up in build/pkg/. Exits non-zero when any check fails.
# VOR_SKIP_FRESH_ROOT=1 leaves out step 4; VOR_JOBS sets the build's parallel jobs.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
build=$top/build/pkg
jobs=${VOR_JOBS:-$(nproc 2>/dev/null || echo 2)}

fail() {
  echo "package: $*" >&2
  exit 1
}

echo "package: building (dpkg-buildpackage -us -uc -b)"
# A copy of the tree, so that the build's files (obj-*, debian/vorlan, ../*.deb) stay
# out of the repository.
rm -rf "$build"
mkdir -p "$build/src"
tar -C "$top" --exclude=./build --exclude=./demo --exclude=./.git --exclude='./obj-*' -cf - . |
  tar -C "$build/src" -xf -
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
export SOURCE_DATE_EPOCH
# The copied files get the change log's date too, so that no file in the package keeps
# the time of a checkout.
find "$build/src" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
if ! (cd "$build/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b \
      >"$build/build.log" 2>&1); then
  tail -n 30 "$build/build.log"
  fail "dpkg-buildpackage failed (the whole log: $build/build.log)"
fi
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
deb=$build/vorlan_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "dpkg-buildpackage made no $deb"
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Depends\|Version\|Installed-Size\|Section\):/package:   \1:/p'

echo "package: contents"
# Through files, not pipes: a reader that stops early would end dpkg-deb with a broken pipe.
dpkg-deb --fsys-tarfile "$deb" >"$build/data.tar"
tar -tv --full-time -f "$build/data.tar" >"$build/contents.txt"
# The package's files (not its folders), as /usr/bin/vorlan.
awk '$1 !~ /^d/ {print $6}' "$build/contents.txt" | sed 's#^\./#/#' >"$build/files.txt"
stamp=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
odd=$(awk -v t="$stamp" '$4 " " $5 != t' "$build/contents.txt")
[ -z "$odd" ] || { echo "$odd"; fail "file times differ from the change log's date ($stamp)"; }
echo "package:   ok      every file time is the change log's date ($stamp UTC)"
dpkg-deb --info "$deb" conffiles >"$build/conffiles.txt" 2>/dev/null || true
grep -qx /etc/vorlan/Vrn5s.CFG "$build/conffiles.txt" || fail "/etc/vorlan/Vrn5s.CFG is not a conffile"
echo "package:   ok      conffile /etc/vorlan/Vrn5s.CFG"
for f in /usr/share/doc/vorlan/examples/local/Vrn5s.CFG /usr/share/doc/vorlan/examples/door/Vrn5s.CFG \
         /usr/share/doc/vorlan/examples/shared/Vrn5s.CFG /usr/share/doc/vorlan/copyright \
         /usr/bin/vorlan /usr/bin/vorpack /usr/bin/vornewlog /usr/bin/vorcheck; do
  grep -qx "$f" "$build/files.txt" || fail "$f is not in the package"
done
echo "package:   ok      programs, examples and copyright in place"
grep -q '^License: MIT$' debian/copyright || fail "debian/copyright names no MIT licence"

echo "package: manual pages"
for page in docs/man/*.1; do
  out=$(groff -ww -z -man "$page" 2>&1; mandoc -T lint -W warning "$page" 2>&1) || true
  if [ -n "$out" ]; then
    echo "$out"
    fail "$page does not render cleanly"
  fi
done

echo "package: lintian"
# lintian warns on stderr when it runs as root; that line alone is left out.
if lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$build/lintian.log" 2>&1; then
  lintian_rc=0
else
  lintian_rc=1
fi
grep -v '^running with root privileges is not recommended!$' "$build/lintian.log" || true
[ "$lintian_rc" -eq 0 ] || fail "lintian found errors or warnings"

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
  for m in var/cache/apt/archives dev/ptmx dev/pts proc; do
    if mountpoint -q "$root/$m" 2>/dev/null; then umount "$root/$m" || umount -l "$root/$m"; fi
  done
}
trap 'unmount_all' EXIT INT TERM

unmount_all
rm -rf "$root"
cp -a "$pristine" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"
# Pseudo-terminals of the root's own (for the examples' check), not the machine's.
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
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

failed=0
check() {  # check WHAT COMMAND...: runs COMMAND in the root, says ok or FAILED
  what=$1
  shift
  if out=$(in_root "$@" 2>&1); then
    echo "package:   ok      $what: $(echo "$out" | head -n 1)"
  else
    echo "$out"
    echo "package:   FAILED  $what"
    failed=1
  fi
}
for program in vorlan vorpack vornewlog vorcheck; do
  check "$program --version" /usr/bin/$program --version
  check "$program --help" /usr/bin/$program --help
done
check "vornewlog /tmp/log" /bin/sh -c 'mkdir -p /tmp/log && /usr/bin/vornewlog /tmp/log'
check "vorcheck in /tmp/log" /bin/sh -c 'cd /tmp/log && /usr/bin/vorcheck'
check "vorcheck --lock-test /tmp" /usr/bin/vorcheck --lock-test /tmp
check "manual pages installed" /bin/sh -c 'ls /usr/share/man/man1/vorlan.1.gz /usr/share/man/man1/vorpack.1.gz /usr/share/man/man1/vorcheck.1.gz /usr/share/man/man1/vornewlog.1.gz'
# The first run and each installed example, copied as Vrn5s.CFG, bring vorlan to its
# main screen (a pty from script(1); Escape then ends it with exit status 0).
cat >"$root/tmp/examples.sh" <<'SCRIPT'
set -eu
ex=/usr/share/doc/vorlan/examples
main_screen() {  # main_screen NAME FOLDER
  (sleep 3; printf '\033') | (cd "$2" && TERM=xterm timeout 30 script -qfec vorlan /dev/null) \
    >/tmp/screen-$1.txt 2>&1 || { echo "$1: vorlan failed"; cat /tmp/screen-$1.txt; exit 1; }
  grep -q 'Press the <H> key for help' /tmp/screen-$1.txt || { echo "$1: no main screen"; exit 1; }
}
mkdir -p /tmp/ex/local /srv/vorlan/log /tmp/ex/shared /tmp/ex/door/node1 /tmp/ex/door/log
vornewlog --no-config /tmp/ex/local >/dev/null && cp $ex/local/Vrn5s.CFG /tmp/ex/local/
vornewlog --no-config /srv/vorlan/log >/dev/null && cp $ex/shared/Vrn5s.CFG /tmp/ex/shared/
vornewlog --no-config /tmp/ex/door/log >/dev/null && cp $ex/door/Vrn5s.CFG /tmp/ex/door/node1/
# A DOOR.SYS of 52 lines: the caller on line 10, the password on 14, the last call on 17.
i=1
while [ $i -le 52 ]; do
  case $i in 10) v="Pat Caller" ;; 11) v="Utrecht, NL" ;; 14) v=secret ;; 17) v=12/01/26 ;; *) v=0 ;; esac
  printf '%s\r\n' "$v"
  i=$((i + 1))
done >/tmp/ex/door/node1/DOOR.SYS
# The first run: vornewlog DIR, then vorlan in DIR; and a log with no Vrn5s.CFG of its
# own, which opens through /etc/vorlan/Vrn5s.CFG.
vornewlog /tmp/ex/first >/dev/null
mkdir -p /tmp/ex/bare && vornewlog --no-config /tmp/ex/bare >/dev/null
main_screen first-run /tmp/ex/first
main_screen etc /tmp/ex/bare
main_screen local /tmp/ex/local
main_screen shared /tmp/ex/shared
main_screen door /tmp/ex/door/node1
echo "the first run, /etc/vorlan/Vrn5s.CFG, and the local, shared and door examples reach the main screen"
SCRIPT
check "the examples" /bin/sh /tmp/examples.sh
check "/etc/vorlan/Vrn5s.CFG installed" /bin/sh -c 'ls /etc/vorlan/Vrn5s.CFG && test "$(dpkg-query -W -f="\${Conffiles}" vorlan | awk "{print \$1}")" = /etc/vorlan/Vrn5s.CFG'

# Every file the package brought must be gone (the libraries apt pulled in for it stay):
# after dpkg -r all but the conffile, after dpkg -P that too.
left_behind() {  # left_behind ALLOWED: the package's files still in the root, but ALLOWED
  list_files >"$cache/after.txt"
  sed 's#^/#./#' "$build/files.txt" | sort >"$cache/package-files.txt"
  { comm -12 "$cache/package-files.txt" "$cache/after.txt"
    grep -E '^\./(usr/bin/vor|usr/share/man/man1/vor|usr/share/doc/vorlan|etc/vorlan)' "$cache/after.txt" || true
  } | sort -u | grep -vx "$1" || true
}
echo "package: removing (dpkg -r vorlan, then dpkg -P vorlan)"
in_root dpkg -r vorlan >>"$cache/apt.log" 2>&1 || { tail -n 20 "$cache/apt.log"; failed=1; }
left=$(left_behind '\./etc/vorlan\|\./etc/vorlan/Vrn5s\.CFG')
if [ -n "$left" ]; then
  echo "$left"
  echo "package:   FAILED  files left after dpkg -r"
  failed=1
elif [ ! -f "$root/etc/vorlan/Vrn5s.CFG" ]; then
  echo "package:   FAILED  dpkg -r removed the conffile /etc/vorlan/Vrn5s.CFG"
  failed=1
else
  echo "package:   ok      dpkg -r left only the conffile /etc/vorlan/Vrn5s.CFG"
fi
in_root dpkg -P vorlan >>"$cache/apt.log" 2>&1 || { tail -n 20 "$cache/apt.log"; failed=1; }
left=$(left_behind '')
if [ -n "$left" ]; then
  echo "$left"
  echo "package:   FAILED  files left after dpkg -P"
  failed=1
else
  echo "package:   ok      dpkg -P left none of the package's files"
fi
[ "$failed" -eq 0 ] || fail "the fresh-root check failed"
echo "package: all checks passed"
