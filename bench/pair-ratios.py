#!/usr/bin/env python3
"""Ours against the engine, repetition by repetition, for the in-process
benchmarks whose names are <job>/<side>/<kind> with an "Engine" side (the
folder load, the search).

This machine's speed moves by up to twice between runs minutes apart, the
anchor's as much as ours, so a median of each side from separate runs says
little. Each repetition here runs every side once, in random order
(--benchmark_enable_random_interleaving); each side's time is divided by the
engine's of the same job, kind and repetition; the table gives those ratios'
minimum, quartiles and maximum over all runs.

  bench/pair-ratios.py [--runs 4] [--repetitions 8] BENCHMARK FILTER
  e.g. MIRL_BENCH_FOLDERS=100 bench/pair-ratios.py \\
       build/bench/workspace/bench_workspace_load \\
       'Folder1000Documents/(Window|Query|Engine)/SQLite'
"""

import argparse
import json
import statistics
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--runs', type=int, default=4)
    ap.add_argument('--repetitions', type=int, default=8)
    ap.add_argument('benchmark')
    ap.add_argument('filter')
    args = ap.parse_args()

    times = {}
    ratios = {}
    for _ in range(args.runs):
        out = subprocess.run([args.benchmark, '--benchmark_filter=' + args.filter,
                              '--benchmark_repetitions=%d' % args.repetitions,
                              '--benchmark_enable_random_interleaving=true', '--benchmark_format=json'],
                             capture_output=True, text=True, check=True).stdout
        by_rep = {}
        for b in json.loads(out)['benchmarks']:
            if b.get('run_type') != 'iteration':
                continue
            parts = b['run_name'].split('/')
            if len(parts) < 3:
                continue
            job, side, kind = parts[0], parts[1], parts[2]
            by_rep.setdefault((b['repetition_index'], job, kind), {})[side] = b['real_time']
            times.setdefault((job, side, kind), []).append(b['real_time'])
        for (_, job, kind), sides in by_rep.items():
            engine = sides.get('Engine')
            if not engine:
                continue
            for side, t in sides.items():
                if side != 'Engine':
                    ratios.setdefault((job, side, kind), []).append(t / engine)

    if not ratios:
        sys.exit('no repetition had an Engine side to compare with')
    for key, v in sorted(times.items()):
        print('%-45s median %.3f ms  min %.3f ms' % ('/'.join(key), statistics.median(v), min(v)))
    for key, v in sorted(ratios.items()):
        q = statistics.quantiles(v, n=4) if len(v) > 1 else [v[0], v[0], v[0]]
        print('%-45s ÷ Engine  min %.2f  q1 %.2f  median %.2f  q3 %.2f  max %.2f  (%d repetitions)'
              % ('/'.join(key), min(v), q[0], statistics.median(v), q[2], max(v), len(v)))


if __name__ == '__main__':
    main()
