#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, once.
# Checks what is already there first, so a second run costs a second.
set -eu

native_pkgs=(g++-multilib g++-mingw-w64-i686 cmake ninja-build pkg-config
             wine wine32:i386 clang valgrind googletest
             libpng-dev:i386 libsndfile1-dev:i386 libsmf-dev:i386
             libsamplerate0-dev:i386 libbenchmark-dev:i386 libglib2.0-dev:i386
             libclang-rt-14-dev
             libx11-dev:i386 xvfb xdotool imagemagick
             nlohmann-json3-dev)

missing=()
for p in "${native_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "missing packages: ${missing[*]}" >&2
  echo "run as root: dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "installing: ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
