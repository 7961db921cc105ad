#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests through ctest: every test without
# arguments, else what the arguments pick, handed to ctest as they are:
#   scripts/test.sh -R rent        the tests whose names hold "rent"
#   scripts/test.sh -L unit        one label: unit, store, browser, smoke, load, fuzz, windows, wine
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

veq_install_packages
veq_install_node_modules
veq_build
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
