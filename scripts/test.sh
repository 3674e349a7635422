#!/bin/sh
# Installs what is missing, builds the test configuration with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test headless. Exits non-zero on any failure.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"

BUILD="$ROOT/build/test"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
JOBS="$(nproc)"

echo "Building the tests in $BUILD. The first build compiles everything and takes several minutes;"
echo "later builds only redo what changed."
cmake -S "$ROOT" -B "$BUILD" -G Ninja --log-level=WARNING \
    -DCMAKE_BUILD_TYPE=Debug \
    -DZANDOR_SANITIZE=ON \
    -DZANDOR_BUILD_TESTS=ON \
    -DZANDOR_BUILD_BENCH=ON
"$ROOT/scripts/build.sh" "$BUILD" -j "$JOBS"

echo "Build done. Running the tests from $BUILD"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" --timeout 600
