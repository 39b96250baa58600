#!/usr/bin/env python3
"""Our jobs beside the programs a user would otherwise run, timed alike.

Whole processes on both sides: each side's command lines are started and
waited for; wall time, CPU time (user + system of the processes run, from
wait4) and the load average are taken per run. The sides alternate over the
rounds (ours first in odd rounds, the anchor first in even ones), each
round's outputs are checked (pages and bytes) before they count, and the
medians are reported, with the ratio of ours to the anchor's. "Work alone"
takes each side's own no-op start (measured in the same rounds) away from its
whole run.

The in-process benchmarks (archive run, media export) run as Google
Benchmark programs in their own rounds; their pairs are added to the table
from their counters. PostgreSQL is measured when MIRL_TEST_PG is set; run
this under bench/durable-pg.sh so the server keeps the durable settings.

  bench/durable-pg.sh bench/compare.py [--build build-bench] [--rounds 10]
      [--jobs split,pdf1,pdfN,merge,bates5,bates,archive,export] [--out table.md]
"""

import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tiff_pages(path):
    """Pages of a classic or big TIFF file, by walking its directories."""
    with open(path, 'rb') as f:
        data = f.read()
    order = '<' if data[:2] == b'II' else '>'
    big = struct.unpack(order + 'H', data[2:4])[0] == 43
    off = struct.unpack(order + ('Q' if big else 'I'), data[8:16] if big else data[4:8])[0]
    pages = 0
    while off and pages < 100000:
        pages += 1
        if big:
            n = struct.unpack(order + 'Q', data[off:off + 8])[0]
            off = struct.unpack(order + 'Q', data[off + 8 + 20 * n:off + 16 + 20 * n])[0]
        else:
            n = struct.unpack(order + 'H', data[off:off + 2])[0]
            off = struct.unpack(order + 'I', data[off + 2 + 12 * n:off + 6 + 12 * n])[0]
    return pages


def pdf_pages(path):
    out = subprocess.run(['qpdf', '--show-npages', path], capture_output=True, text=True)
    if out.returncode not in (0, 3):
        raise RuntimeError('qpdf: ' + out.stderr.strip())
    return int(out.stdout.strip())


def folder_files(path):
    names = sorted(os.listdir(path))
    return len(names), sum(os.path.getsize(os.path.join(path, n)) for n in names)


def run_side(commands):
    """Runs command lines one after the other: (wall s, cpu s, load)."""
    load = os.getloadavg()[0]
    cpu = 0.0
    start = time.perf_counter()
    for argv, stdout, expect_ok in commands:
        out = open(stdout, 'wb') if stdout else subprocess.DEVNULL
        try:
            p = subprocess.Popen(argv, stdout=out, stderr=subprocess.PIPE if expect_ok else subprocess.DEVNULL)
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
        finally:
            if stdout:
                out.close()
        cpu += usage.ru_utime + usage.ru_stime
        if expect_ok and p.returncode != 0:
            raise RuntimeError('%s failed (%d): %s' % (' '.join(argv), p.returncode, p.stderr.read().decode()))
        if p.stderr:
            p.stderr.close()
    wall = time.perf_counter() - start
    return wall, cpu, (load + os.getloadavg()[0]) / 2


class Job:
    """One comparison: ours and the anchor, each with its no-op start."""

    def __init__(self, name, anchor_name, prepare, ours, anchor, ours_noop, anchor_noop, check_ours, check_anchor):
        self.name, self.anchor_name = name, anchor_name
        self.prepare, self.ours, self.anchor = prepare, ours, anchor
        self.ours_noop, self.anchor_noop = ours_noop, anchor_noop
        self.check_ours, self.check_anchor = check_ours, check_anchor
        self.runs = {'ours': [], 'anchor': [], 'ours_noop': [], 'anchor_noop': []}
        self.checked = ''

    def round(self, n):
        for side in ('ours_noop', 'anchor_noop'):
            self.runs[side].append(run_side(getattr(self, side)()))
        for side in (('ours', 'anchor') if n % 2 == 0 else ('anchor', 'ours')):
            self.prepare()
            self.runs[side].append(run_side(getattr(self, side)()))
            self.checked = getattr(self, 'check_' + side)()


