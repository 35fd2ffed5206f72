#!/bin/sh
# Builds the Debian package and checks it as Debian and desktops would:
# lintian, the AppStream and desktop entry validators, and the watermark
# file type as shared-mime-info resolves it from the package's own files.
set -eu
cd "$(dirname "$0")/.."
deb="$(./scripts/package.sh | tail -n 1)"
lintian --fail-on error --info "$deb"
# --no-net: the screenshot and home page addresses are checked for form only.
appstreamcli validate --pedantic --no-net packaging/io.github.vellumstamper.vellumstamper.metainfo.xml
desktop-file-validate packaging/vellumstamper.desktop

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
update-mime-database "$root/usr/share/mime" >/dev/null
touch "$root/x.wmk"
type="$(XDG_DATA_DIRS="$root/usr/share" XDG_DATA_HOME="$root/nowhere" xdg-mime query filetype "$root/x.wmk")"
echo "x.wmk: $type"
[ "$type" = "application/x-vellumstamper-watermark" ]
echo "package checks passed: $deb"
