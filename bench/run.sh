#!/usr/bin/env bash
# Builds the benchmarks, generates their data once and runs them.
#   bench/run.sh [patients=100000] [with_pictures=200]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh libbenchmark-dev libpq-dev
tools/build.sh -DDENTARC_BENCH=ON
patients=${1:-100000}
pictures=${2:-200}
data=build/bench-data
mkdir -p "$data"
db="$data/patients-v3-$patients-$pictures.db"
[ -f "$db" ] || build/bench/dentarc_gendb "$db" "$patients" "$pictures"
build/bench/dentarc_bench_store "$db"
build/bench/dentarc_bench_measure
build/bench/dentarc_bench_memory

# The same archive without the 200 patients' pictures, copied to a new
# database on a throwaway local PostgreSQL server that writes to the disk as
# a practice's server does; stopped at the end, also on failure.
serverdb="$data/patients-v3-$patients-0.db"
[ -f "$serverdb" ] || build/bench/dentarc_gendb "$serverdb" "$patients" 0
cluster=/tmp/dentarc-bench-pg-$$
trap 'tools/pgcluster.sh stop "$cluster"' EXIT
DENTARC_PG_FSYNC=on tools/pgcluster.sh start "$cluster"
"$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)/psql" -q -h "$cluster/socket" -U postgres \
  -d postgres -c "CREATE DATABASE dentarc_bench"
build/bench/dentarc_bench_server "$serverdb" \
  "postgresql://postgres@/dentarc_bench?host=$cluster/socket"
