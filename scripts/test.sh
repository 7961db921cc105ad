#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

veq_install_packages
veq_install_node_modules
veq_build
# A test that fails is run once more before it counts as failed: on a loaded machine a few
# browser and window tests have lost a race with a slow start (a failing run still shows
# its output above the summary).
ctest --test-dir build --output-on-failure -j"$(nproc)" --repeat until-pass:2
