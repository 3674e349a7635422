#!/bin/sh
# Waits (two minutes at most) for the file the test makes once it has read a progress line.
i=0
while [ ! -e "$ZANDOR_STANDIN_PROGRESS_SEEN" ] && [ "$i" -lt 1200 ]; do
    sleep 0.1
    i=$((i + 1))
done
if [ ! -e "$ZANDOR_STANDIN_PROGRESS_SEEN" ]; then
    echo "waitforprogress: no progress was shown while building" >&2
    exit 1
fi
