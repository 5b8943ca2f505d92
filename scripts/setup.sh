#!/usr/bin/env bash
# Installs everything Velora needs to build, run and test on Debian 12.
# Idempotent: when every package and font is already present it asks no registry.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache mold pkg-config git
  # The compiler of the Linux build (CMakeLists.txt); libomp: OpenMP for it (the PDF helper).
  clang-14 libomp-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-pdf-dev qt6-svg-dev qt6-websockets-dev
  libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev qcoro-qt6-dev
  libboost-json1.81-dev libboost1.81-dev libboost-system1.81-dev libssl-dev zlib1g-dev libisal-dev libzip-dev libpugixml-dev libturbojpeg0-dev libpng-dev
  libtesseract-dev tesseract-ocr-spa tesseract-ocr-eng libginac-dev
  libespeak-ng-dev libpocketsphinx-dev pocketsphinx-en-us libasound2-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-randr0-dev libx11-dev dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-inter fonts-jetbrains-mono fonts-lmodern fonts-material-design-icons-iconfont qt6-translations-l10n
  # DejaVu Sans: the face in which tests and benchmarks print the pages they scan.
  fonts-dejavu-core
  xvfb xauth xdotool x11-utils qpdf openssl poppler-utils
  # ip: the tablet link's broadcast test makes network namespaces of its own.
  iproute2
  katex
  # The server's other store: the tests and benchmarks start a private server (scripts/postgres.sh).
  postgresql-15
  # The SQLite shell: the store's tests read and back up a live database with it, as an administrator would.
  # The library's headers: those tests fill the disk under the server's database through a file layer of their own.
  sqlite3 libsqlite3-dev
  # Time zones: the review queues are tested on the days clocks change.
  tzdata
  # The study server's language data: Snowball stemmers, and Apertium's
  # English–Spanish morphological analysers read through lttoolbox.
  libstemmer-dev lttoolbox-dev apertium-eng-spa libicu-dev libxml2-dev
  g++-mingw-w64-x86-64
  # What the handwritten-math classifier is trained from (scripts/math_ink/train.sh, offline):
  # single-stroke line fonts, handwriting fonts reduced to their centre lines, and the tools to read them.
  python3-numpy python3-pil librecad-data
  fonts-dkg-handwriting fonts-bwht fonts-breip fonts-ecolier-court fonts-humor-sans fonts-comic-neue fonts-rufscript
  # sympy: the math quality sets are verified, and a server measured on them, with it (tests/math_quality).
  python3-sympy
)

# npm fetches the Fraunces font; a machine that already has Node.js keeps its own.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(npm); fi

SUDO=""
if [ "$EUID" != 0 ]; then SUDO="sudo"; fi

# One query for every package (one per package took seconds on every start).
# When it found them all, the list is kept in a stamp: while the package
# database has not changed since and the list is the same, nothing is asked.
STAMP="${XDG_CACHE_HOME:-$HOME/.cache}/velora/packages-installed"
DPKG_STATUS=/var/lib/dpkg/status
kept=""
if [ -f "$STAMP" ] && [ "$STAMP" -nt "$DPKG_STATUS" ]; then read -r kept < "$STAMP" || true; fi
if [ "$kept" != "${PACKAGES[*]}" ]; then
  declare -A installed=()
  while read -r name status; do
    if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
  missing=()
  for p in "${PACKAGES[@]}"; do
    if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  if [ -f "$DPKG_STATUS" ]; then
    mkdir -p "${STAMP%/*}" && printf '%s\n' "${PACKAGES[*]}" > "$STAMP.new" && mv -f "$STAMP.new" "$STAMP"
  fi
fi

# Fonts live outside the clone; the build copies them into its asset folder.
FONT_DIR="${VELORA_FONT_DIR:-$HOME/.cache/velora/fonts}"
[ -d "$FONT_DIR" ] || mkdir -p "$FONT_DIR"

