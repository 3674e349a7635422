#!/bin/sh
# Installs what is missing, builds the release configuration and starts the front end
# with an in-process back end.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"

BUILD="$ROOT/build/release"
export CCACHE_BASEDIR="$ROOT"
echo "Building Zandor 6 in $BUILD. The first build compiles everything and takes several minutes;"
echo "later builds only redo what changed."
cmake -S "$ROOT" -B "$BUILD" -G Ninja --log-level=WARNING \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDOR_BUILD_TESTS=OFF -DZANDOR_BUILD_BENCH=OFF
"$ROOT/scripts/build.sh" "$BUILD" -j "$(nproc)"

echo "Build done. Starting Zandor 6 from $BUILD/bin/zandor6"
# The front end finds its help collection, translations and artwork relative to bin/.
cd "$BUILD/bin"
exec ./zandor6 --inproc "$@"
