#!/bin/sh
# Builds the Debian package and checks it as Debian and desktops would:
# lintian, the AppStream and desktop entry validators on the installed tree,
# and the watermark file type as shared-mime-info resolves it from the
# package's own files.
set -eu
cd "$(dirname "$0")/.."
deb="$(./scripts/package.sh | tail -n 1)"
lintian --fail-on error --info "$deb"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
# --no-net: the screenshot and home page addresses are checked for form only.
appstreamcli validate-tree --pedantic --no-net "$root"
desktop-file-validate "$root/usr/share/applications/vellumstamper.desktop"
update-mime-database "$root/usr/share/mime" >/dev/null 2>&1
touch "$root/x.wmk"
type="$(XDG_DATA_DIRS="$root/usr/share" XDG_DATA_HOME="$root/nowhere" xdg-mime query filetype "$root/x.wmk")"
echo "x.wmk: $type"
[ "$type" = "application/x-vellumstamper-watermark" ]
echo "package checks passed: $deb"
