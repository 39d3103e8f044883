#!/usr/bin/env python3
"""Races reads on a fresh install and counts the rounds that left folders
behind.

    bench/fresh_read_race.py --cli build/tavrelorrin-cli [--rounds 50] [--min 20] [--max 50]

Each round points XDG_DATA_HOME at a folder that does not exist yet and
starts 20 to 50 reads at once (the read commands of the stores a reset
clears, in turn). A read on a fresh install finds nothing stored, so when all
have answered neither the data folder nor the XDG_DATA_HOME folder may be
left. It prints the rounds run, the rounds that left something behind, and
the reads that did not answer as on an empty install.

Everything is written below a work folder of its own, removed at the end.
"""

import argparse
import random
import subprocess
import sys
import tempfile
from pathlib import Path

READS = [
    ("get_receipt_datasets", "[]"),
    ("get_stock_snapshots", "[]"),
    ("get_inventory_prediction_snapshots", "[]"),
    ("get_latest_weekly_cockpit", "null"),
]


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--cli", required=True, help="tavrelorrin-cli to race")
    p.add_argument("--rounds", type=int, default=50)
    p.add_argument("--min", type=int, default=20, help="fewest reads at once")
    p.add_argument("--max", type=int, default=50, help="most reads at once")
    p.add_argument("--seed", type=int, default=44)
    return p.parse_args()


def main():
    args = parse_args()
    rng = random.Random(args.seed)
    left, wrong = 0, 0
    with tempfile.TemporaryDirectory(prefix="tavrel-fresh-race-") as work:
        for i in range(args.rounds):
            xdg = Path(work) / f"round-{i}" / "xdg"
            xdg.parent.mkdir()
            env = {"XDG_DATA_HOME": str(xdg), "HOME": str(xdg.parent), "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin"}
            count = rng.randint(args.min, args.max)
            calls = [READS[n % len(READS)] for n in range(count)]
            procs = [(expected, subprocess.Popen([args.cli, command], env=env, stdout=subprocess.PIPE,
                                                 stderr=subprocess.DEVNULL, text=True))
                     for command, expected in calls]
            for expected, proc in procs:
                out, _ = proc.communicate()
                if proc.returncode != 0 or out.strip() != expected:
                    wrong += 1
                    if wrong <= 3:
                        print(f"  round {i}: exit {proc.returncode}: {out.strip()[:200]}", file=sys.stderr)
            if xdg.exists():
                left += 1
                what = sorted(str(p.relative_to(xdg.parent)) for p in xdg.parent.rglob("*"))
                print(f"  round {i} ({count} reads) left: {', '.join(what)}")
    print(f"rounds {args.rounds}, rounds leaving folders {left}, reads answering otherwise {wrong}")
    return 1 if left or wrong else 0


if __name__ == "__main__":
    sys.exit(main())
