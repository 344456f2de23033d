#!/usr/bin/env bash
# The pictures of the laboratory's day (docs/screenshots/labday-*.png): the
# day's test program run on the real windows under a display server (Xvfb,
# the xcb platform, not the offscreen one): the GA tool with its typed scan
# date and last period, the main window with the second record, the
# companion's new-lot wizard with its typed instrument, the hand-off dialog,
# the companion's main window after the shared-database export and the
# export's viewer, the main window asking for a Re-calculate after the
# risk-date settings changed; each printout (the batch, a reprint) becomes
# one picture a page through pdftoppm. Builds into build/. Look at the
# pictures before committing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
build="$top/build"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target labday_tests

shots="$top/docs/screenshots"
mkdir -p "$shots"
rm -f "$shots"/labday-*.png
xvfb-run -a -s "-screen 0 1280x1024x24" \
    env QT_QPA_PLATFORM=xcb OSSIRA_SCREENSHOT_DIR="$shots" "$build/tests/labday_tests" --gtest_brief=1
for pdf in "$shots"/labday-*.pdf; do
    [ -f "$pdf" ] || continue
    pdftoppm -png -r 70 "$pdf" "${pdf%.pdf}"
    rm -f "$pdf"
done
ls "$shots"/labday-*.png
echo "The pictures are in $shots: look at them before committing."
