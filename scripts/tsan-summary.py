#!/usr/bin/env python3
"""Sorts the reports of a ThreadSanitizer run of the suite (scripts/tsan-suite.sh).

    tsan-summary.py LOG_DIR

Reads LOG_DIR/tsan.<program>.<pid> and puts every report in one of two groups:

- own: a racing access, or a lock of the cycle, is made by our code (the
  program's or a test's; Qt's inline templates compiled into it count as ours,
  since the data they touch is ours);
- library: every such access or lock is inside Qt, glibc or the client library,
  our code at most further up the stack (it called the library).

Prints the count of each group, then each kind of report once with how often
it came and one file that has it, own reports first. Exits 1 when there is an
own report.
"""
import collections
import glob
import os
import re
import sys

OURS = re.compile(r'\((velmo|\w+_tst_\w+)\+0x[0-9a-f]+\)')
# Code that moc generates into our binaries is Qt's machinery.
GENERATED = re.compile(r'/moc_\w+\.cpp:|_autogen/')
FRAME = re.compile(r'^\s+#\d+ ')
ACCESS = re.compile(r'^\s*(Write|Read|Previous|Atomic|Mutex M\d+ acquired)')


def short(frame):
    match = re.match(r'\s+#\d+ (.*) (\S+) \((\S+)\)$', frame)
    if not match:
        return frame.strip()[:100]
    function, source, module = match.groups()
    if source == '<null>':
        return module.split('+')[0] + ' ' + function[:60]
    return function[:60] + ' ' + os.path.basename(source)


def reports(folder):
    for path in sorted(glob.glob(os.path.join(folder, 'tsan.*'))):
        program = os.path.basename(path).split('.')[1]
        with open(path, errors='replace') as file:
            text = file.read()
        for block in text.split('==================\n'):
            warning = re.search(r'WARNING: ThreadSanitizer: ([^(\n]*)', block)
            if not warning:
                continue
            tops = []
            for section in re.split(r'\n\s*\n', block):
                lines = [line for line in section.splitlines() if line.strip()]
                if not lines or not (ACCESS.match(lines[0]) or 'WARNING' in lines[0]):
                    continue
                frames = [line for line in lines if FRAME.match(line) and 'libtsan' not in line]
                if frames:
                    tops.append(frames[0])
            own = any(OURS.search(top) and not GENERATED.search(top) for top in tops)
            kind = warning.group(1).strip()
            yield program, path, own, (kind, tuple(sorted({short(top) for top in tops})))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    counts = collections.Counter()
    kinds = collections.Counter()
    example = {}
    programs = collections.defaultdict(set)
    for program, path, own, key in reports(sys.argv[1]):
        group = 'own' if own else 'library'
        counts[group] += 1
        kinds[(group, key)] += 1
        example.setdefault((group, key), path)
        programs[(group, key)].add(program)
    print(f"reports: {sum(counts.values())}; own: {counts['own']}; library: {counts['library']}")
    for group in ('own', 'library'):
        for (kind_group, (kind, tops)), count in kinds.most_common():
            if kind_group != group:
                continue
            names = sorted(programs[(kind_group, (kind, tops))])
            print(f"\n{group} {count}x {kind} in {', '.join(names[:4])}"
                  f"{' …' if len(names) > 4 else ''}\n  e.g. {example[(kind_group, (kind, tops))]}")
            for top in tops:
                print(f"  at {top}")
    return 1 if counts['own'] else 0


if __name__ == '__main__':
    sys.exit(main())
