#!/usr/bin/env bash
# Installs the dependencies (idempotent) and builds every plug-in bundle into build/vst3/.
#   BUILD_DIR   build folder (default: build)
#   --install   also copy the bundles into ~/.vst3
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --target vanto_all_bundles

echo "Bundles in $build_dir/vst3:"
ls -d "$build_dir"/vst3/*.vst3 2>/dev/null || echo "  (none)"

if [ "${1:-}" = "--install" ]; then
  mkdir -p "$HOME/.vst3"
  for bundle in "$build_dir"/vst3/*.vst3; do
    [ -e "$bundle" ] || continue
    rm -rf "$HOME/.vst3/$(basename "$bundle")"
    cp -R "$bundle" "$HOME/.vst3/"
  done
  echo "Installed into $HOME/.vst3"
fi
