#!/bin/sh
# Makes sure the Debian packages a command needs are installed.
#   tools/deps.sh run    what building and running vorlan needs
#   tools/deps.sh test   what building and running every test needs
# As root the missing ones are installed; otherwise the one apt-get line is printed.
set -eu

run_pkgs="g++ cmake make pkg-config libncurses-dev libsodium-dev libcups2-dev"
test_pkgs="$run_pkgs build-essential debhelper fakeroot libgtest-dev libgmock-dev libbenchmark-dev tmux luit python3 python3-dbfread python3-dbf clang libclang-rt-14-dev cups dpkg-dev file lintian mandoc groff-base debootstrap glusterfs-server glusterfs-client iproute2"

case "${1:-test}" in
  run) want=$run_pkgs ;;
  test) want=$test_pkgs ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=""
for p in $want; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y$missing" >&2
  exit 1
fi
