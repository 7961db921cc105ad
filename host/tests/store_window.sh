#!/bin/bash
# The store through the real veqwin under a private Xvfb, driven by Chromium.
# Usage: store_window.sh VEQWIN TEST_FILE...   (VEQ_TEST_PATTERN=text runs the tests named so)
# Where a private mount namespace can be made (root, not inside a chroot), the tests run
# in one, so the full and read-only data folders they mount go with them.
set -euo pipefail
if [ -z "${VEQ_PRIVATE_MOUNTS:-}" ]; then
  if unshare -m --propagation private true 2>/dev/null; then
    exec env VEQ_PRIVATE_MOUNTS=1 unshare -m --propagation private bash "$0" "$@"
  fi
  export VEQ_PRIVATE_MOUNTS=0
fi
# The hostile tests hold a thousand connections at once.
ulimit -n 4096 2>/dev/null || true
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_env.sh"
export VEQWIN=$1
shift
cd "$here/../.."
files=()
for f in "$@"; do files+=("$here/$f"); done
node --test ${VEQ_TEST_PATTERN:+--test-name-pattern="$VEQ_TEST_PATTERN"} "${files[@]}"
