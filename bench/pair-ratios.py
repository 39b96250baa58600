#!/usr/bin/env python3
"""Ours against an anchor, repetition by repetition, for the in-process
benchmarks whose names are <job>/<side>/<kind>[/<variant>] with an anchor
side: "Engine" for the folder load and the search, "DurableFloor" for the
archive run (--anchor).

This machine's speed moves by up to twice between runs minutes apart, the
anchor's as much as ours, so a median of each side from separate runs says
little. Each repetition here runs every side once, in random order
(--benchmark_enable_random_interleaving); each side's time is divided by the
anchor's of the same job, kind and repetition; the table gives those ratios'
minimum, quartiles and maximum over all runs.

A benchmark whose check fails, a program that exits non-zero or a filter
that matches nothing ends this with the program's own messages and a
non-zero exit.

  bench/pair-ratios.py [--runs 4] [--repetitions 8] [--anchor Engine] BENCHMARK FILTER
  e.g. MIRL_BENCH_FOLDERS=100 bench/pair-ratios.py \\
       build/bench/workspace/bench_workspace_load \\
       'Folder1000Documents/(Window|Query|Engine)/SQLite'
       bench/durable-pg.sh bench/pair-ratios.py --runs 2 --repetitions 4 --anchor DurableFloor \\
       build/bench/archive/bench_archive '^Archive1000x10pages/(Run|DurableFloor)/[^/]+/iter'
"""

import argparse
import json
import re
import statistics
import subprocess
import sys

# The parts Google Benchmark adds to a run's name.
SUFFIX = re.compile(r'^(iterations|repeats|threads|min_time|min_warmup_time):|^(manual_time|real_time)$')


def run_once(args):
    """One run of the program: its runs of one iteration, or exits with why it failed."""
    p = subprocess.run([args.benchmark, '--benchmark_filter=' + args.filter,
                        '--benchmark_repetitions=%d' % args.repetitions,
                        '--benchmark_enable_random_interleaving=true', '--benchmark_format=json'],
                       capture_output=True, text=True)
    try:
        benchmarks = json.loads(p.stdout)['benchmarks']
    except (ValueError, KeyError):
        benchmarks = []
    failed = ['%s: %s' % (b['name'], b.get('error_message', ''))
              for b in benchmarks if b.get('error_occurred')]
    if failed or p.returncode != 0:
        sys.exit('%s failed (exit %d):\n%s' % (args.benchmark, p.returncode,
                                              '\n'.join(failed) or p.stderr.strip()[-4000:]))
    return [b for b in benchmarks if b.get('run_type') == 'iteration']


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--runs', type=int, default=4)
    ap.add_argument('--repetitions', type=int, default=8)
    ap.add_argument('--anchor', default='Engine')
    ap.add_argument('benchmark')
    ap.add_argument('filter')
    args = ap.parse_args()

    times = {}
    units = {}
    ratios = {}
    for _ in range(args.runs):
        by_rep = {}
        for b in run_once(args):
            parts = [p for p in b['run_name'].split('/') if not SUFFIX.match(p)]
            if len(parts) < 3:
                continue
            job, side, kind = parts[0], parts[1], '/'.join(parts[2:])
            by_rep.setdefault((b['repetition_index'], job, kind), {})[side] = b['real_time']
            times.setdefault((job, side, kind), []).append(b['real_time'])
            units[(job, side, kind)] = b.get('time_unit', 'ns')
        for (_, job, kind), sides in by_rep.items():
            anchor = sides.get(args.anchor)
            if not anchor:
                continue
            for side, t in sides.items():
                if side != args.anchor:
                    ratios.setdefault((job, side, kind), []).append(t / anchor)

    if not ratios:
        sys.exit('no repetition had a %s side to compare with' % args.anchor)
    for key, v in sorted(times.items()):
        print('%-50s median %.3f %s  min %.3f %s' % ('/'.join(key), statistics.median(v), units[key], min(v), units[key]))
    for key, v in sorted(ratios.items()):
        q = statistics.quantiles(v, n=4) if len(v) > 1 else [v[0], v[0], v[0]]
        print('%-50s ÷ %s  min %.2f  q1 %.2f  median %.2f  q3 %.2f  max %.2f  (%d repetitions)'
              % ('/'.join(key), args.anchor, min(v), q[0], statistics.median(v), q[2], max(v), len(v)))


if __name__ == '__main__':
    main()
