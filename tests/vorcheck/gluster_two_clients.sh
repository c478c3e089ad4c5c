#!/bin/sh
# Sharing past one machine, on a real network file system: one GlusterFS volume on a
# local brick, mounted by two clients (two fuse mounts on one machine behave as two
# machines), with client caching off. The lock test passes between the two mounts, and
# 8 writers, 4 on each mount, append 100 records each through vorlan's database layer in
# shared mode; all 800 must be there once, each with its memo, read through the other
# mount, and vorcheck must find the log clean.
#
#   gluster_two_clients.sh WRITER VORCHECK VORNEWLOG PYTHON
#
# Needs root, glusterd (glusterfs-server), mount.glusterfs (glusterfs-client), /dev/fuse
# and network namespaces: everything runs in a network namespace of its own, the volume
# served on an address that exists only there, and in a mount namespace whose /run,
# /var/lib/glusterd and /var/log/glusterfs are empty folders of its own, so a glusterd the
# machine runs is neither used nor disturbed. Exit code 77 (skipped) with the reason
# when any of these is missing.
set -eu

skip() {
  echo "gluster two-client test skipped: $*"
  exit 77
}

if [ "${1:-}" != --inner ]; then
  [ "$#" -eq 4 ] || { echo "usage: $0 WRITER VORCHECK VORNEWLOG PYTHON" >&2; exit 2; }
  [ "$(id -u)" -eq 0 ] || skip "needs root (glusterd, fuse mounts, a network namespace)"
  for tool in glusterd gluster mount.glusterfs ip; do
    command -v "$tool" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin:/sbin
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (glusterfs-server, glusterfs-client, iproute2)"
  done
  [ -c /dev/fuse ] || skip "no /dev/fuse in this machine"
  ns=vorcheck-gluster-$$
  ip netns add "$ns" 2>/dev/null || skip "cannot make a network namespace"
  rc=0
  ip netns exec "$ns" sh "$0" --inner "$@" || rc=$?
  # Whatever the run left in its namespace (brick and client processes) ends with it.
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
  ip netns del "$ns"
  exit "$rc"
fi

shift
writer=$1 vorcheck=$2 vornewlog=$3 python=$4
address=10.213.7.2  # exists only inside this namespace
work=$(mktemp -d /tmp/vorgluster-XXXXXX)
volume=vorcheck$$
m1=$work/client1
m2=$work/client2
mkdir -p "$work/state" "$work/brick" "$m1" "$m2"

cleanup() {
  for m in "$m1" "$m2"; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m" 2>/dev/null || umount -l "$m" || true; fi
  done
  gluster --mode=script volume stop "$volume" force >/dev/null 2>&1 || true
  gluster --mode=script volume delete "$volume" >/dev/null 2>&1 || true
  [ -f "$work/glusterd.pid" ] && kill "$(cat "$work/glusterd.pid")" 2>/dev/null || true
  sleep 1
  rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
ip addr add "$address/32" dev lo
# ip netns exec gave this shell a mount namespace of its own (mounts made here stay here):
# glusterd's socket, state and logs go to empty folders, not to the machine's.
for dir in /run /var/lib/glusterd /var/log/glusterfs; do
  mkdir -p "$dir"
  mount -t tmpfs -o mode=0755 "vorgluster" "$dir" || skip "cannot mount a private $dir"
done

# glusterd with its state in the work folder.
sed "s#option working-directory .*#option working-directory $work/state#" \
  /etc/glusterfs/glusterd.vol >"$work/glusterd.vol"
glusterd -f "$work/glusterd.vol" -p "$work/glusterd.pid" -l "$work/glusterd.log" \
  || skip "glusterd does not start here"
up=0
for _ in 1 2 3 4 5 6 7 8 9 10; do
  if gluster --mode=script volume list >/dev/null 2>&1; then up=1; break; fi
  sleep 1
done
[ "$up" = 1 ] || skip "glusterd does not answer here"

gluster --mode=script volume create "$volume" "$address:$work/brick" force >/dev/null
options=direct-io-mode=enable,attribute-timeout=0,entry-timeout=0
if [ "${VOR_GLUSTER_DEFAULT_CACHING:-0}" = 1 ]; then
  options=defaults  # to see what the default caching does (not part of the test)
else
  # Client caching off: the performance translators that keep data or attributes.
  for option in write-behind read-ahead io-cache quick-read stat-prefetch open-behind readdir-ahead; do
    gluster --mode=script volume set "$volume" "performance.$option" off >/dev/null
  done
  gluster --mode=script volume set "$volume" performance.md-cache-timeout 0 >/dev/null
fi
gluster --mode=script volume start "$volume" >/dev/null
mount -t glusterfs -o "$options" "$address:/$volume" "$m1" || skip "the fuse mount fails here"
mount -t glusterfs -o "$options" "$address:/$volume" "$m2" || skip "the fuse mount fails here"
echo "gluster: volume $volume on a local brick, mounted twice ($options)"

"$vorcheck" --lock-test "$m1" "$m2"
"$vornewlog" "$m1" >/dev/null

writers=8
count=100
pids=""
w=0
while [ "$w" -lt "$writers" ]; do
  if [ $((w % 2)) -eq 0 ]; then mount=$m1; else mount=$m2; fi
  "$writer" "$mount" "$w" "$count" &
  pids="$pids $!"
  w=$((w + 1))
done
failed=0
for pid in $pids; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || { echo "gluster: an append failed"; exit 1; }
echo "gluster: $writers writers, half on each mount, appended $count records each"

# Read back through the second client, then check through the first.
"$python" "$(dirname "$0")/shared_read.py" "$m2" "$writers" "$count"
(cd "$m1" && "$vorcheck" | tail -n 1)
(cd "$m1" && "$vorcheck" >/dev/null)
echo "gluster: nothing lost"
