#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  # desktop program and sound output
  qt6-base-dev libsdl2-dev
  # its translations: lupdate, lrelease and qtbase's own German
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  # discovery
  libudev-dev
  # command-line front end
  libcli11-dev nlohmann-json3-dev
  # stand-in recorder
  libfuse3-dev fuse3 libtwolame-dev
  # tests and their reference tools
  libgtest-dev libgmock-dev mpg123 libmpg123-dev twolame sox python3 bindfs zsh
  # the audio CD job's sample-rate converter
  libsoxr-dev
  # burning tools
  wodim genisoimage xorriso cdrskin
  # benchmarks
  libbenchmark-dev hyperfine bc time openssl
  # lyr-manager's end-to-end test and screenshots on a virtual display
  xvfb xauth xdotool imagemagick openbox
  # the Windows build (MinGW-w64, posix threads), its tests under Wine, its zip
  g++-mingw-w64-x86-64-posix wine wine64 zip
  # the Debian package and its checks (make deb)
  dpkg-dev file lintian desktop-file-utils appstream librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -ne 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# libsoxr's source for the Windows build, which cross-builds it into a DLL:
# Debian ships no MinGW build of it. Fetched once from Debian's source
# archive (apt-get checks it against the signed index) into the cache folder
# the Windows build reads; skipped when present.
soxr_cache=${LYR_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lyr-manager}
soxr_tarball=libsoxr_0.1.3.orig.tar.xz
soxr_sha256=b111c15fdc8c029989330ff559184198c161100a59312f5dc19ddeb9b5a15889
if [ ! -f "$soxr_cache/$soxr_tarball" ]; then
  echo "fetching $soxr_tarball into $soxr_cache"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    >"$work/src.sources"
  mkdir -p "$work/lists/partial"
  apt_src=(-o "Dir::Etc::SourceList=$work/src.sources" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$work/lists")
  apt-get "${apt_src[@]}" update -qq
  (cd "$work" && apt-get "${apt_src[@]}" source --download-only -qq libsoxr)
  echo "$soxr_sha256  $work/$soxr_tarball" | sha256sum -c --quiet
  mkdir -p "$soxr_cache"
  mv "$work/$soxr_tarball" "$soxr_cache/$soxr_tarball"
fi
