#!/usr/bin/env python3
"""Our jobs beside the programs a user would otherwise run, timed alike.

Whole processes on both sides: each side's command lines are started and
waited for; wall time, CPU time (user + system of the processes run, from
wait4) and the load average are taken per run. The sides alternate over the
rounds (ours first in odd rounds, the anchor first in even ones), and each
round's outputs are checked before they count: their contents, with libtiff's
and poppler's own tools (tiffcmp, tiffcp, pdfimages, qpdf), on a sample of
pages each round. The table gives the medians of each side and the ratio of
ours to the anchor's, round by round: minimum, median and maximum.

The in-process benchmarks (archive run, media export) run as Google
Benchmark programs in their own rounds; their pairs are added to the table
from their counters. PostgreSQL is measured when MIRL_TEST_PG is set; run
this under bench/durable-pg.sh so the server keeps the durable settings.

  bench/durable-pg.sh bench/compare.py [--build build] [--rounds 10]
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


def page_files(path):
    """The page files of a folder, by name; not the lock file our writers keep beside them."""
    return sorted(n for n in os.listdir(path) if n.endswith('.tif'))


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
    """One comparison: ours and the anchor, whole processes."""

    def __init__(self, name, anchor_name, prepare, ours, anchor, check_ours, check_anchor):
        self.name, self.anchor_name = name, anchor_name
        self.prepare, self.ours, self.anchor = prepare, ours, anchor
        self.check_ours, self.check_anchor = check_ours, check_anchor
        self.runs = {'ours': [], 'anchor': []}
        self.checked = ''

    def round(self, n):
        for side in (('ours', 'anchor') if n % 2 == 0 else ('anchor', 'ours')):
            self.prepare()
            self.runs[side].append(run_side(getattr(self, side)()))
            self.checked = getattr(self, 'check_' + side)()


def med(xs):
    return statistics.median(xs)


def spread(ours, anchor, i):
    """Round-by-round ratios of ours to the anchor: (min, median, max)."""
    r = sorted(o[i] / a[i] for o, a in zip(ours, anchor) if a[i])
    return (r[0], med(r), r[-1]) if r else (float('nan'),) * 3


def whole_rows(job):
    r = job.runs
    return [pair_row(job.name, job.anchor_name, r['anchor'], r['ours'], job.checked)]


# Tags that may differ between two files of the same page: how its pixels
# are coded and stored, and which page of a file it is.
CODING_TAGS = ('Compression', 'RowsPerStrip', 'PageNumber', 'Group3Options', 'Group4Options', 'FillOrder',
               'SubfileType', 'Software', 'DateTime')


def tiffcmp(a, b):
    """"" when libtiff reads the same pixels in both, of the same size and
    meaning (tags of coding aside), page by page. tiffcmp -t names every
    tag that differs (under "Directory n:" after the first page) and goes on
    to the pixels; it ends non-zero at the first pixel that differs."""
    out = subprocess.run(['tiffcmp', '-t', a, b], capture_output=True, text=True)
    other = [line for line in out.stdout.splitlines()
             if line.split(':')[0] not in CODING_TAGS and not line.startswith('Directory ')]
    return '' if out.returncode == 0 and not other else 'tiffcmp %s %s: %s' % (
        a, b, (out.stdout + out.stderr).strip()[:200])


def tiff_bits(path):
    """(width, height, rows of bytes, 1 = black) of an uncompressed bilevel TIFF (tiffcp -c none)."""
    with open(path, 'rb') as f:
        data = f.read()
    order = '<' if data[:2] == b'II' else '>'
    off = struct.unpack(order + 'I', data[4:8])[0]
    n = struct.unpack(order + 'H', data[off:off + 2])[0]
    tags = {}
    for i in range(n):
        e = data[off + 2 + 12 * i:off + 14 + 12 * i]
        tag, typ, count = struct.unpack(order + 'HHI', e[:8])
        size = {3: 2, 4: 4}.get(typ, 1)
        if count * size <= 4:
            vals = struct.unpack(order + ('H' if size == 2 else 'I') * count, e[8:8 + count * size]) if size > 1 else (e[8],)
        else:
            p = struct.unpack(order + 'I', e[8:12])[0]
            vals = struct.unpack(order + ('H' if size == 2 else 'I') * count, data[p:p + count * size])
        tags[tag] = vals
    w, h = tags[256][0], tags[257][0]
    raw = b''.join(data[o:o + c] for o, c in zip(tags[273], tags[279]))
    stride = (w + 7) // 8
    rows = [raw[y * stride:(y + 1) * stride] for y in range(h)]
    if tags.get(262, (0,))[0] == 1:  # black is 0: turn it round
        rows = [bytes(b ^ 0xff for b in r) for r in rows]
    return w, h, rows


def pbm_bits(path):
    """(width, height, rows of bytes, 1 = black) of a P4 file (pdfimages)."""
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    w, h = int(fields[1]), int(fields[2])
    pos += 1
    stride = (w + 7) // 8
    return w, h, [data[pos + y * stride:pos + (y + 1) * stride] for y in range(h)]


def same_bits(a, b):
    wa, ha, ra = a
    wb, hb, rb = b
    if (wa, ha) != (wb, hb):
        return False
    last = 0xff << (7 - (wa - 1) % 8) & 0xff  # the padding bits of a row's last byte do not count
    return all(x[:-1] == y[:-1] and (x[-1] & last) == (y[-1] & last) for x, y in zip(ra, rb))


def sample(pages, count=5):
    """Page numbers (1-based) spread over a document, first and last included."""
    return sorted({1, pages} | {1 + (pages - 1) * i // (count - 1) for i in range(count)})


def process_jobs(bindir, work, names):
    pages = os.path.join(bindir, 'imaging', 'bench_pages')
    split = os.path.join(bindir, 'batch', 'bench_split')
    bates = os.path.join(bindir, 'imaging', 'bench_bates')
    corpus = os.path.join(work, 'corpus')
    subprocess.run([pages, 'corpus', corpus], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    one, multi = os.path.join(corpus, 'one.tif'), os.path.join(corpus, 'multi.tif')
    singles = [os.path.join(corpus, 'one', n) for n in page_files(os.path.join(corpus, 'one'))]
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

    def page_of(source, n, name):
        """Page n of `source` alone, uncompressed, by tiffcp."""
        path = out(name)
        subprocess.run(['tiffcp', '-c', 'none', '%s,%d' % (source, n - 1), path], check=True)
        return path

    if 'split' in names:
        # Page n of the document, by libtiff itself, for the checks.
        refs = {n: page_of(doc500, n, 'ref500-%d.tif' % n) for n in sample(500)}

        def check_split(folder):
            def check():
                files = page_files(folder)
                if len(files) != 500:
                    raise RuntimeError('split wrote %d files' % len(files))
                for n, ref in refs.items():
                    wrong = tiffcmp(os.path.join(folder, files[n - 1]), ref)
                    if wrong:
                        raise RuntimeError('split page %d: %s' % (n, wrong))
                return '500 pages; pages %s as libtiff reads them' % ','.join(map(str, refs))
            return check

        def split_anchor_prepare():
            fresh(out('split-ours'), out('split-anchor'))()
            os.mkdir(out('split-anchor'))
        jobs.append(Job('split 500 pages', 'tiffsplit', split_anchor_prepare,
                        lambda: [([split, 'split', counter, doc500, out('split-ours')], None, True)],
                        lambda: [(['tiffsplit', doc500, out('split-anchor') + '/p'], None, True)],
                        check_split(out('split-ours')), check_split(out('split-anchor'))))

    def pdf_job(name, source):
        refs = {n: tiff_bits(page_of(source, n, 'ref-%s-%d.tif' % (os.path.basename(source), n))) for n in sample(200)}

        def check(path):
            def c():
                n = pdf_pages(path)
                if n != 200:
                    raise RuntimeError('%s has %d pages' % (path, n))
                for page, ref in refs.items():
                    prefix = path + '-img'
                    subprocess.run(['pdfimages', '-f', str(page), '-l', str(page), path, prefix], check=True)
                    got = [f for f in os.listdir(work) if f.startswith(os.path.basename(prefix))]
                    if len(got) != 1 or not got[0].endswith('.pbm'):
                        raise RuntimeError('%s page %d: images %s' % (path, page, got))
                    bits = pbm_bits(os.path.join(work, got[0]))
                    os.remove(os.path.join(work, got[0]))
                    if not same_bits(bits, ref):
                        raise RuntimeError('%s page %d is not the page of the TIFF file' % (path, page))
                return '200 pages; pages %s as in the TIFF file' % ','.join(map(str, refs))
            return c
        return Job(name, 'tiff2pdf', fresh(out('ours.pdf'), out('anchor.pdf')),
                   lambda: [([pages, 'pdf', source, out('ours.pdf')], None, True)],
                   lambda: [(['tiff2pdf', '-o', out('anchor.pdf'), source], None, True)],
                   check(out('ours.pdf')), check(out('anchor.pdf')))

    if 'pdf1' in names:
        jobs.append(pdf_job('PDF of 200 one-strip pages', one))
    if 'pdfN' in names:
        jobs.append(pdf_job('PDF of 200 pages in 26-row strips', multi))

    if 'merge' in names:
        total = sum(os.path.getsize(p) for p in singles)
        # The pages merged by libtiff itself, for the check.
        reference = out('merge-ref.tif')
        subprocess.run(['tiffcp'] + singles + [reference], check=True)

        def check_merge():
            wrong = tiffcmp(out('merged.tif'), reference)
            if wrong:
                raise RuntimeError('merge: ' + wrong)
            return '200 pages as tiffcp merges them'

        def check_cat():
            with open(out('cat.tif'), 'rb') as f:
                data = f.read()
            if len(data) != total or data != b''.join(open(p, 'rb').read() for p in singles):
                raise RuntimeError('cat wrote other bytes')
            return ''
        # Both written to disk: the merge syncs the file it makes.
        jobs.append(Job('merge of 200 page files (synced)', 'cat of the same bytes + sync',
                        fresh(out('merged.tif'), out('cat.tif')),
                        lambda: [([pages, 'merge', out('merged.tif')] + singles, None, True)],
                        lambda: [(['cat'] + singles, out('cat.tif'), True), (['sync', out('cat.tif')], None, True)],
                        check_merge, check_cat))

    def bates_job(pages_in, source):
        work_copy, g4 = out('stamp%d.tif' % pages_in), out('g4-%d.tif' % pages_in)
        printed = out('bates%d.txt' % pages_in)
        state = {'counter': 0}

        def prepare():
            fresh(work_copy, g4, printed)()
            shutil.copyfile(source, work_copy)

        def check_ours():
            # The next numbers, every page stamped: each differs from its
            # source page (tiffcmp), and the counter moved on by the pages.
            with open(printed) as f:
                said = f.read()
            expected = 'result=AB%07d' % (state['counter'] + 1)
            state['counter'] += pages_in
            if expected not in said:
                raise RuntimeError('the stamp said %r, not %s' % (said.strip(), expected))
            stored = subprocess.run(['sqlite3', bates_db, 'select batesnumber from tblBates'],
                                    capture_output=True, text=True).stdout.strip()
            if stored != str(state['counter']):
                raise RuntimeError('the counter is %s, not %d' % (stored, state['counter']))
            for n in sample(pages_in, 3):
                a = page_of(work_copy, n, 'stamped-%d.tif' % n)
                b = page_of(source, n, 'unstamped-%d.tif' % n)
                if not tiffcmp(a, b):
                    raise RuntimeError('page %d is not stamped' % n)
            return '%d pages stamped with the next numbers' % pages_in

        def check_anchor():
            wrong = tiffcmp(g4, source)
            if wrong:
                raise RuntimeError('tiffcp: ' + wrong)
            return ''
        return Job('Bates stamp of %d pages (synced)' % pages_in, 'tiffcp -c g4 + sync', prepare,
                   lambda: [([bates, bates_db, work_copy], printed, True)],
                   lambda: [(['tiffcp', '-c', 'g4', source, g4], None, True), (['sync', g4], None, True)],
                   check_ours, check_anchor)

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
        p = subprocess.run([program, '--benchmark_repetitions=%d' % rounds, '--benchmark_filter=' + filt,
                            '--benchmark_out=' + f.name, '--benchmark_out_format=json'],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        try:
            data = json.load(open(f.name))
        except ValueError:
            data = {'benchmarks': []}
    runs = {}
    for b in data['benchmarks']:
        if b.get('run_type') != 'iteration':
            continue
        if b.get('error_occurred'):
            raise RuntimeError('%s: %s' % (b['name'], b.get('error_message')))
        runs.setdefault(b['run_name'], []).append((b['wall_ms'] / 1e3, b['cpu_ms'] / 1e3, b['load']))
    if p.returncode != 0:
        raise RuntimeError('%s failed (%d): %s' % (os.path.basename(program), p.returncode, p.stderr.strip()[-2000:]))
    return runs, data.get('context', {})


def pair_row(job, anchor, anchor_runs, our_runs, note=''):
    ow, oc = med([x[0] for x in our_runs]), med([x[1] for x in our_runs])
    aw, ac = med([x[0] for x in anchor_runs]), med([x[1] for x in anchor_runs])
    load = med([x[2] for x in our_runs + anchor_runs])
    return (job, anchor, '%.1f ms / %.1f ms CPU' % (aw * 1e3, ac * 1e3), '%.1f ms / %.1f ms CPU' % (ow * 1e3, oc * 1e3),
            spread(our_runs, anchor_runs, 0), spread(our_runs, anchor_runs, 1), load, note)


def inprocess_rows(bindir, rounds, names):
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    kinds = ['SQLite'] + (['PostgreSQL'] if os.environ.get('MIRL_TEST_PG') else [])
    rows = []
    if 'archive' in names:
        runs, ctx = gbench(os.path.join(bindir, 'archive', 'bench_archive'), rounds,
                           '^Archive1000x10pages/(Run|DurableFloor|CpRm)/[^/]+/iter', env)
        for k in kinds:
            run = runs['Archive1000x10pages/Run/%s/iterations:1/manual_time' % k]
            rows.append(pair_row('archive 1,000 docs x 10 pages, %s' % k, 'durable floor',
                                 runs['Archive1000x10pages/DurableFloor/%s/iterations:1/manual_time' % k], run,
                                 ctx.get('postgresql', '') if k == 'PostgreSQL' else ''))
            rows.append(pair_row('archive 1,000 docs x 10 pages, %s' % k, 'cp -n + rm (nothing flushed)',
                                 runs['Archive1000x10pages/CpRm/%s/iterations:1/manual_time' % k], run))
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
    ap.add_argument('--build', default=os.path.join(ROOT, 'build'))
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
    lines = ['| job | anchor | anchor: wall / CPU | ours: wall / CPU | wall ratio min / median / max | '
             'CPU ratio min / median / max | load | checked, notes |',
             '|---|---|---|---|---|---|---|---|']
    for job, anchor, at, ot, wr, cr, load, note in rows:
        lines.append('| %s | %s | %s | %s | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %.1f | %s |' % (
            (job, anchor, at, ot) + tuple(wr) + tuple(cr) + (load, note)))
    text = '\n'.join(lines) + '\n\n%d rounds, medians of whole processes, on %d cores; %s\n' % (
        a.rounds, os.cpu_count(), time.strftime('%Y-%m-%d %H:%M'))
    print(text, flush=True)
    if out:
        with open(out, 'w') as f:
            f.write(text)


if __name__ == '__main__':
    sys.exit(main())
