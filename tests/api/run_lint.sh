#!/usr/bin/env bash
# Runs the OpenAPI linter installed by install_lint_packages.sh, or skips (exit 77) when
# that step could not reach the npm registry, saying why.
#
#   run_lint.sh LINT_SCRIPT DOCUMENT INSTALL_DIR
set -euo pipefail
lint=$1 document=$2 install_dir=$3
if [ -f "$install_dir/unreachable" ]; then
  echo "run_lint: skipped: $(cat "$install_dir/unreachable")"
  exit 77
fi
exec node "$lint" "$document" "$install_dir/node_modules"