# Every font file, read from one listing of the folder: when all are there,
# nothing below needs to look again.
FONT_FILES=(
  Inter-Regular.otf Inter-Medium.otf Inter-SemiBold.otf Inter-Bold.otf Inter-Italic.otf Inter-OFL.txt
  JetBrainsMono-Regular.ttf JetBrainsMono-SemiBold.ttf JetBrainsMono-Bold.ttf JetBrainsMono-Italic.ttf
  JetBrainsMono-LICENSE.txt
  Fraunces-Regular.ttf Fraunces-Medium.ttf Fraunces-SemiBold.ttf Fraunces-Bold.ttf Fraunces-Italic.ttf
  Fraunces-OFL.txt
  MaterialIcons-Regular.ttf latinmodern-math.otf LatinModernMath-GFL.txt
)
declare -A present=()
for f in "$FONT_DIR"/*; do present[${f##*/}]=1; done
fonts_missing=0
for f in "${FONT_FILES[@]}"; do
  if [ -z "${present[$f]:-}" ]; then fonts_missing=1; break; fi
done
if [ "$fonts_missing" = 0 ]; then
  echo "setup: ready (fonts in $FONT_DIR)"
  exit 0
fi

if [ ! -f "$FONT_DIR/Inter-OFL.txt" ] || ! ls "$FONT_DIR"/Inter-*.otf >/dev/null 2>&1; then
  src=/usr/share/fonts/opentype/inter
  for w in Regular Medium SemiBold Bold Italic; do
    if [ -f "$src/Inter-$w.otf" ]; then cp "$src/Inter-$w.otf" "$FONT_DIR/"; fi
  done
  if [ -f /usr/share/doc/fonts-inter/copyright ]; then
    cp /usr/share/doc/fonts-inter/copyright "$FONT_DIR/Inter-OFL.txt"
  fi
fi

# JetBrains Mono is the fixed-pitch face (codes, and notes set in "monospace").
if [ ! -f "$FONT_DIR/JetBrainsMono-LICENSE.txt" ] || ! ls "$FONT_DIR"/JetBrainsMono-*.ttf >/dev/null 2>&1; then
  src=/usr/share/fonts/truetype/jetbrains-mono
  for w in Regular SemiBold Bold Italic; do
    cp "$src/JetBrainsMono-$w.ttf" "$FONT_DIR/"
  done
  # Debian ships it under the Apache License 2.0: its copyright line, then the licence text.
  {
    echo "JetBrains Mono"
    echo
    sed -n '/^Files: \*$/,/^$/s/^Copyright: /Copyright /p' /usr/share/doc/fonts-jetbrains-mono/copyright
    echo
    cat /usr/share/common-licenses/Apache-2.0
  } >"$FONT_DIR/JetBrainsMono-LICENSE.txt"
fi

FRAUNCES_VERSION=0.4.1
if [ ! -f "$FONT_DIR/Fraunces-OFL.txt" ] || [ ! -f "$FONT_DIR/Fraunces-SemiBold.ttf" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "@expo-google-fonts/fraunces@$FRAUNCES_VERSION" >/dev/null && tar xzf ./*.tgz)
  pkg="$work/package"
  for pair in 400Regular:Regular 500Medium:Medium 600SemiBold:SemiBold 700Bold:Bold 400Regular_Italic:Italic; do
    dir=${pair%%:*}; name=${pair##*:}
    cp "$pkg/$dir/Fraunces_$dir.ttf" "$FONT_DIR/Fraunces-$name.ttf"
  done
  cp "$pkg/LICENSE_FONT" "$FONT_DIR/Fraunces-OFL.txt"
fi

if [ ! -f "$FONT_DIR/MaterialIcons-Regular.ttf" ]; then
  f=$(find /usr/share/fonts -iname 'MaterialIcons-Regular.ttf' | head -n 1)
  if [ -n "$f" ]; then cp "$f" "$FONT_DIR/"; fi
fi

if [ ! -f "$FONT_DIR/latinmodern-math.otf" ] || [ ! -f "$FONT_DIR/LatinModernMath-GFL.txt" ]; then
  cp /usr/share/texmf/fonts/opentype/public/lm-math/latinmodern-math.otf "$FONT_DIR/"
  cp /usr/share/doc/fonts-lmodern/copyright "$FONT_DIR/LatinModernMath-GFL.txt"
fi

echo "setup: ready (fonts in $FONT_DIR)"
