#!/usr/bin/env bash
# What `cmake --install` puts on a machine: the three programs (each answering --version,
# the installed server a request), their manual pages (every option of --help documented,
# rendered without a warning), the desktop entry and the systemd unit, which
# `systemd-analyze verify` accepts (skipped, with a message, where systemd is absent).
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source_dir=$2
server=unused
source "$(dirname "$0")/server_harness.sh"

root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr > "$work/install.log" 2>&1 ||
  { bad "cmake --install: $(tail -5 "$work/install.log")"; finish; exit 1; }

for f in usr/bin/portico-server usr/bin/portico-decode usr/bin/portico-device \
         usr/share/man/man1/portico-server.1.gz usr/share/man/man1/portico-decode.1.gz \
         usr/share/man/man1/portico-device.1.gz usr/share/doc/portico/README.md \
         usr/share/applications/portico.desktop usr/share/icons/hicolor/scalable/apps/portico.svg \
         usr/lib/systemd/system/portico-server.service; do
  [ -f "$root/$f" ] && ok || bad "not installed: /$f"
done

# Each program runs from where it was installed.
for p in portico-server portico-decode portico-device; do
  out=$("$root/usr/bin/$p" --version 2>&1)
  [[ $out =~ ^$p\ [0-9]+\.[0-9]+\.[0-9]+$ ]] && ok || bad "$p --version: $out"
done
server="$root/usr/bin/portico-server"
start installed
check "the installed server answers" \
  "$(curl -sS --max-time 10 "http://127.0.0.1:$port/?Session_Id=S-1&Card_Id=42")" \
  '<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>'

# Every long option a program lists in --help is in its manual page, and the pages render
# without a warning.
for p in portico-server portico-decode portico-device; do
  page="$root/usr/share/man/man1/$p.1.gz"
  text=$(zcat "$page" | sed 's/\\-/-/g')
  missing=""
  for option in $("$root/usr/bin/$p" --help | grep -oE '^ +(-h,)?--[a-z-]+' | sed 's/.*--/--/' | sort -u); do
    grep -qF -- "$option" <<< "$text" || missing+=" $option"
  done
  check "$p: options missing from the manual page" "$missing" ""
  if command -v man > /dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
    check "$p: the manual page renders cleanly" "$warnings" ""
  fi
done

if command -v desktop-file-validate > /dev/null; then
  check "desktop entry" "$(desktop-file-validate "$root/usr/share/applications/portico.desktop" 2>&1)" ""
fi

# The unit as it stands, pointed at the installed program (verify checks that ExecStart
# names an executable).
if command -v systemd-analyze > /dev/null; then
  unit="$work/portico-server.service"
  sed "s|/usr/bin/portico-server|$root/usr/bin/portico-server|" \
    "$root/usr/lib/systemd/system/portico-server.service" > "$unit"
  # The manual page is checked above; verify would look for it among the system's.
  out=$(systemd-analyze verify --man=no "$unit" 2>&1)
  # Outside a booted systemd (a container, a chroot), verify still reads the unit but says
  # it cannot reach the manager; only what it says of the unit itself counts.
  findings=$(grep -E "portico-server\.service|bad unit file|fatal error" <<< "$out" |
             grep -v "Failed to connect\|not booted" || true)
  check "systemd-analyze verify" "$findings" ""
  grep -q '^AmbientCapabilities=CAP_NET_BIND_SERVICE$' "$unit" && ok || bad "no CAP_NET_BIND_SERVICE"
  grep -q '^DynamicUser=yes$' "$unit" && ok || bad "no DynamicUser"
else
  echo "note: systemd-analyze is not installed; the unit was not verified" >&2
fi

finish
