#!/usr/bin/env bash
# Installs what api.openapi_lint runs: Debian's nodejs and npm when node or npm is
# missing, then the validator pinned in tests/api/package-lock.json, by `npm ci` in a
# copy of package.json and package-lock.json under the build tree, so that the source
# tree stays as it was checked out. When that copy already holds what the lockfile pins,
# npm is not asked again (it reaches the npm registry).
#
#   install_lint_packages.sh PACKAGE_DIR INSTALL_DIR INSTALL_PACKAGES
#
# PACKAGE_DIR holds package.json and package-lock.json; INSTALL_DIR gets them and their
# node_modules; INSTALL_PACKAGES is scripts/install-packages.
#
# When the npm registry cannot be reached (no network, or a certificate npm does not
# trust on the way), INSTALL_DIR/unreachable says why and the step ends well: the lint is
# then skipped (run_lint.sh), not failed. Any other failure of npm fails the step.
set -euo pipefail
package_dir=$1 install_dir=$2 install_packages=$3

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  "$install_packages" nodejs npm
fi

installed="$install_dir/node_modules/.portico-lock.json"
if [ -f "$installed" ] && cmp -s "$package_dir/package-lock.json" "$installed"; then
  echo "install_lint_packages: $install_dir/node_modules holds what the lockfile pins"
  exit 0
fi

mkdir -p "$install_dir"
rm -f "$install_dir/unreachable"
cp "$package_dir/package.json" "$package_dir/package-lock.json" "$install_dir/"
cd "$install_dir"
if ! npm ci --ignore-scripts --no-audit --no-fund > npm.log 2>&1; then
  cat npm.log
  unreachable='code (SELF_SIGNED_CERT_IN_CHAIN|UNABLE_TO_GET_ISSUER_CERT_LOCALLY|UNABLE_TO_VERIFY_LEAF_SIGNATURE|CERT_[A-Z_]+|ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH)'
  if grep -Eq "npm (ERR!|error) $unreachable" npm.log; then
    grep -Eo "npm (ERR!|error) $unreachable" npm.log | head -1 |
      sed -E 's/^npm (ERR!|error) /the npm registry cannot be reached: /' > unreachable
    echo "install_lint_packages: $(cat unreachable); the lint will be skipped"
    exit 0
  fi
  exit 1
fi
cat npm.log
cp package-lock.json "$installed"
echo "install_lint_packages: installed with node $(node --version), npm $(npm --version)"
