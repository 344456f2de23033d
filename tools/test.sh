#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: the database
# suites on the local engine and on a throwaway PostgreSQL server on 127.0.0.1,
# which is stopped again afterwards (also when a test fails); then the suites
# of dates and numbers again under the German and the US English locale.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/build.sh"
# The README and docs/ before the suites: a moved page breaks its links
# silently (python3 comes with the packages the build installs).
python3 "$top/tools/check-doc-links.py"
export QT_QPA_PLATFORM=offscreen

# In /tmp: the server runs as the postgres user when this runs as root.
pgdir="/tmp/ossira-pg.$$.$RANDOM"
trap '"$top/tools/pg-test-server.sh" stop "$pgdir"' EXIT
OSSIRA_TEST_PG=$("$top/tools/pg-test-server.sh" start "$pgdir")
export OSSIRA_TEST_PG
echo "Test database server on 127.0.0.1 port $(cat "$pgdir/port")"

ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)" --timeout 600

# The suites that read or show dates and numbers (label "locale": the window
# suites, labday, Harvel's) once more on a German and on a US English
# workstation, whose date orders, short years and separators differ from C
# (the locales are made by tools/install-deps.sh).
for loc in de_DE.UTF-8 en_US.UTF-8; do
  echo "The date and number suites under $loc"
  LANG=$loc LC_ALL=$loc ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)" --timeout 600 -L locale
done
