#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program on the default database.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/build.sh"
if [ -x "$top/build/bin/Ossira5" ]; then
  exec "$top/build/bin/Ossira5" "$@"
fi
echo "Built. The main program is not part of this build yet (see README: what the suite does not do yet)."
