#!/usr/bin/env bash
# Builds the benchmarks, generates their data once and runs them.
#   bench/run.sh [patients=100000] [with_pictures=200]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh libbenchmark-dev
tools/build.sh -DDENTARC_BENCH=ON
patients=${1:-100000}
pictures=${2:-200}
data=build/bench-data
mkdir -p "$data"
db="$data/patients-v3-$patients-$pictures.db"
[ -f "$db" ] || build/bench/dentarc_gendb "$db" "$patients" "$pictures"
build/bench/dentarc_bench_store "$db"
build/bench/dentarc_bench_measure
