#!/usr/bin/env bash
# The project's main job: builds what the demo needs (the CMake target demo:
# modrun and both modules, for Linux) and runs them on built-in material.
# The files go into out/demo, or into the folder given.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
[ -f build/linux-i386/build.ninja ] || cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 --target demo
exec build/linux-i386/bin/modrun demo --out "${1:-out/demo}"
