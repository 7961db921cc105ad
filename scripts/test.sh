#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

veq_install_packages
veq_install_node_modules
veq_build
ctest --test-dir build --output-on-failure -j"$(nproc)"
