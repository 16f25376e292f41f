#!/usr/bin/env bash
# Every test: the suite built with g++ and run on a private headless desktop (so the desktop
# contract and the end-to-end tests run against real GTK applications), the browsers again under
# IBus, the contract and the Wayland suite again on a private headless Wayland session (sway),
# the contract, the Wayland suite and the applications on KDE's compositor (KWin) and on GNOME
# Shell, a bounded run of the handleLine
# fuzzer, and the suite again built with clang under AddressSanitizer and UBSan, on every desktop
# too.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DSB_WERROR=ON >/dev/null
ninja -C build/gcc -j "$jobs"
python3 tools/desktop_session.py -- ctest --test-dir build/gcc --output-on-failure
# The browsers and the desktop contract again under the input method as GNOME runs it (IBus),
# which takes their texts whole.
SB_APPLICATIONS=firefox,chromium python3 tools/desktop_session.py --ibus -- \
  ctest --test-dir build/gcc --output-on-failure -R '^(linux_tests|applications_test)$'
# And under fcitx 5, with its pinyin engine off (keys pass through) and on (typing refused);
# fcitx 5 also stands in for IBus there, as it does in a user's session.
SB_APPLICATIONS=firefox,chromium python3 tools/desktop_session.py --fcitx -- \
  ctest --test-dir build/gcc --output-on-failure -R '^(linux_tests|applications_test)$'
# The unit tests (the desktop contract among them), the Wayland suite and the applications that
# run as native Wayland clients, on a Wayland session.
python3 tools/desktop_session.py --wayland -- \
  ctest --test-dir build/gcc --output-on-failure -R '^(unit_tests|linux_tests|wayland_test|applications_test)$'
# The contract and the Wayland suite on KDE's compositor and on GNOME Shell, which offer their
# clients no virtual keyboard (on GNOME Shell the project's extension commits into native
# clients: the test application speaks to IBus there, as the session sets it, and to the shell's
# text input in the contract's second run; on KWin the session grants the built binaries KWin's
# fake input, which types into them); then GNOME Shell without the extension and KWin granting
# nothing, where those controls are refused; and the contract again with the test application
# as an X11 client, where IBus takes the texts of its keys-only controls (GNOME runs it; on KDE
# where configured).
for desktop in --kde --gnome; do
  python3 tools/desktop_session.py "$desktop" -- \
    ctest --test-dir build/gcc --output-on-failure -R '^(linux_tests|wayland_test)$'
done
python3 tools/desktop_session.py --gnome -- env GTK_IM_MODULE=wayland \
  ctest --test-dir build/gcc --output-on-failure -R '^linux_tests$'
SB_SHELL_EXTENSION=none python3 tools/desktop_session.py --gnome -- \
  ctest --test-dir build/gcc --output-on-failure -R '^(linux_tests|wayland_test)$'
SB_KWIN_GRANTS=none python3 tools/desktop_session.py --kde -- \
  ctest --test-dir build/gcc --output-on-failure -R '^(linux_tests|wayland_test)$'
for desktop in "--kde --ibus" --gnome; do
  # shellcheck disable=SC2086
  python3 tools/desktop_session.py $desktop -- env GDK_BACKEND=x11 \
    ctest --test-dir build/gcc --output-on-failure -R '^linux_tests$'
done
# The applications on KWin, driven with the tests' keys through KWin's fake input, all native
# clients as Debian starts them there: the browsers typed through KWin's fake input too, which
# the session's desktop files grant the built binaries, where their texts have keys on the
# user's layout (X11 clients' texts go through XWayland; the Wayland suite runs one).
python3 tools/desktop_session.py --kde -- \
  ctest --test-dir build/gcc --output-on-failure -R '^applications_test$'
# On GNOME Shell, the browsers as X11 clients through XWayland (as Electron applications that
# default to X11 run), whose texts the session's IBus takes whole.
SB_BROWSERS_ON_XWAYLAND=1 SB_APPLICATIONS=firefox,chromium python3 tools/desktop_session.py \
  --gnome -- ctest --test-dir build/gcc --output-on-failure -R '^applications_test$'
# On GNOME Shell, the browsers as native clients, as Debian starts them there: the shell
# commits into Chromium's text input through the project's extension, and IBus into Firefox's
# own context, the shell saying which window has the keyboard.
SB_APPLICATIONS=firefox,chromium python3 tools/desktop_session.py --gnome -- \
  ctest --test-dir build/gcc --output-on-failure -R '^applications_test$'
# On GNOME Shell, the editors as native clients (a Qt one among them, whose window stays
# active after an X11 window, a terminal, was raised over it).
SB_APPLICATIONS=mousepad,gnome-text-editor,featherpad,kdialog,libreoffice \
  python3 tools/desktop_session.py --gnome -- \
  ctest --test-dir build/gcc --output-on-failure -R '^applications_test$'

# As a packager builds it: Release, no tests, installed, and packaged as a .deb whose binary runs.
tools/package_test.sh build/package

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSB_WERROR=ON -DSB_SANITIZE=ON -DSB_FUZZ=ON >/dev/null
ninja -C build/asan -j "$jobs"

fuzz_seconds=${FUZZ_SECONDS:-120}
corpus=$(mktemp -d)
log=$(mktemp)
if ! ./build/asan/fuzz_handle_line -max_total_time="$fuzz_seconds" -max_len=8192 \
  -print_final_stats=1 "$corpus" tests/fuzz/corpus >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz_handle_line failed"
  exit 1
fi
grep -E "^(Done|stat::number_of_executed_units)" "$log" || true
rm -rf "$corpus" "$log"
echo "fuzz_handle_line: ${fuzz_seconds} s without a failure"

export ASAN_OPTIONS=detect_leaks=1
# Named rather than looked up on PATH, where a bare machine has none under the expected name.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
# Under the sanitizers the applications are one of each way a text goes in (GTK's and Qt's
# editable text, LibreOffice's paragraphs, a browser typed into): the others take the same paths
# through the process, and CI's time is better spent on the desktops.
SB_APPLICATIONS=mousepad,featherpad,kdialog,libreoffice,chromium \
  python3 tools/desktop_session.py -- ctest --test-dir build/asan --output-on-failure
python3 tools/desktop_session.py --ibus -- \
  ctest --test-dir build/asan --output-on-failure -R '^linux_tests$'
python3 tools/desktop_session.py --wayland -- \
  ctest --test-dir build/asan --output-on-failure -R '^(unit_tests|linux_tests|wayland_test)$'
export SB_SHELL_EXTENSION=$PWD/build/asan/shell-extension/tests/selection-bridge@localhost
export SB_KWIN_GRANTS=$PWD/build/asan/kwin-grants
for desktop in --kde --gnome; do
  python3 tools/desktop_session.py "$desktop" -- \
    ctest --test-dir build/asan --output-on-failure -R '^(linux_tests|wayland_test)$'
done
