#!/bin/sh
# Installs what is missing, builds the release configuration and starts the front end
# with an in-process back end.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"

BUILD="$ROOT/build/release"
export CCACHE_BASEDIR="$ROOT"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDOR_BUILD_TESTS=OFF -DZANDOR_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"

exec "$BUILD/bin/zandor6" --inproc "$@"
