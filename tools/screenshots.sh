#!/usr/bin/env bash
# Renews the window pictures in docs/screenshots, which the user guide and the
# README show, from the real windows: the test suites that open a window take
# its picture when OSSIRA_SCREENSHOT_DIR names a folder, and the benchmarks
# with --screenshot grab the main window with a filled record. The printed
# reports come out as PDF files and become PNG pages through pdftoppm.
# Builds into build-shots/ (with the benchmarks); the windows are drawn
# offscreen, except those of printout_shots, which runs under xvfb-run. Look
# at the pictures before committing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
build="$top/build-shots"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

shots="$top/docs/screenshots"
mkdir -p "$shots"
export QT_QPA_PLATFORM=offscreen
export OSSIRA_SCREENSHOT_DIR="$shots" OSSIRA_REPORT_PAGES="$shots" HARVEL_KEEP_PRINTOUT=1

# The suites whose tests open the windows of the guide.
for suite in ossira5_core_windows_tests ossira5_calc_windows_tests ossira5_workflow_tests \
             ossira5_settings_windows_tests ossira5_import_windows_tests ossira5_medians_windows_tests \
             ossira5_statistics_windows_tests ossira5_reports_tests harvel_windows_tests \
             harvel_shared_windows_tests ravelin_tests; do
    if [ -x "$build/tests/$suite" ]; then
        echo "== $suite"
        (cd "$build" && "$build/tests/$suite" --gtest_brief=1) >/dev/null || {
            echo "screenshots: the suite $suite failed; its pictures may be missing" >&2
            exit 1
        }
    else
        echo "screenshots: no suite $suite in $build/tests" >&2
        exit 1
    fi
done
"$build/bin/cascade_bench" --screenshot "$shots"
# The laboratory's letterhead and support address set in the settings window
# of a new installation and printed on the four printouts, on a display server
# (Xvfb): its pictures replace those of the tests.
xvfb-run -a env QT_QPA_PLATFORM=xcb "$build/bin/printout_shots" "$shots"
"$build/bin/export_bench" --screenshot "$shots"

# Printed pages: the first page of each kept printout as a picture.
for pdf in report-combined report-quadruple report-no-t18 report-long-comment harvel-lot-list; do
    if [ -f "$shots/$pdf.pdf" ]; then
        pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$shots/$pdf.pdf" "$shots/$pdf"
        rm -f "$shots/$pdf.pdf"
    fi
done
# Pages the report tests keep that no page of the guide shows.
rm -f "$shots/report-sonographer.pdf" "$shots/report-statements.pdf"
echo "The pictures are in $shots: look at them, then rebuild the guide (cmake --build build)."
