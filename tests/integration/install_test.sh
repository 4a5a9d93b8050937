#!/usr/bin/env bash
# What `cmake --install` puts on a machine: the four programs (each answering --version,
# the installed server a request), their manual pages (every option of --help documented,
# rendered without a warning), the desktop entry, the device password file (root's alone)
# and the systemd unit, which `systemd-analyze verify` accepts and `systemd-analyze
# security` rates at most 2.5 (skipped, with a message, where systemd is absent); and the
# Debian package CPack makes of it, which lintian accepts without an error or a warning
# (skipped where lintian or dpkg-shlibdeps is absent).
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

for f in usr/bin/portico-server usr/bin/portico-decode usr/bin/portico-device usr/bin/portico-ctl \
         usr/share/man/man1/portico-server.1.gz usr/share/man/man1/portico-decode.1.gz \
         usr/share/man/man1/portico-device.1.gz usr/share/man/man1/portico-ctl.1.gz \
         usr/share/doc/portico/README.md \
         usr/share/applications/portico.desktop usr/share/icons/hicolor/scalable/apps/portico.svg \
         usr/lib/systemd/system/portico-server.service etc/portico/password \
         usr/share/doc/portico/copyright usr/share/doc/portico/changelog.Debian.gz; do
  [ -f "$root/$f" ] && ok || bad "not installed: /$f"
done

# The service's password file: empty (no password) and for root's eyes only, since it is
# where the device password is kept.
check "/etc/portico/password: mode and size" \
  "$(stat -c '%a %s' "$root/etc/portico/password" 2>&1)" "600 0"
unit_source="$root/usr/lib/systemd/system/portico-server.service"
# The password reaches the server as a credential, never as an option that ps shows.
grep -q '^LoadCredential=password:/etc/portico/password$' "$unit_source" && ok ||
  bad "the unit does not load the password credential"
grep -q '^ExecStart=.* --password-file ${CREDENTIALS_DIRECTORY}/password ' "$unit_source" && ok ||
  bad "the unit does not pass --password-file"
for f in "$unit_source" "$root/usr/share/doc/portico/examples/portico-server.default"; do
  check "$(basename "$f"): a password among the options" \
    "$(grep -v '^ *#' "$f" | grep -E -- '--password( |=)' || true)" ""
done
# Each sandboxing setting the unit leaves out is named in it with the reason.
for setting in SystemCallFilter RestrictAddressFamilies PrivateDevices ProtectKernelTunables \
               ProtectKernelModules ProtectKernelLogs ProtectControlGroups RestrictNamespaces \
               MemoryDenyWriteExecute LockPersonality SystemCallArchitectures ProtectClock \
               ProtectHostname RestrictRealtime UMask PrivateUsers PrivateNetwork \
               IPAddressDeny; do
  grep -qE "^($setting=|# $setting= is left out: )" "$unit_source" && ok ||
    bad "the unit neither sets $setting= nor says why it is left out"
done

# Each program runs from where it was installed.
for p in portico-server portico-decode portico-device portico-ctl; do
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
for p in portico-server portico-decode portico-device portico-ctl; do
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
  # The exposure systemd rates from the unit's sandboxing, 0 (none) to 10; "OK" ends at 4.9.
  out=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1)
  score=$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9][0-9.]*\) .*$/\1/p' <<< "$out")
  if [ -z "$score" ]; then
    bad "systemd-analyze security gave no exposure level: $(tail -3 <<< "$out")"
  elif awk -v s="$score" 'BEGIN { exit !(s <= 2.5) }'; then
    ok
  else
    bad "systemd-analyze security: exposure $score, above 2.5: $(grep '✗' <<< "$out")"
  fi
else
  echo "note: systemd-analyze is not installed; the unit was not verified" >&2
fi

# The Debian package made from the same build, as scripts/package makes it.
if command -v lintian > /dev/null && command -v dpkg-shlibdeps > /dev/null &&
   [ -f "$build/CPackConfig.cmake" ]; then
  if (cd "$build" && cpack -G DEB -B "$work/package") > "$work/cpack.log" 2>&1; then
    deb=$(ls "$work"/package/portico_*.deb)
    check "conffiles" "$(dpkg-deb --info "$deb" conffiles 2>&1)" "/etc/portico/password"
    check "the password file in the package" \
      "$(dpkg-deb -c "$deb" | awk '$6 == "./etc/portico/password" { print $1, $2, $3 }')" \
      "-rw------- root/root 0"
    # Errors and warnings only (lintian's default display); an override in the package
    # says its reason beside it.
    findings=$(lintian --fail-on none --no-tag-display-limit "$deb" 2>&1 | grep -E '^[EW]: ' || true)
    check "lintian" "$findings" ""
  else
    bad "cpack: $(tail -5 "$work/cpack.log")"
  fi
else
  echo "note: lintian or dpkg-shlibdeps is not installed; the package was not checked" >&2
fi

finish
