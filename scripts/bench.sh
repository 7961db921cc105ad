#!/usr/bin/env bash
# Builds the page and the test server, then measures the page at growing record sizes.
# Not part of the test command: it takes a few minutes and its numbers depend on the machine.
# A shop's PC (an entry-level desktop, several times slower per core than a build server):
#   scripts/bench.sh --engines store --sizes 100000 --cpu-slowdown 4
# Record shapes other than the default shop: --shapes 'base;lines=3,named=0.1;names=long'.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
veq_install_packages
veq_install_node_modules
veq_build
VEQ_SERVE="$PWD/build/veqserve" node bench/run.mjs "$@"
