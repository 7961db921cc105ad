#!/bin/bash
# The store through the real veqwin under a private Xvfb, driven by Chromium.
# Usage: store_window.sh VEQWIN
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_env.sh"
export VEQWIN=$1
cd "$here/../.."
node --test "$here/store_window.test.mjs"
