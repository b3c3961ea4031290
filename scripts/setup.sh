#!/usr/bin/env bash
# Installs everything Orvel needs on a fresh Debian 12 machine (as root), then builds it into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ccache clang-format clang-tidy
  libboost-dev libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  gstreamer1.0-plugins-good gstreamer1.0-libav
  libsqlite3-dev libsodium-dev libtag1-dev ffmpeg sqlite3
  chromium
  xvfb xauth xdotool openbox wmctrl x11-utils
  dbus libglib2.0-bin playerctl desktop-file-utils
  # fonts for Chinese, Japanese and Korean titles and for colour emoji, which the page falls back to
  fonts-noto-cjk fonts-noto-color-emoji
  # checks of the installed tree and the Debian package: metainfo, manual pages, lintian, and the
  # command-line test that traces the programs' sockets
  appstream man-db lintian strace
  nginx-light wrk
  # offline lyrics translation: Apertium and every pair Debian has that runs here (apertium-eo-ca and
  # apertium-eo-es are left out: their modes name data files the packages lack)
  apertium apertium-eng-spa apertium-eng-cat apertium-en-gl apertium-es-gl apertium-es-pt apertium-fr-es
  apertium-fra-cat apertium-por-cat apertium-pt-gl apertium-spa-cat
  apertium-spa-ita apertium-cat-ita apertium-srd-ita apertium-cat-srd apertium-spa-arg apertium-arg-cat
  apertium-spa-ast apertium-oc-ca apertium-oc-es apertium-oci-fra apertium-fra-frp apertium-es-ro
  apertium-eo-en apertium-eo-fr apertium-eu-en apertium-eu-es apertium-br-fr
  apertium-hbs-eng apertium-hbs-mkd apertium-hbs-slv apertium-mkd-bul apertium-mkd-eng
  apertium-isl-eng apertium-isl-swe apertium-swe-dan apertium-swe-nor apertium-dan-nor apertium-nno-nob
  apertium-rus-ukr apertium-bel-rus apertium-ind-zlm apertium-afr-nld apertium-pol-szl apertium-urd-hin
)
# Node.js 18 or newer with npm: this machine's own when it has one (it may come from another source
# whose nodejs package conflicts with Debian's npm), else Debian's.
command -v npm >/dev/null 2>&1 && command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm ci only when the install does not match the lock file: what identifies an install is the lock
# file's hash together with the Node.js version (native modules are built for it), written into
# node_modules once npm ci has succeeded. (npm's own node_modules/.package-lock.json never equals the lock
# file: it leaves out the root entry.)
install_stamp=frontend/node_modules/.orvel-install
install_id="$(sha256sum frontend/package-lock.json | cut -d' ' -f1) node $(node --version)"
if [[ "$(cat "$install_stamp" 2>/dev/null)" != "$install_id" ]]; then
  rm -f "$install_stamp"
  (cd frontend && npm ci --no-audit --no-fund)
  printf '%s\n' "$install_id" >"$install_stamp"
fi

# ccache, where installed, makes a rebuild of an unchanged file free, also from another checkout of the
# tree (paths are taken relative to it, and the build folder's own path is left out of the key).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
# Warnings are errors here: this build is the one the tests and CI run.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_WERROR=ON "${launcher[@]}"
cmake --build build -j"$(nproc)"
