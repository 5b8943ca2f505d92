#!/usr/bin/env bash
# Compiles the Windows program and the application's Windows code with
# Debian's MinGW-w64 cross compiler, against Qt's headers, with the platform
# defines a Windows build of Qt expects (warnings are errors). Checked:
#   - every source of the program: runner/*.cpp (shared with Linux) and
#     runner/windows/*.cpp, except windows/pdf_render_winrt.cpp, which needs
#     the C++/WinRT headers of the Windows SDK (Debian does not ship them);
#   - every file of app/ and common/ with a Windows branch (_WIN32, Q_OS_WIN)
#     or built only for Windows (*_win32.cpp, *_windows.cpp), and
#     app/library.cpp, the library's exports;
#   - the resource script runner.rc, with windres.
# Qt for Windows is not installed here: its Linux headers serve, since they
# hold the Windows declarations behind the same Q_OS_WIN switches; the Linux
# and Windows builds differ only in their generated feature lists, which none
# of these files reads. Nothing is linked.
#
# Usage: check_windows.sh [Qt include directories] [QCoro include
# directories] [Boost include directory]; lists separated by ':' or ';'. Objects go to a scratch
# folder; with ccache they are cached, so an unchanged file costs nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
qt_dirs="${1:-/usr/include/x86_64-linux-gnu/qt6}"
qcoro_dirs="${2:-/usr/include/qcoro6;/usr/include/qcoro6/qcoro;/usr/include/qcoro6/QCoro}"
boost_dir="${3:-/usr/include}"

cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
windres=x86_64-w64-mingw32-windres
for tool in "$cxx" "$windres"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
launcher=()
if command -v ccache >/dev/null; then
  launcher=(ccache)
  # Files are named relative to the clone, so another clone of the same
  # commit is served from the same cache entries.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# Boost's folder holds the Linux system headers too: only boost/ is offered,
# from a folder whose name stays the same between runs (the compiler cache
# keys on it).
boost_only="${TMPDIR:-/tmp}/velora-mingw-boost-$(id -u)"
mkdir -p "$boost_only"
ln -sfn "$boost_dir/boost" "$boost_only/boost"

includes=(-I"$root/runner" -I"$root/app" -I"$root/common" -isystem "$boost_only")
IFS=':;' read -r -a dirs <<<"$qt_dirs;$qcoro_dirs"
for d in "${dirs[@]}"; do
  # Qt's Linux platform folder (mkspecs) is no part of a Windows build, and a
  # folder of the system's C library would hide MinGW's own.
  case "$d" in "" | */mkspecs/*) continue ;; esac
  [ -e "$d/stdio.h" ] && continue
  includes+=(-isystem "$d")
  # Qt's modules by their folder names, as a Windows build of Qt offers them.
  if [ -d "$d/QtCore" ]; then
    for m in QtCore QtGui QtWidgets QtNetwork QtConcurrent QtSvg QtPdf; do includes+=(-isystem "$d/$m"); done
  fi
done
flags=(-std=c++20 -Wall -Wextra -Werror
  -DUNICODE -D_UNICODE -DWIN32 -DNOMINMAX -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0A00 -DMINGW_HAS_SECURE_API=1
  -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_NO_DEBUG
  -DVELORA_PDF_HELPER_BUILT=\"velora-pdf.exe\")

cd "$root"
files=()
for f in runner/*.cpp runner/windows/*.cpp; do
  case "$f" in *_winrt.cpp) continue ;; esac
  files+=("$f")
done
while IFS= read -r f; do files+=("$f"); done < <(
  { find app common -name '*_win32.cpp' -o -name '*_windows.cpp'; grep -rlE '_WIN32|Q_OS_WIN' app common --include='*.cpp'; echo app/library.cpp; } | sort -u)

export cxx scratch
export flags_line="${flags[*]} ${includes[*]}"
compile() {
  local f="$1" obj
  obj="$scratch/$(echo "$f" | tr '/' '_').o"
  # shellcheck disable=SC2086
  if ! $launcher_line "$cxx" $flags_line -c "$f" -o "$obj" 2>"$obj.log"; then
    echo "Windows compile failed: $f" >&2
    cat "$obj.log" >&2
    return 1
  fi
}
export -f compile
export launcher_line="${launcher[*]}"
jobs="$(nproc)"; [ "$jobs" -gt 4 ] && jobs=4
status=0
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash -c 'compile "$1"' _ {} || status=1

if ! (cd runner/windows && "$windres" -I. runner.rc -O coff -o "$scratch/runner.res.o"); then
  echo "resource script failed: runner/windows/runner.rc" >&2
  status=1
fi
[ "$status" = 0 ] && echo "Windows compile check: ${#files[@]} sources and runner.rc"
exit $status
