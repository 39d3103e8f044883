#!/usr/bin/env python3
"""Races a weekly run in one process against a reset in another and counts
what a reset beside a run left behind.

    bench/reset_race.py --cli build/tavrelorrin-cli [--races 8] [--reset regen|business|both] [--links]

Each race starts from the same state (no stored business data, one stock
snapshot), starts run_weekly_cockpit over the generated pharmacy's first week,
and after an offset spread evenly over 0.05 to 0.6 s calls
reset_inventory_prediction_data with regenerateKey (regen),
reset_business_diagnosis_data (business) or the two in turn (both). Then it
asks the data-quality check whether the pharmacy's own files are still taken
as its own. It prints, per race and in total: races run, pharmacies refused
afterwards (the own files refused as another pharmacy's), datasets left by
failed runs, and runs that failed halfway (a failure other than the missing
stock snapshot a reset before the run leaves), and stored data left after a
reset that answered (datasets, prediction snapshots or weekly runs: a run that
began before the reset must end before it, so a reset leaves none).

With --links the data folder is reached through two links, each in an
XDG_DATA_HOME of its own: the run goes through one, the reset through the
other.

Everything is written below a work folder of its own (removed at the end
unless --work is given).
"""

import argparse
import json
import os
import subprocess
import sys
import time
from datetime import date, timedelta
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "soak"))
import tavrel_cli as t  # noqa: E402

NO_STOCK = "現在庫CSVが未インポートです"
OTHER_PHARMACY = "異なる薬局"


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--cli", required=True, help="tavrelorrin-cli to race")
    p.add_argument("--datagen", help="tavrelorrin-datagen (default: beside --cli)")
    p.add_argument("--races", type=int, default=8)
    p.add_argument("--reset", choices=("regen", "business", "both"), default="regen")
    p.add_argument("--profile", default="small")
    p.add_argument("--links", action="store_true", help="run and reset through two links to one data folder")
    p.add_argument("--work", help="work folder to keep (default: a temporary one, removed)")
    return p.parse_args()


def offsets(count):
    if count == 1:
        return [0.05]
    return [0.05 + 0.55 * i / (count - 1) for i in range(count)]


def reset_call(kind):
    if kind == "regen":
        return "reset_inventory_prediction_data", {"regenerateKey": True}
    return "reset_business_diagnosis_data", None


def dataset_files(app):
    folder = app / "receipt_datasets"
    return sorted(p.name for p in folder.glob("*.json")) if folder.is_dir() else []


def stored_business_data(app):
    return sum(len(list((app / store).glob("*.json"))) if (app / store).is_dir() else 0
               for store in ("receipt_datasets", "weekly_cockpit")) + (
        len([p for p in (app / "inventory_predictions").glob("inventory_prediction_*.json")])
        if (app / "inventory_predictions").is_dir() else 0)


def race(cli, app, kind, offset, run_request, quality_request, stock_payload, run_env, reset_cli):
    cli.ok("reset_business_diagnosis_data")
    cli.ok("import_stock_snapshot_command", stock_payload)
    args = [cli.program, "run_weekly_cockpit", json.dumps({"request": run_request}, ensure_ascii=False)]
    run = subprocess.Popen(args, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    time.sleep(offset)
    command, payload = reset_call(kind)
    reset = reset_cli.call(command, payload)
    out, _ = run.communicate()
    # Counted once the run too has ended: what it stored after the reset
    # answered is there now.
    left_after_reset = stored_business_data(app) if reset.ok else 0
    run_ok = run.returncode == 0
    run_text = out.decode("utf-8", "replace").strip()
    left = dataset_files(app)

    quality = cli.call("analyze_inventory_data_quality", {"request": quality_request})
    refused = OTHER_PHARMACY in quality.text or "UNSAFE_OUTPUT_DETECTED" in quality.text
    return {
        "reset_ok": reset.ok,
        "run_ok": run_ok,
        "refused": refused,
        "left_by_failed_run": (not run_ok) and bool(left),
        "failed_halfway": (not run_ok) and NO_STOCK not in run_text,
        "left_after_reset": left_after_reset > 0,
        "run_text": run_text[:160],
    }


def main():
    a = parse_args()
    cli_path = Path(a.cli).resolve()
    datagen = Path(a.datagen).resolve() if a.datagen else cli_path.parent / "tavrelorrin-datagen"
    work, temporary = t.make_work_folder(a.work, "tavrel-reset-race-")
    try:
        env, app = t.work_environment(work)
        cli = t.Cli(cli_path, env, work / "calls.log", brief=True)
        run_env, reset_cli = env, cli
        if a.links:
            app.mkdir(parents=True, exist_ok=True)
            envs = []
            for name in ("one", "two"):
                xdg = work / "links" / name
                xdg.mkdir(parents=True)
                (xdg / "tavrelorrin").symlink_to(app, target_is_directory=True)
                envs.append(dict(env, XDG_DATA_HOME=str(xdg)))
            run_env = envs[0]
            reset_cli = t.Cli(cli_path, envs[1], work / "calls.log", brief=True)
        data = work / "pharmacy"
        manifest, weeks = t.generate(datagen, data, a.profile, distinctive=False)
        mapping = t.set_up_pharmacy(cli, data, manifest, weeks)
        week = weeks[0]
        files = [str(data / f) for f in week["claimsFiles"]]
        drug_master = str(data / manifest["drugMaster"]["csv"])
        last = date.fromisoformat(week["lastDay"])
        prediction = t.prediction_request(str(last + timedelta(days=1)), str(last + timedelta(days=7)), files,
                                          drug_master)
        run_request = {"prediction": prediction, "stockSnapshotId": None, "highCostOrderAmountThreshold": 10000}
        stock_payload = {"request": {"filePath": str(data / week["stockCsv"]), "stockAsOfDate": week["lastDay"],
                                     "columnMapping": mapping}}

        kinds = ["regen", "business"] if a.reset == "both" else [a.reset]
        totals = {"races": 0, "refused": 0, "left": 0, "halfway": 0, "after_reset": 0}
        for i, offset in enumerate(offsets(a.races)):
            kind = kinds[i % len(kinds)]
            r = race(cli, app, kind, offset, run_request, prediction, stock_payload, run_env, reset_cli)
            totals["races"] += 1
            totals["refused"] += r["refused"]
            totals["left"] += r["left_by_failed_run"]
            totals["halfway"] += r["failed_halfway"]
            totals["after_reset"] += r["left_after_reset"]
            print(f"race {i + 1}: {kind} reset at {offset:.2f} s: reset {'ok' if r['reset_ok'] else 'FAILED'}, "
                  f"run {'ok' if r['run_ok'] else 'failed: ' + r['run_text']}"
                  f"{', own files REFUSED' if r['refused'] else ''}"
                  f"{', dataset LEFT by the failed run' if r['left_by_failed_run'] else ''}"
                  f"{', stored data LEFT after the reset' if r['left_after_reset'] else ''}", flush=True)
        print(f"races run: {totals['races']}")
        print(f"pharmacies refused afterwards: {totals['refused']}")
        print(f"datasets left by failed runs: {totals['left']}")
        print(f"runs failed halfway: {totals['halfway']}")
        print(f"stored data left after a reset: {totals['after_reset']}")
        return 0
    finally:
        if temporary:
            t.remove_work_folder(work)


if __name__ == "__main__":
    t.main_guard(main)
