#!/usr/bin/env bash
# Runs the benchmarks (bench/) and prints the table of docs/BENCHMARKS.md: each row's median ratio
# over repeated runs in which our side and its baseline take turns, with the spread.
#
#   bash scripts/bench.sh [REPETITIONS]      (default 15; BENCH_PORT picks the loopback port)
#
# It installs what it needs, builds the "bench" preset, makes a scenario in a temporary directory,
# serves the release with its own nginx on 127.0.0.1:BENCH_PORT, and removes all of it at the end;
# the raw results stay in build/bench/results/. Run it on an otherwise idle machine if you can:
# the ratios hold up under load, the absolute times do not.
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions="${1:-15}"
port="${BENCH_PORT:-47561}"
origin="https://127.0.0.1:${port}"

bash scripts/setup.sh libbenchmark-dev nginx-light curl unzip time python3

cmake --preset bench -DMORVANE_RELEASE_ORIGIN="${origin}" >/dev/null
cmake --build --preset bench >/dev/null
build=build/bench
host="${build}/morvane-updater"
floor="${build}/bench/floor-host"
scenario_tool="${build}/bench/morvane-bench-scenario"
pki="${build}/pki"

work="$(mktemp -d "${TMPDIR:-/tmp}/morvane-bench-XXXXXX")"
nginx_prefix="${work}/nginx"
stop() {
  if [[ -f "${nginx_prefix}/nginx.pid" ]]; then
    kill "$(cat "${nginx_prefix}/nginx.pid")" 2>/dev/null || true
    sleep 0.2
  fi
  rm -rf "${work}"
}
trap stop EXIT

"${scenario_tool}" create "${work}/scenario"
scenario="${work}/scenario"
origin_of_copy="$("${scenario_tool}" origin "${scenario}")"

# nginx as the release server: TLS 1.3 on loopback with the certificate the scenario made.
mkdir -p "${nginx_prefix}/logs"
cat >"${nginx_prefix}/nginx.conf" <<CONF
user $(id -un) $(id -gn);
worker_processes 1;
pid ${nginx_prefix}/nginx.pid;
error_log ${nginx_prefix}/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${nginx_prefix}/client_body;
  proxy_temp_path ${nginx_prefix}/proxy;
  fastcgi_temp_path ${nginx_prefix}/fastcgi;
  uwsgi_temp_path ${nginx_prefix}/uwsgi;
  scgi_temp_path ${nginx_prefix}/scgi;
  types { application/zip zip; application/json json; }
  server {
    listen 127.0.0.1:${port} ssl;
    ssl_certificate ${PWD}/${pki}/server.pem;
    ssl_certificate_key ${PWD}/${pki}/server.key;
    root ${scenario}/www;
  }
}
CONF
if curl -s -o /dev/null "https://127.0.0.1:${port}/" 2>/dev/null || [[ $? != 7 ]]; then
  echo "port ${port} is taken; set BENCH_PORT" >&2
  exit 1
fi
nginx -p "${nginx_prefix}" -c "${nginx_prefix}/nginx.conf" -e "${nginx_prefix}/logs/error.log"
for _ in $(seq 50); do
  curl -sf --cacert "${pki}/ca.pem" -o /dev/null "${origin}/static/downloads/morvane-connect.update.json" && break
  sleep 0.1
done

# Our side's and the baselines' times, alternating, with the ratio per repetition.
"${build}/bench/morvane-bench" --benchmark_repetitions="${repetitions}" \
  --benchmark_out="${work}/results.json" --benchmark_out_format=json \
  "${host}" "${floor}" "${scenario}" >"${work}/benchmark.log"

# Peak resident memory as /usr/bin/time reports it: "status", then a 4 MiB update.
peak_kib() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
memory="${work}/memory.tsv"
for _ in $(seq 5); do
  printf 'floor\t%s\n' "$(peak_kib "${floor}" <"${scenario}/status.frame")" >>"${memory}"
  printf 'status\t%s\n' "$(HOME="${scenario}/home" peak_kib "${host}" "${origin_of_copy}" \
    <"${scenario}/status.frame")" >>"${memory}"
  printf 'update\t%s\n' "$(HOME="${scenario}/home" peak_kib "${host}" "${origin_of_copy}" \
    <"${scenario}/update.frame")" >>"${memory}"
  "${scenario_tool}" restore "${scenario}"
done

# Kept after the run: the raw results, the benchmark's own log and the table.
results="${build}/results"
mkdir -p "${results}"
cp "${work}/results.json" "${work}/benchmark.log" "${memory}" "${results}/"
python3 bench/report.py "${work}/results.json" "${memory}" \
  "$(stat -c %s "${scenario}/www/static/downloads/morvane-connect.zip")" | tee "${results}/table.md"
