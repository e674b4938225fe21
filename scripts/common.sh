# Shared by scripts/run and scripts/test: install what is missing, then configure and build.
# Sourced, not run.

KV9_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KV9_BUILD=${KV9_BUILD:-$KV9_ROOT/build}

# Debian packages the build and the tests need. The Chinese captions come from a face the build
# cuts out of Noto Sans CJK with fontTools, so no CJK font is needed at run time. The MQTT tests
# start Debian's broker and make their TLS certificates with the openssl command.
KV9_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libmodbus-dev
    libmosquitto-dev mosquitto mosquitto-clients openssl
    fonts-noto-cjk python3-fonttools qt6-translations-l10n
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

# Configures build/ on first use, then builds the given targets (everything when none given).
kv9_build() {
    local cmake_args=(-S "$KV9_ROOT" -B "$KV9_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    if [ -n "${CI:-}" ]; then
        cmake_args+=(-DKV9_WERROR=ON)
    fi
    if [ ! -f "$KV9_BUILD/CMakeCache.txt" ]; then
        cmake "${cmake_args[@]}"
    fi
    if [ $# -gt 0 ]; then
        cmake --build "$KV9_BUILD" -j "$(nproc)" --target "$@"
    else
        cmake --build "$KV9_BUILD" -j "$(nproc)"
    fi
}

# What the reliability stages of scripts/test --full need besides KV9_PACKAGES: clang with
# libFuzzer and the sanitizer runtimes.
KV9_FULL_PACKAGES=(clang libclang-rt-14-dev)

# What the Windows stage needs besides: mingw-w64 for the cross build, wine64 to run its tests,
# GoogleTest's sources to build for it.
KV9_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 googletest)

# The test executables ctest runs and the programs they start; the sanitizer builds build only these.
KV9_TEST_TARGETS=(kv9_tests)
KV9_SANITIZER_DIR=$KV9_ROOT/tests/sanitizers

kv9_stage_failed=()

# Runs one stage, with a clear line before and after; a failure is remembered, not fatal, so
# the other stages still run.
kv9_stage() {
    local name=$1
    shift
    local start=$SECONDS
    echo
    echo "=== stage $name"
    if "$@"; then
        echo "=== stage $name: PASS ($((SECONDS - start)) s)"
    else
        echo "=== stage $name: FAIL ($((SECONDS - start)) s)"
        kv9_stage_failed+=("$name")
    fi
}

kv9_configure() {
    local dir=$1
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$KV9_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV9_WERROR=ON \
            "$@" >/dev/null
    fi
}

kv9_asan_stage() {
    local dir=$KV9_ROOT/build-asan
    kv9_configure "$dir" -DKV9_SANITIZE=address,undefined &&
        cmake --build "$dir" -j 2 --target "${KV9_TEST_TARGETS[@]}" &&
        (cd "$dir" &&
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
            LSAN_OPTIONS=suppressions=$KV9_SANITIZER_DIR/lsan.supp:print_suppressions=0 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2)
}

kv9_tsan_stage() {
    local dir=$KV9_ROOT/build-tsan
    kv9_configure "$dir" -DKV9_SANITIZE=thread &&
        cmake --build "$dir" -j 2 --target serial_tests &&
        TSAN_OPTIONS=suppressions=$KV9_SANITIZER_DIR/tsan.supp:halt_on_error=1:second_deadlock_stack=1 \
            QT_QPA_PLATFORM=offscreen "$dir/tests/serial/serial_tests" --gtest_brief=1
}

# The plain-C++ rules and their tests built for 64-bit Windows (build-windows/) and run under
# wine64, each test executable in a wine prefix of its own made for the run (cmake/wine-run).
kv9_windows_stage() {
    local dir=$KV9_ROOT/build-windows
    kv9_configure "$dir" -DKV9_RULES_ONLY=ON -DCMAKE_TOOLCHAIN_FILE="$KV9_ROOT/cmake/mingw-w64.cmake" &&
        cmake --build "$dir" -j 2 &&
        (cd "$dir" && ctest --verbose -j 2)
}

kv9_reliability_stages() {
    kv9_stage "AddressSanitizer+UndefinedBehaviorSanitizer, whole suite" kv9_asan_stage
    kv9_stage "ThreadSanitizer, serial tests" kv9_tsan_stage
    kv9_stage "fuzz smoke run" "$KV9_ROOT/bench/fuzz/run" 5
    kv9_stage "soak, 60 s" env KV9_SOAK_BUILD="$KV9_BUILD" "$KV9_ROOT/bench/soak/run" 60
    kv9_stage "Windows: the rules' tests cross-built and run under wine" kv9_windows_stage
    echo
    if [ ${#kv9_stage_failed[@]} -gt 0 ]; then
        echo "reliability stages FAILED: ${kv9_stage_failed[*]}"
        return 1
    fi
    echo "reliability stages passed"
}
