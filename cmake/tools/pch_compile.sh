#!/usr/bin/env bash
# pch_compile.sh SOURCE_DIR BUILD_DIR COMPILER ARGS...
# Runs a compilation of the precompiled headers' target as it is, and after
# one that made a precompiled header (-o *.pch or *.gch) writes "<pch>.sum":
# a digest of the compiler's arguments and of every file it read (its
# dependency list), each with the source and build folders replaced by fixed
# names. The compiler cache hashes that file instead of the precompiled header
# (which names the folders it was made in), so compilations that use the
# header are served across clones of one commit.
set -euo pipefail
source_dir=$1 build_dir=$2
shift 2
"$@"

out="" depfile="" previous=""
for arg in "$@"; do
  case "$previous" in
    -o) out=$arg ;;
    -MF) depfile=$arg ;;
  esac
  previous=$arg
done
case "$out" in
  *.pch | *.gch) ;;
  *) exit 0 ;;
esac

# Longest folder first: the build folder may lie inside the source folder.
anonymous() { sed -e "s|$build_dir|@BUILD@|g" -e "s|$source_dir|@SOURCE@|g"; }
{
  "$1" --version
  printf '%s\n' "${@:2}"
  if [ -n "$depfile" ]; then
    # A make rule: "target: file file \" lines; names without spaces.
    sed -e 's/\\$//' -e 's/^[^ ]*: *//' "$depfile" | tr -s ' \t' '\n\n' | sed '/^$/d' \
      | xargs -r sha256sum
  fi
} | anonymous | sha256sum >"$out.sum.new"
mv -f "$out.sum.new" "$out.sum"
