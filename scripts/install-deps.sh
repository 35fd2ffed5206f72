#!/bin/sh
# Installs every Debian package needed to build, run, test, benchmark and fuzz
# Vellumstamper. Only packages that are missing are installed.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config clang clang-format-14
  qt6-base-dev qt6-base-dev-tools libqt6svg6
  libx11-dev libx11-xcb-dev libxtst-dev libxfixes-dev libxcb1-dev
  libwayland-dev libxkbcommon-dev
  libbz2-dev bzip2
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev zlib1g-dev libdeflate-dev
  libwebp-dev libheif-dev libavif-dev libjxl-dev
  webp libheif-examples libavif-bin libjxl-tools
  libcli11-dev libexiv2-dev exiv2 libvips-tools
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xclip xdotool kolourpaint featherpad mtpaint libimage-exiftool-perl
  sway wtype wl-clipboard qtwayland5
  ghostscript fonts-dejavu-extra
  python3 python3-pil imagemagick libvips-tools
  dpkg-dev desktop-file-utils appstream man-db
  lintian openbox xdg-utils libfile-mimeinfo-perl shared-mime-info
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
