#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the demo scene (a
# pour into a bowl, with a picture beside each exported surface) and the cache
# baker's replay of it; then measures a block of liquid solved by the CPU
# solver and by the GPU solver program (its CPU back-end where no GPU is
# present) and a dam-break splash meshed by the surface mesher; then the GPU
# route in vorel-host. Files land in demo-out/ (README.md lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
OUT=${OUT:-demo-out}
./tools/deps.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j"$(nproc)"
rm -rf "$OUT"
mkdir -p "$OUT"
# The main job: the Vorel plug-in in vorel-host pours liquid into a bowl with
# "GO!" (scenes/pour.vhs). The scene gets its own host, registry, runtime and
# temporary folders; its cache lands in $OUT/main_pour/tmp/Vorel/pour_aux001.
main="$(cd "$OUT" && pwd)/main_pour"
build_abs="$(cd "$BUILD" && pwd)"
root="$PWD"
mkdir -p "$main/host" "$main/config" "$main/run" "$main/tmp"
# tmp must be the user's alone, whatever the umask, or the caches go one folder deeper.
chmod 700 "$main/run" "$main/tmp"
(cd "$main" && VOREL_HOST_ROOT="$main/host" XDG_CONFIG_HOME="$main/config" XDG_RUNTIME_DIR="$main/run" \
  TMPDIR="$main/tmp" OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}" \
  "$build_abs/vorel_host/vorel-host" --plugins "$build_abs/plugins" "$root/scenes/pour.vhs")
# The cache baker replays the main job's cache (its stored surface of frame 24).
(cd "$main" && VOREL_HOST_ROOT="$main/host" XDG_CONFIG_HOME="$main/config" TMPDIR="$main/tmp" \
  VOREL_DEMO_CACHE="$main/tmp/Vorel/pour_aux001" \
  "$build_abs/vorel_host/vorel-host" --plugins "$build_abs/plugins" "$root/tools/baker_demo.vhs")
bench="$BUILD/bench/vorel-bench"
echo "demo: measuring with vorel-bench: the CPU solver and the GPU solver program on a block of 20000"
echo "      particles over 10 frames, and the surface mesher on a dam-break splash ('key: value' lines follow)"
"$bench" solver --particles 20000 --frames 10 --out "$OUT/cpu_cache"
"$bench" gpu-solver --particles 20000 --frames 10 --out "$OUT/gpu_cache"
"$bench" mesher --particles 20000 --out "$OUT/mesh"
# The GPU route: vorel-host loads the front-end, which starts the solver
# program on a pouring source and meshes two of its frames. The scene gets its
# own registry, runtime and temporary folders (its cache lands in tmp/Vorel).
pour="$(cd "$OUT" && pwd)/gpu_pour"
mkdir -p "$pour/host" "$pour/config" "$pour/run" "$pour/tmp"
chmod 700 "$pour/run" "$pour/tmp"
(cd "$pour" && VOREL_HOST_ROOT="$pour/host" XDG_CONFIG_HOME="$pour/config" XDG_RUNTIME_DIR="$pour/run" \
  TMPDIR="$pour/tmp" VOREL_BINARY_DIR="$build_abs" \
  "$build_abs/vorel_host/vorel-host" --plugins "$build_abs/plugins" "$root/tools/gpu_pour_demo.vhs" |
  grep -v -E '^(Processing frame|Last processed|Particles -|Elapsed)')
echo "demo: main job in $main: surfaces pour_f008/024/047.obj with a picture of each (.png), scene"
echo "      pour.vsc, cache frames and surface meshes in $main/tmp/Vorel/pour_aux001, the baker's"
echo "      replays of frame 24 in $main/baked_f024.obj and baked_generated_f024.obj (and .png);"
echo "      particle frames in $OUT/cpu_cache and $OUT/gpu_cache, surface mesh in $OUT/mesh,"
echo "      GPU route: frames in $pour/tmp/Vorel/caches/default, surfaces and pictures in $pour/gpu_pour_*"