def med(xs):
    return statistics.median(xs)


def whole_rows(job):
    r = job.runs
    row = lambda side, i: med([x[i] for x in r[side]])
    ow, oc, aw, ac = row('ours', 0), row('ours', 1), row('anchor', 0), row('anchor', 1)
    nw, nc, mw, mc = row('ours_noop', 0), row('ours_noop', 1), row('anchor_noop', 0), row('anchor_noop', 1)
    load = med([x[2] for x in r['ours'] + r['anchor']])
    spread = sorted(o[0] / a[0] for o, a in zip(r['ours'], r['anchor']))
    rows = [(job.name + ' (whole process)', job.anchor_name, '%.1f ms / %.1f ms CPU' % (aw * 1e3, ac * 1e3),
             '%.1f ms / %.1f ms CPU' % (ow * 1e3, oc * 1e3), ow / aw, oc / ac if ac else float('nan'), load,
             'round ratios %.2f-%.2f; %s' % (spread[0], spread[-1], job.checked))]
    rows.append((job.name + ' (work alone)', job.anchor_name + ' less its start',
                 '%.1f ms / %.1f ms CPU (start %.1f / %.1f)' % ((aw - mw) * 1e3, (ac - mc) * 1e3, mw * 1e3, mc * 1e3),
                 '%.1f ms / %.1f ms CPU (start %.1f / %.1f)' % ((ow - nw) * 1e3, (oc - nc) * 1e3, nw * 1e3, nc * 1e3),
                 (ow - nw) / (aw - mw), (oc - nc) / (ac - mc) if ac - mc else float('nan'), load, ''))
    return rows


