#!/usr/bin/env bash
# Builds Corvane with AddressSanitizer and UndefinedBehaviorSanitizer, builds every target once
# more in a Release configuration (optimised, no sanitizers), so that code which only compiles
# with assertions or without optimisation is caught too, then runs every test of the first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=ON
cmake --build build-test -j"$(nproc)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCORVANE_BENCH=ON
cmake --build build-release -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
# The list store's tests run against a throw-away PostgreSQL server as well as SQLite.
bash scripts/pg-test-cluster.sh ctest --test-dir build-test --output-on-failure
