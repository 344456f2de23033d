#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: the database
# suites on the local engine and on a throwaway PostgreSQL server on 127.0.0.1,
# which is stopped again afterwards (also when a test fails).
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
