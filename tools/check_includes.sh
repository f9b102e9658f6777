#!/bin/sh
# Checks the include graph of the program's code by hand:
#   - a folder includes only folders below it in LAYERS (or itself);
#   - no two files include each other, directly or round a longer circle,
#     a header and its source counting as one file.
# Prints every offending include and "include graph: one way" when clean.
# Run from the source tree's root: sh tools/check_includes.sh
LAYERS="platform run archives catalogue config scan naming actions driver"

cd "$(dirname "$0")/.." || exit 1
status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

rank() {
    r=0
    for l in $LAYERS; do
        [ "$l" = "$1" ] && { echo $r; return; }
        r=$((r + 1))
    done
    echo 99
}

for dir in $LAYERS; do
    for file in "$dir"/*.cpp "$dir"/*.h; do
        [ -f "$file" ] || continue
        from=${file%.*}
        for inc in $(sed -n 's/^#include "\([a-z_]*\/[a-z_0-9]*\)\.h".*/\1/p' "$file"); do
            to_dir=${inc%%/*}
            if [ "$(rank "$to_dir")" -gt "$(rank "$dir")" ]; then
                echo "upward: $file includes $inc.h"
                status=1
            fi
            [ "$inc" = "$from" ] || echo "$from $inc" >>"$edges"
        done
    done
done

if ! tsort "$edges" >/dev/null 2>&1; then
    echo "circle:"
    tsort "$edges" 2>&1 >/dev/null | grep -v 'input contains a loop' | sed 's/^tsort: /  /'
    status=1
fi
[ $status -eq 0 ] && echo "include graph: one way"
exit $status
