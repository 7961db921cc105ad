# Sourced by run.sh and test.sh: installs the Debian packages that are missing
# and the browser-test dependencies, then configures and builds ./build.
# Expects to run from the repository root, as root or through sudo.

VEQ_PACKAGES=(
  g++ cmake make pkg-config libgtest-dev libssl-dev
  libboost-dev nlohmann-json3-dev libsqlite3-dev libwebkit2gtk-4.1-dev
  xvfb xauth xdotool x11-utils openbox chromium fonts-noto-core fonts-noto-cjk poppler-utils
  clang wrk curl iproute2 libx11-dev imagemagick webkit2gtk-driver
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 icoutils zip unzip
  dpkg-dev tcl sqlite3 python3 zlib1g-dev libz-mingw-w64-dev
  cups libcups2-dev printer-driver-cups-pdf jq xxd
)

veq_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

veq_install_packages() {
  local wanted=("${VEQ_PACKAGES[@]}") missing=() p
  # Node only from Debian when there is none at all: a newer one already on
  # the machine serves the tests as well.
  if ! command -v node >/dev/null 2>&1; then wanted+=(nodejs); fi
  if ! command -v npm >/dev/null 2>&1; then wanted+=(npm); fi
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    veq_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    veq_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  fi
}

# npm ci again whenever package-lock.json changed since the last install.
veq_install_node_modules() {
  local stamp=node_modules/.veq-lock
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
}

veq_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j"$(nproc)"
}
