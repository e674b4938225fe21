# Shared by scripts/run and scripts/test: install what is missing, then configure and build.
# Sourced, not run.

KV9_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KV9_BUILD=${KV9_BUILD:-$KV9_ROOT/build}

# Debian packages the build, the tests and the CJK captions need.
KV9_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libmodbus-dev
    fonts-wqy-zenhei
)

kv9_missing_packages() {
    local pkg missing=()
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    echo "${missing[@]}"
}

kv9_install() {
    local missing
    missing=$(kv9_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: $missing"
        apt-get update -qq
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
    else
        echo "These Debian packages are missing: $missing" >&2
        echo "Install them as root, then run this again:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
        exit 1
    fi
}

kv9_build() {
    local cmake_args=(-S "$KV9_ROOT" -B "$KV9_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    if [ -n "${CI:-}" ]; then
        cmake_args+=(-DKV9_WERROR=ON)
    fi
    if [ ! -f "$KV9_BUILD/CMakeCache.txt" ]; then
        cmake "${cmake_args[@]}" "$@"
    fi
    cmake --build "$KV9_BUILD" -j "$(nproc)"
}