def process_jobs(bindir, work, names):
    pages = os.path.join(bindir, 'imaging', 'bench_pages')
    split = os.path.join(bindir, 'batch', 'bench_split')
    bates = os.path.join(bindir, 'imaging', 'bench_bates')
    corpus = os.path.join(work, 'corpus')
    subprocess.run([pages, 'corpus', corpus], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    one, multi = os.path.join(corpus, 'one.tif'), os.path.join(corpus, 'multi.tif')
    singles = [os.path.join(corpus, 'one', n) for n in sorted(os.listdir(os.path.join(corpus, 'one')))]
    doc500, doc50 = os.path.join(corpus, 'doc500.tif'), os.path.join(corpus, 'doc50.tif')
    out = lambda name: os.path.join(work, name)
    counter = out('split.db')
    subprocess.run([split, 'init', counter], check=True)
    bates_db = out('bates.db')
    jobs = []

    def fresh(*paths):
        def prepare():
            for p in paths:
                if os.path.isdir(p):
                    shutil.rmtree(p)
                elif os.path.exists(p):
                    os.remove(p)
        return prepare

    if 'split' in names:
        def check_split(folder):
            def check():
                files, size = folder_files(folder)
                if files != 500:
                    raise RuntimeError('split wrote %d files' % files)
                return '500 pages, %d bytes' % size
            return check

        def split_anchor_prepare():
            fresh(out('split-ours'), out('split-anchor'))()
            os.mkdir(out('split-anchor'))
        jobs.append(Job('split 500 pages', 'tiffsplit', split_anchor_prepare,
                        lambda: [([split, 'split', counter, doc500, out('split-ours')], None, True)],
                        lambda: [(['tiffsplit', doc500, out('split-anchor') + '/p'], None, True)],
                        lambda: [([split, 'noop'], None, True)],
                        lambda: [(['tiffsplit'], None, False)],
                        check_split(out('split-ours')), check_split(out('split-anchor'))))

    def pdf_job(name, source):
        def check(path):
            def c():
                n = pdf_pages(path)
                if n != 200:
                    raise RuntimeError('%s has %d pages' % (path, n))
                return '200 pages, %d bytes' % os.path.getsize(path)
            return c
        return Job(name, 'tiff2pdf', fresh(out('ours.pdf'), out('anchor.pdf')),
                   lambda: [([pages, 'pdf', source, out('ours.pdf')], None, True)],
                   lambda: [(['tiff2pdf', '-o', out('anchor.pdf'), source], None, True)],
                   lambda: [([pages, 'noop'], None, True)],
                   lambda: [(['tiff2pdf'], None, False)],
                   check(out('ours.pdf')), check(out('anchor.pdf')))

    if 'pdf1' in names:
        jobs.append(pdf_job('PDF of 200 one-strip pages', one))
    if 'pdfN' in names:
        jobs.append(pdf_job('PDF of 200 pages in 26-row strips', multi))

    if 'merge' in names:
        total = sum(os.path.getsize(p) for p in singles)

        def check_merge():
            n = tiff_pages(out('merged.tif'))
            if n != 200:
                raise RuntimeError('merge wrote %d pages' % n)
            return '200 pages, %d bytes' % os.path.getsize(out('merged.tif'))

        def check_cat():
            if os.path.getsize(out('cat.tif')) != total:
                raise RuntimeError('cat wrote %d bytes' % os.path.getsize(out('cat.tif')))
            return ''
        # Both written to disk: the merge syncs the file it makes.
        jobs.append(Job('merge of 200 page files (synced)', 'cat of the same bytes + sync',
                        fresh(out('merged.tif'), out('cat.tif')),
                        lambda: [([pages, 'merge', out('merged.tif')] + singles, None, True)],
                        lambda: [(['cat'] + singles, out('cat.tif'), True), (['sync', out('cat.tif')], None, True)],
                        lambda: [([pages, 'noop'], None, True)],
                        lambda: [(['cat', '--version'], None, True), (['sync', '--version'], None, True)],
                        check_merge, check_cat))

    def bates_job(pages_in, source):
        work_copy, g4 = out('stamp%d.tif' % pages_in), out('g4-%d.tif' % pages_in)

        def prepare():
            fresh(work_copy, g4)()
            shutil.copyfile(source, work_copy)

        def check_tiff(path):
            def c():
                n = tiff_pages(path)
                if n != pages_in:
                    raise RuntimeError('%s has %d pages' % (path, n))
                return '%d pages, %d bytes' % (pages_in, os.path.getsize(path))
            return c
        return Job('Bates stamp of %d pages (synced)' % pages_in, 'tiffcp -c g4 + sync', prepare,
                   lambda: [([bates, bates_db, work_copy], None, True)],
                   lambda: [(['tiffcp', '-c', 'g4', source, g4], None, True), (['sync', g4], None, True)],
                   lambda: [([bates, 'noop'], None, True)],
                   lambda: [(['tiffcp'], None, False), (['sync', '--version'], None, True)],
                   check_tiff(work_copy), check_tiff(g4))

    if 'bates' in names:
        jobs.append(bates_job(50, doc50))
    if 'bates5' in names:
        doc5 = out('doc5.tif')
        subprocess.run([pages, 'merge', doc5] + singles[:5], check=True, stdout=subprocess.DEVNULL)
        jobs.append(bates_job(5, doc5))
    return jobs


def gbench(program, rounds, filt, env):
    """Runs a Google Benchmark program; its runs by name (wall s, cpu s, load)."""
    with tempfile.NamedTemporaryFile(suffix='.json') as f:
        subprocess.run([program, '--benchmark_repetitions=%d' % rounds, '--benchmark_filter=' + filt,
                        '--benchmark_out=' + f.name, '--benchmark_out_format=json'],
                       check=True, stdout=subprocess.DEVNULL, env=env)
        data = json.load(open(f.name))
    runs = {}
    for b in data['benchmarks']:
        if b.get('run_type') != 'iteration':
            continue
        if b.get('error_occurred'):
            raise RuntimeError('%s: %s' % (b['name'], b.get('error_message')))
        runs.setdefault(b['run_name'], []).append((b['wall_ms'] / 1e3, b['cpu_ms'] / 1e3, b['load']))
    return runs, data.get('context', {})


def pair_row(job, anchor, anchor_runs, our_runs, note=''):
    ow, oc = med([x[0] for x in our_runs]), med([x[1] for x in our_runs])
    aw, ac = med([x[0] for x in anchor_runs]), med([x[1] for x in anchor_runs])
    load = med([x[2] for x in our_runs + anchor_runs])
    return (job, anchor, '%.0f ms / %.0f ms CPU' % (aw * 1e3, ac * 1e3), '%.0f ms / %.0f ms CPU' % (ow * 1e3, oc * 1e3),
            ow / aw, oc / ac if ac else float('nan'), load, note)


def inprocess_rows(bindir, rounds, names):
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    kinds = ['SQLite'] + (['PostgreSQL'] if os.environ.get('MIRL_TEST_PG') else [])
    rows = []
    if 'archive' in names:
        runs, ctx = gbench(os.path.join(bindir, 'archive', 'bench_archive'), rounds, '^(ArchiveRun|DurableFloor|CpRm)/', env)
        for k in kinds:
            run = runs['ArchiveRun/1000x10pages/%s/iterations:1/manual_time' % k]
            rows.append(pair_row('archive 1,000 docs x 10 pages, %s' % k, 'durable floor',
                                 runs['DurableFloor/1000x10pages/%s/iterations:1/manual_time' % k], run,
                                 ctx.get('postgresql', '') if k == 'PostgreSQL' else ''))
            rows.append(pair_row('archive 1,000 docs x 10 pages, %s' % k, 'cp -n + rm (nothing flushed)',
                                 runs['CpRm/1000x10pages/%s/iterations:1/manual_time' % k], run))
    if 'export' in names:
        runs, ctx = gbench(os.path.join(bindir, 'archive', 'bench_media_export'), rounds, '', env)
        for k in kinds:
            run = runs['MediaExport/1000x10pages/%s/iterations:1/manual_time' % k]
            rows.append(pair_row('media export 1,000 docs x 10 pages, %s' % k, 'cp -r + sync -f',
                                 runs['CpRSync/1000x10pages/%s/iterations:1/manual_time' % k], run))
        if 'PostgreSQL' in kinds:
            rows.append(pair_row('media export, PostgreSQL', 'the same on SQLite',
                                 runs['MediaExport/1000x10pages/SQLite/iterations:1/manual_time'],
                                 runs['MediaExport/1000x10pages/PostgreSQL/iterations:1/manual_time']))
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', default=os.path.join(ROOT, 'build-bench'))
    ap.add_argument('--rounds', type=int, default=10)
    ap.add_argument('--jobs', default='split,pdf1,pdfN,merge,bates5,bates,archive,export')
    ap.add_argument('--out')
    a = ap.parse_args()
    names = set(a.jobs.split(','))
    bindir = os.path.join(a.build, 'bench')
    rows = []
    with tempfile.TemporaryDirectory(prefix='mirl-compare-') as work:
        jobs = process_jobs(bindir, work, names)
        for n in range(a.rounds):
            for job in jobs:
                job.round(n)
        for job in jobs:
            rows += whole_rows(job)
    table(rows, a, None)
    try:
        rows += inprocess_rows(bindir, max(3, a.rounds // 2), names)
    except (RuntimeError, subprocess.CalledProcessError, KeyError) as e:
        print('in-process benchmarks failed: %s' % e, file=sys.stderr)
    table(rows, a, a.out)


def table(rows, a, out):
    lines = ['| job | anchor | anchor: wall / CPU | ours: wall / CPU | wall ratio | CPU ratio | load | checked, notes |',
             '|---|---|---|---|---|---|---|---|']
    for job, anchor, at, ot, wr, cr, load, note in rows:
        lines.append('| %s | %s | %s | %s | %.2f | %.2f | %.1f | %s |' % (job, anchor, at, ot, wr, cr, load, note))
    text = '\n'.join(lines) + '\n\n%d rounds, medians, on %d cores; %s\n' % (
        a.rounds, os.cpu_count(), time.strftime('%Y-%m-%d %H:%M'))
    print(text, flush=True)
    if out:
        with open(out, 'w') as f:
            f.write(text)


if __name__ == '__main__':
    sys.exit(main())
