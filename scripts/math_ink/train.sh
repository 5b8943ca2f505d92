#!/usr/bin/env bash
# Trains the handwritten-math classifier from its sources and writes
# common/handwriting/math_ink_model.bin. Runs offline from the packages that
# scripts/setup.sh installs and the files in tests/data/math/ink_sources/
# (about 10 minutes on 3 cores); not part of CI: the result is committed.
#
#   scripts/math_ink/train.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
WORK="${2:-$BUILD/math_ink_training}"
PAGES="${PAGES:-3000}"
mkdir -p "$WORK"
cmake --build "$BUILD" --target math_ink_train math_ink_eval >/dev/null
# The fonts' shapes as strokes (the team's shapes are read from the program itself).
[ -f "$WORK/shapes/outline.json" ] || /usr/bin/python3 "$ROOT/scripts/math_ink/sources.py" "$WORK/shapes"
SOURCES=(team "$WORK/shapes/lines.json" "$WORK/shapes/outline.json" "$ROOT/tests/data/math/ink_sources/mouse.json")
"$BUILD/tests/math_ink_train" features "$WORK" "$PAGES" 1 "${SOURCES[@]}"
/usr/bin/python3 "$ROOT/scripts/math_ink/train.py" "$WORK" "$ROOT/common/handwriting/math_ink_model.bin"
