"""Prints the benchmark table from morvane-bench's JSON results and the peak-memory samples.

Each time row is one benchmark: its repetitions each give a ratio (our total time over the
baseline's, pairs taken in turn), and the table shows the median ratio with the spread of the
repetitions. Memory rows compare the median peak resident size with a fixed budget.
"""
import json
import statistics
import sys

ROWS = [
    ("1", "status_round_trip", '"status" round trip (spawn, request, response)', "floor host",
     1.3),
    ("2", "apply_archive", "applyArchive, 4 MiB / 13 members, local disk",
     "sha256sum + unzip + 2 mv", 0.5),
    ("3", "update_over_tls", '"update" request over loopback TLS (nginx)',
     "curl (both files) + row 2 tools", 1.0),
    ("5", "sign_release", "sign-release of the 4 MiB archive",
     "openssl dgst -sha256 + pkeyutl -sign", 1.0),
]
MIB = 1024 * 1024


def quartiles(values):
    values = sorted(values)
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def repetitions(results, name):
    return [b for b in results["benchmarks"]
            if b.get("run_name", "").startswith(name) and b.get("run_type") == "iteration"
            and not b.get("error_occurred")]


def time_row(results, number, name, what, baseline, target):
    runs = repetitions(results, name)
    if not runs:
        return f"| {number} | {what} | {baseline} | – | – | – | ≤ {target}× | not run |"
    ratios = [r["ratio"] for r in runs]
    ours = statistics.median(r["ours_ms"] for r in runs)
    theirs = statistics.median(r["baseline_ms"] for r in runs)
    ratio = statistics.median(ratios)
    low, high = quartiles(ratios)
    spread = f"IQR {low:.2f}–{high:.2f}, range {min(ratios):.2f}–{max(ratios):.2f}, n={len(runs)}"
    verdict = "met" if ratio <= target else "missed"
    return (f"| {number} | {what} | {baseline} | {ours:.1f} ms | {theirs:.1f} ms | "
            f"**{ratio:.2f}×** ({spread}) | ≤ {target}× | {verdict} |")


def memory_rows(samples, archive_bytes):
    kib = {}
    for line in samples:
        kind, value = line.split()
        kib.setdefault(kind, []).append(int(value))
    rows = []
    for kind, what, budget in (("status", 'peak RSS, "status"', 5 * MIB),
                               ("update", "peak RSS, 4 MiB update", 16 * MIB)):
        values = kib.get(kind, [])
        if not values:
            continue
        peak = statistics.median(values) * 1024
        spread = f"range {min(values) / 1024:.1f}–{max(values) / 1024:.1f} MiB, n={len(values)}"
        verdict = "met" if peak <= budget else "missed"
        rows.append(f"| 4 | {what} | archive {archive_bytes / MIB:.2f} MiB; floor host "
                    f"{statistics.median(kib['floor']) / 1024:.1f} MiB | {peak / MIB:.1f} MiB | – | "
                    f"({spread}) | ≤ {budget // MIB} MiB | {verdict} |")
    return rows


def main(results_path, memory_path, archive_bytes):
    with open(results_path) as f:
        results = json.load(f)
    with open(memory_path) as f:
        samples = [line for line in f if line.strip()]
    print("| # | What | Compared with | Ours (median) | Baseline (median) | Ratio (median, spread) "
          "| Target | |")
    print("|---|---|---|---|---|---|---|---|")
    for number, name, what, baseline, target in ROWS:
        print(time_row(results, number, name, what, baseline, target))
        if number == "3":
            for row in memory_rows(samples, int(archive_bytes)):
                print(row)
    context = results.get("context", {})
    print(f"\n{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"load average {context.get('load_avg', '?')} at the start.")


if __name__ == "__main__":
    main(*sys.argv[1:4])
