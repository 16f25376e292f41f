#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and is missing, plus any
# package named on the command line.
set -euo pipefail
packages=(
  # build and unit tests; llvm-14 for its symbolizer, without which the sanitizers can neither
  # name a frame nor match the leak suppressions that name functions
  build-essential dpkg-dev cmake ninja-build pkgconf clang-14 libclang-rt-14-dev llvm-14 python3
  libicu-dev nlohmann-json3-dev libsimdjson-dev libgtest-dev libatspi2.0-dev libxtst-dev libxi-dev
  libx11-dev libwayland-dev libxkbcommon-dev libibus-1.0-dev plasma-wayland-protocols libwayland-bin
  # the manual page, and the package step: CPack's .deb reads the binary's libraries with file
  # and dpkg-shlibdeps, and the package's manual page is read back with man
  scdoc file man-db
  # the headless desktop of the end-to-end tests, and its GTK test application
  jq xvfb openbox x11-utils x11-xkb-utils x11-xserver-utils xdotool dbus-daemon at-spi2-core libglib2.0-bin
  python3-gi python3-gi-cairo gir1.2-gtk-3.0
  # the headless Wayland session (sway, XWayland, a keyboard for its seat), its clipboard, and
  # Qt's Wayland platform for the applications that run there natively
  sway xwayland wtype wl-clipboard qtwayland5
  # KDE's compositor and GNOME Shell on Wayland (desktop_session.py --kde, --gnome), and gjs to
  # read the GNOME Shell extension's form for the shells Debian 12 does not have
  kwin-wayland gnome-shell gjs
  # the input method as GNOME runs it, for the browsers under it (desktop_session.py --ibus)
  ibus ibus-gtk3 ibus-gtk4
  # fcitx 5 (desktop_session.py --fcitx), and for both an engine that composes (pinyin), which
  # typing must never go through
  fcitx5 fcitx5-frontend-gtk3 fcitx5-frontend-gtk4 fcitx5-frontend-qt5 fcitx5-chinese-addons
  ibus-libpinyin
  # applications people use, for tests/applications_test.py
  mousepad gnome-text-editor featherpad kdialog libreoffice-writer libreoffice-gtk3 firefox-esr chromium
  xterm xclip
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
