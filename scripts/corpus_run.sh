#!/usr/bin/env bash
# Runs b800 over every file of a folder of art as a user would, and prints
# the figures: each picture shown headless (preview, End, Esc) with a time
# limit, every folder browsed headless, and every picture rendered to PNG in
# one batch and one by one, the two compared. Give it a sanitizer build (the
# build-asan/b800 that ./test.sh makes) to have its reports counted too.
# Usage: scripts/corpus_run.sh B800_BINARY ART_DIR [WORK_DIR]
set -uo pipefail
b800=$(realpath "$1")
art=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work/shown" "$work/batch" "$work/single"
limit=120

# One picture: exit code, and whether the sanitizers said anything.
shown=0 shown_bad=0
while IFS= read -r -d '' file; do
    shown=$((shown + 1))
    id=$(printf '%s' "$file" | md5sum | cut -c1-12)
    timeout "$limit" "$b800" --display=headless --keys='+200 snap End +100 snap Esc Esc' \
        --trace="$work/shown/$id.trace" "$file" >/dev/null 2>"$work/shown/$id.err"
    rc=$?
    if [ "$rc" -ne 0 ] || [ -s "$work/shown/$id.err" ] || ! grep -qx 'exit 0' "$work/shown/$id.trace"; then
        shown_bad=$((shown_bad + 1))
        echo "shown: exit $rc: $file" >&2
    fi
done < <(find "$art" -type f -print0 | sort -z)

# Every folder in the browser, a page at a time.
folders=0 folders_bad=0
while IFS= read -r -d '' dir; do
    folders=$((folders + 1))
    timeout "$limit" "$b800" --display=headless --keys='+2 snap PgDn +1 snap PgDn +1 snap PgDn +1 snap Esc' \
        --trace="$work/folder.trace" "$dir/" >/dev/null 2>"$work/folder.err"
    rc=$?
    if [ "$rc" -ne 0 ] || [ -s "$work/folder.err" ]; then
        folders_bad=$((folders_bad + 1))
        echo "browsed: exit $rc: $dir" >&2
    fi
done < <(find "$art" -type d -print0 | sort -z)

# The batch, then each picture on its own; a picture's two PNGs must agree.
# The batch refuses a second picture of one name (FILE_ID.ANS, FILE_ID.DIZ):
# those are counted, not compared.
mapfile -d '' files < <(find "$art" -type f -print0 | sort -z)
"$b800" --render="$work/batch/" -- "${files[@]}" 2>"$work/batch.err"
batch_rc=$?
rendered=0 differ=0 refused=0
declare -A seen
while IFS= read -r -d '' file; do
    stem=$(basename "$file")
    stem=${stem%.*}
    rendered=$((rendered + 1))
    if [ -n "${seen[$stem]:-}" ]; then
        refused=$((refused + 1))
        continue
    fi
    seen[$stem]=1
    rm -f "$work/single/one.png"
    "$b800" --render="$work/single/one.png" "$file" 2>/dev/null
    if ! cmp -s "$work/single/one.png" "$work/batch/$stem.png"; then
        differ=$((differ + 1))
        echo "rendered: batch and single differ: $file" >&2
    fi
done < <(find "$art" -type f -print0 | sort -z)

echo "shown headless: $shown files, $shown_bad with a wrong exit, a hang or a sanitizer report"
echo "browsed: $folders folders, $folders_bad failed"
echo "rendered: $rendered files, batch exit $batch_rc, $(find "$work/batch" -name '*.png' | wc -l) PNGs," \
    "$refused refused as a second picture of one name, $differ differ between the batch and one by one"
echo "work files in $work"
