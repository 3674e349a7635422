#!/bin/bash
# Builds a configured build folder and shows the progress as a percentage instead of one line per
# step: on a terminal as one line that keeps updating, elsewhere (CI, a log file) as a line at
# every tenth. Compiler messages and errors pass through unchanged.
# Usage: scripts/build.sh <build folder> [more options of cmake --build]
set -euo pipefail
BUILD="$1"
shift

# Ninja starts its status line with this; the filter below reads the finished and total steps.
export NINJA_STATUS="@zandor-build %f %t@ "
if [ -t 1 ]; then
    TERMINAL=1
else
    TERMINAL=0
fi
# mawk (Debian's awk) reads a pipe in large blocks, which would hold the progress back until the
# end; it reads line by line when told so.
AWK=(awk)
case "$(awk -W version 2>&1)" in
*mawk*) AWK=(awk -W interactive) ;;
esac

cmake --build "$BUILD" "$@" 2>&1 | "${AWK[@]}" -v terminal="$TERMINAL" '
BEGIN { shown = -1; open = 0 }
/^@zandor-build [0-9]+ [0-9]+@ / {
    split(substr($0, 1, index($0, "@ ")), part, " ")
    done = part[2] + 0
    total = part[3] + 0
    percent = total > 0 ? int(100 * done / total) : 100
    if (terminal) {
        if (percent != shown) {
            printf "\rBuilding: %3d%% (%d of %d steps)", percent, done, total
            open = 1
            shown = percent
        }
    } else {
        tenth = int(percent / 10) * 10
        if (tenth > shown) {
            printf "Building: %d%%\n", tenth
            shown = tenth
        }
    }
    fflush()
    next
}
{
    if (open) {
        printf "\n"
        open = 0
    }
    print
    fflush()
}
END {
    if (open)
        printf "\n"
}'
