#!/usr/bin/env bash
# Compile-checks the Windows program's sources with the MinGW cross compiler
# (no object files). The Windows Runtime PDF and OCR file needs the C++/WinRT
# headers and is left to the Windows build. The resource script is compiled too,
# and so are the application's Windows readers that the program shares and
# its Qt-free Windows layers (app/windows/*_win32.cpp).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
status=0
app="$here/../../app"
for f in "$here"/*.cpp "$app"/core/*_win32.cpp "$app"/windows/*_win32.cpp; do
  case "$f" in *_winrt.cpp) continue ;; esac
  if ! "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
      -D_WIN32_WINNT=0x0A00 -I"$here" -I"$app" "$f"; then
    echo "syntax check failed: $f" >&2
    status=1
  fi
done
if command -v x86_64-w64-mingw32-windres >/dev/null; then
  out="$(mktemp)"
  if ! (cd "$here" && x86_64-w64-mingw32-windres -I"$here" runner.rc -O coff -o "$out"); then
    echo "resource script failed: runner.rc" >&2
    status=1
  fi
  rm -f "$out"
fi
exit $status
