#!/bin/sh
# Builds vorlan and starts it on a ready demo log in ./demo (created on the first run).
# Set NETNAME and VRKEY to choose the user name and key; they default to your login.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh run

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOR_TESTS=OFF >/dev/null
cmake --build build/run -j "$jobs" --target vorlan vordemolog

user=${USER:-$(id -un)}
mkdir -p demo
if [ ! -f demo/VRN5.DBF ]; then
  # An empty log filled with a few dozen example records with memos, made through the
  # engine and owned by the demo user, so that browse and search show something.
  VRKEY=${VRKEY:-$user} build/run/tools/vordemolog demo 36
fi
if [ ! -f demo/Vrn5s.CFG ]; then
  # 23 lines, each ended by CR LF: title, data directory, the two field defaults,
  # colours, modes, drop-file directory, then the sixteen field labels, each ending in
  # ": " or a blank so that the form reads "Category: General". The two phones are
  # fields 9 and 10, where a door fills in the caller's data and home phone.
  printf '%s\r\n' \
    "Demo Log" "" "General" "Open" "112 007 015 012" "N" "" \
    "Category: " "Status: " "By: " "Contact: " "Company: " "Issue " "Location: " "Ref: " \
    "Phone: " "Home: " "Version: " "Assigned: " "Product: " "Reference: " "Area: " \
    "Follow up " > demo/Vrn5s.CFG
fi
cd demo
NETNAME=${NETNAME:-$user} VRKEY=${VRKEY:-$user} exec ../build/run/vorlan/vorlan
