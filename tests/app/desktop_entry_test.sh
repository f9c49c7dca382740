#!/usr/bin/env bash
# Installs the build into a fresh prefix, as a packager would, and checks that the game
# shows up where desktop games do: its desktop entry in share/applications naming the
# installed program and an icon the hicolor theme has at every usual size, its AppStream
# description in share/metainfo, both valid by the desktop's own validators.
#   desktop_entry_test.sh BUILD_DIR APP_ID
set -euo pipefail
build="$1" id="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
entry="$prefix/share/applications/$id.desktop"
meta="$prefix/share/metainfo/$id.metainfo.xml"
[ -f "$entry" ] || fail "no desktop entry at $entry"
[ -f "$meta" ] || fail "no AppStream metadata at $meta"

exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
[ -x "$prefix/bin/$exec_name" ] || fail "the entry runs '$exec_name', which is not installed in bin/"
icon="$(sed -n 's/^Icon=//p' "$entry")"
[ "$icon" = "$id" ] || fail "the entry's icon is '$icon', not the game's id"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256 512; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  got="$(identify -format '%wx%h' "$png")"
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" || fail "the metadata does not launch the entry"
grep -q "<screenshot" "$meta" || fail "the metadata shows no screenshot"
# The window shows the same picture (the program reads it from its installed content).
[ -f "$prefix/share/slingcell/content/desktop/$id.svg" ] || fail "the window's icon is not installed with the content"

if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
else
  echo "desktop-file-validate is not installed (package desktop-file-utils): entry not validated"
fi
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "$meta" || fail "appstreamcli refuses the metadata"
else
  echo "appstreamcli is not installed (package appstream): metadata not validated"
fi
echo "desktop entry, icons and metadata installed and valid"
