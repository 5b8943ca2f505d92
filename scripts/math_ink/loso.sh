#!/usr/bin/env bash
# Leave one source out: for each source of shapes, a model trained without it
# reads lines written in it. Prints, for each, the lines read exactly, the
# symbols read right, the lines marked and the lines read wrong without a
# mark, then the weights and the mark of a line's confidence learnt from
# lines each read by the model that never saw their source. Run
# scripts/math_ink/train.sh first (it leaves the sources' shapes and features
# in WORK_DIR). The four trainings run side by side, one core each.
#
#   scripts/math_ink/loso.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
WORK="${2:-$BUILD/math_ink_training}"
SOURCES=(team lines outline mouse)
# Sets of 100 lines of school math in each source's shapes, from another
# random start than training's; the mouse source has lines of its own.
"$BUILD/tests/math_ink_train" sets "$WORK" 100 4242 team "$WORK/shapes/lines.json" "$WORK/shapes/outline.json" >/dev/null
declare -A SET=([team]="$WORK/set_team.json" [lines]="$WORK/set_lines.json" [outline]="$WORK/set_outline.json"
                [mouse]="$ROOT/tests/data/math/ink_sources/mouse_lines.json")
for source in "${SOURCES[@]}"; do
  [ -f "$WORK/without_$source.bin" ] && continue
  OPENBLAS_NUM_THREADS=1 nice /usr/bin/python3 "$ROOT/scripts/math_ink/train.py" "$WORK" "$WORK/without_$source.bin" \
    --exclude "$source" > "$WORK/without_$source.log" &
done
wait
for source in "${SOURCES[@]}"; do
  sed 's/^/  /' "$WORK/without_$source.log" 2>/dev/null || true
  "$BUILD/tests/math_ink_eval" --model "$WORK/without_$source.bin" "${SET[$source]}" | sed "s/^[^ ]*/without $source:/"
done
# The marks: each source's tuning set (150 lines from a third random start,
# never one measured above) read by the model trained without it, as written
# and on a mouse's pixels; scripts/math_ink/calibrate.py learns from those
# lines how sure a line may be, and measures that on the sets above.
mkdir -p "$WORK/tune"
"$BUILD/tests/math_ink_train" sets "$WORK/tune" 150 9191 team "$WORK/shapes/lines.json" "$WORK/shapes/outline.json" \
  "$ROOT/tests/data/math/ink_sources/mouse.json" >/dev/null
rm -f "$WORK/fit.tsv" "$WORK/measure.tsv"
for source in "${SOURCES[@]}"; do
  for pixels in 0 1; do
    "$BUILD/tests/math_ink_eval" --model "$WORK/without_$source.bin" --pixels $pixels --evidence "$WORK/fit.tsv" \
      "$WORK/tune/set_$source.json" >/dev/null
    "$BUILD/tests/math_ink_eval" --model "$WORK/without_$source.bin" --pixels $pixels --evidence "$WORK/measure.tsv" \
      "${SET[$source]}" >/dev/null
  done
done
/usr/bin/python3 "$ROOT/scripts/math_ink/calibrate.py" "$WORK/fit.tsv" --measure "$WORK/measure.tsv"
