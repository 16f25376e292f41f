#!/usr/bin/env bash
# The two contract rows that move the focus while a text is typed, run again and again with both
# cores kept busy by a build of the project running alongside, on X11 and on sway: what went
# into another application or control, counted.
# Usage: tools/under_load.sh BUILD_DIR [RUNS]   (BUILD_DIR holds linux_tests)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/under_load.sh BUILD_DIR [RUNS]}
runs=${2:-50}
load=$(mktemp -d)
cmake -S . -B "$load" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
setsid bash -c "while true; do ninja -C '$load' -t clean >/dev/null; ninja -C '$load' -j$(nproc) \
  >/dev/null 2>&1; done" &
busy=$!
trap 'kill -- -$busy 2>/dev/null; rm -rf "$load"' EXIT
rows='Rows/DesktopContractTest.Holds/Linux_AnotherApplicationRaisedWhileTypingGetsNothing'
rows+=':Rows/DesktopContractTest.Holds/Linux_ClickIntoAnotherControlWhileTypingLandsNothingThere'
for session in "" --wayland; do
  log=$(mktemp)
  python3 tools/desktop_session.py $session -- "$build/linux_tests" --gtest_filter="$rows" \
    --gtest_repeat="$runs" >"$log" 2>&1 || true
  # Each failed run shows what the other application or control received.
  astray=$({ grep -A3 ': Failure' "$log" || true; } | sed -n 's/^ *As Text: "\(.*\)"$/\1/p' |
    python3 -c 'import sys; print(sum(len(line.rstrip("\n")) for line in sys.stdin))')
  clean=$(grep -c '^\[       OK \]' "$log" || true)
  failed=$(grep -c '^\[  FAILED  \] .* ms)$' "$log" || true)
  echo "${session:-X11}: $clean runs clean, $failed with characters elsewhere ($astray in all)," \
    "load average $(cut -d' ' -f1 /proc/loadavg)"
  rm -f "$log"
done
