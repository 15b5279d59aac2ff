#!/usr/bin/env bash
# One example configured and built as a project of its own against the
# framework, as an author outside this tree builds one: for Linux and for
# Windows, each from a fresh build folder. The Linux library must load.
# usage: outside_project.sh SOURCE_TREE WORKDIR MODRUN
set -eu
tree=$1 dir=$2 modrun=$3
fail() { echo "FAIL: $*"; exit 1; }
for target in linux-i386:so mingw-i686:dll; do
  toolchain=${target%%:*} suffix=${target##*:}
  build=$dir/$toolchain
  rm -rf "$build"
  mkdir -p "$dir"
  cmake -S "$tree/examples/note_shift" -B "$build" -G Ninja \
    --toolchain "$tree/cmake/toolchain-$toolchain.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    > "$build.log" 2>&1 || { cat "$build.log"; fail "$toolchain: configure"; }
  cmake --build "$build" -j 2 >> "$build.log" 2>&1 || { cat "$build.log"; fail "$toolchain: build"; }
  [ -f "$build/lib/ExampleNoteShift.$suffix" ] || fail "$toolchain: no lib/ExampleNoteShift.$suffix"
done
"$modrun" info "$dir/linux-i386/lib/ExampleNoteShift.so" | grep -q '^name: *Example Note Shift$' ||
  fail "the library built outside does not describe itself"
echo "built outside the tree for Linux and Windows"
