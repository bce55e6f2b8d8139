#!/usr/bin/env bash
# Builds Corvane with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, then
# builds every target once more in a Release configuration (optimised, no sanitizers), so that
# code which only compiles with assertions or without optimisation is caught too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=ON
cmake --build build-test -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-test --output-on-failure
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCORVANE_BENCH=ON
cmake --build build-release -j"$(nproc)"
