#!/usr/bin/env python3
"""A year of weekly use with interruptions loses nothing.

Week after week through tavrelorrin-cli on the generator's weekly files, as
the pharmacist works: import the week's stock CSV, run the weekly update on
the week's claims files (every fifth week with the week before's files once
more), decide on the rows, export the weekly CSV, save the order-list PDF, and
every few weeks make the adopted-drug CSV. Faults are injected into those
calls, spread evenly over the calls and the kinds:

- kill: SIGKILL at a random moment of the call;
- file size: RLIMIT_FSIZE, so that a write stops half-way (EFBIG), or the
  process dies of SIGXFSZ at that write;
- disk full: the data's file system left with a random few bytes free. The
  data folder and the exports live on a tmpfs of their own, in a private
  mount namespace (as root, or through a user namespace); where neither is
  allowed, a file size limit stands in;

and between the calls, behind the program's back:

- damage: a stored file emptied or cut short, once a week, each store in
  turn; every listing must answer (the store's own listing with an error
  where it must refuse a damaged file, none with a crash), a rewrite of a
  damaged run must be refused, and once the file is back, the store's
  listing answers as before;
- key lost: the key file emptied; the next run must fail, not run on.

A call that fails must answer with an error object (exit status 1), never
as a success; a failed call leaves no record and no temporary file behind; a
killed call leaves at most its one record, whole. After every fault every
listing reads and every stored JSON file parses; the call is then made
again without a fault and must succeed. At the end every run, decision,
CSV, PDF and stock import that was answered as done is on disk as answered,
every claims file is stored exactly once with all its dispensing events,
and the business-data reset clears the year.

    weekly_soak.py --cli build/tavrelorrin-cli --datagen build/tavrelorrin-datagen
                   [--profile weekly-small|busy-year] [--weeks N] [--seed N] [--work DIR] [--keep]
                   [--disk auto|tmpfs|file-size]

The full year: make soak (52 weeks of busy-year).
"""

import argparse
import hashlib
import json
import math
import os
import random
import shutil
import signal
import subprocess
import sys
import time
from datetime import date, timedelta
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tavrel_cli as t  # noqa: E402
from tavrel_cli import Fault, fail  # noqa: E402

NAMESPACE_MARK = "TAVREL_SOAK_NAMESPACE"
IN_PROCESS_FAULTS = ["kill", "file_size", "disk_full"]
BUSINESS_FOLDERS = ("receipt_datasets", "inventory_predictions", "weekly_cockpit")


# ---- a file system that can be filled ----------------------------------------

def namespace_command():
    """The unshare call that gives a private mount namespace where a tmpfs
    can be mounted, or None."""
    probe = 'd=$(mktemp -d) && mount -t tmpfs -o size=1m tmpfs "$d"; r=$?; umount "$d" 2>/dev/null; rmdir "$d"; exit $r'
    candidates = [["unshare", "--mount", "--propagation", "private"]] if os.geteuid() == 0 else []
    candidates.append(["unshare", "--map-root-user", "--mount"])
    for command in candidates:
        try:
            if subprocess.run(command + ["sh", "-c", probe], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return command
        except OSError:
            pass
    return None


class Disk:
    """The tmpfs below which the data folder and the exports live; `fill`
    shrinks it to what it holds plus a few bytes."""

    def __init__(self, mount_point, size):
        self.mount_point, self.size = str(mount_point), size
        Path(mount_point).mkdir(parents=True, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", self.mount_point],
                       check=True)

    def used(self):
        s = os.statvfs(self.mount_point)
        return (s.f_blocks - s.f_bfree) * s.f_frsize

    def fill(self, free):
        size = (self.used() + free + 4095) // 4096 * 4096
        subprocess.run(["mount", "-o", f"remount,size={size}", self.mount_point], check=True)

    def empty(self):
        subprocess.run(["mount", "-o", f"remount,size={self.size}", self.mount_point], check=True)

    def unmount(self):
        subprocess.run(["umount", self.mount_point], check=False)


# ---- the year ---------------------------------------------------------------

class Soak:
    def __init__(self, args, work, disk):
        self.args, self.work, self.disk = args, work, disk
        self.rng = random.Random(args.seed)
        root = Path(disk.mount_point) if disk else work / "fs"
        self.env, self.app = t.work_environment(root)
        self.exports = root / "exports"
        self.exports.mkdir(parents=True, exist_ok=True)
        self.cli = t.Cli(args.cli, self.env, work / "cli.log", brief=True)
        # What the program answered as done, to be found on disk at the end.
        self.runs = {}             # run id -> digest of the run as last answered (None: unknown after an interruption)
        self.run_attempts = 0
        self.stock_ids = set()
        self.exported = []         # (path, rows) of weekly CSVs answered as written
        self.pdfs = []             # (path, bytes)
        self.market_csvs = []
        self.killed_imports = self.killed_runs = 0
        self.expected_events = 0
        self.fed = {}              # claims file bytes digest -> path, of every file fed
        self.stored = set()        # digests of the claims files some saved dataset holds
        self.preferred = False
        self.faults = {}           # (step, kind) -> count
        self.durations = {}        # step -> seconds of its last clean call
        self.written_by = {}       # step -> most bytes a clean call added
        self.outcomes = {"success": 0, "failure": 0, "killed": 0, "success under fault": 0}
        self.damages = {}          # store -> count
        self.verified = {}         # stored file -> (size, mtime) already parsed
        self.temporary_seen = set()

    # -- faults --

    def pick_fault(self, step, rate=0.45):
        if self.rng.random() >= rate:
            return None
        counts = [self.faults.get((step, k), 0) for k in IN_PROCESS_FAULTS]
        kinds = [k for k, c in zip(IN_PROCESS_FAULTS, counts) if c == min(counts)]
        kind = self.rng.choice(kinds)
        self.faults[(step, kind)] = self.faults.get((step, kind), 0) + 1
        expected = self.durations.get(step, 0.3)
        written = max(self.written_by.get(step, 4096), 4096)
        if kind == "kill":
            return Fault("kill", seconds=self.rng.uniform(0.0, 1.1) * expected)
        if kind == "file_size":
            return Fault("file_size", limit=int(math.exp(self.rng.uniform(math.log(64), math.log(written)))),
                         deadly=self.rng.random() < 0.3)
        free = int(math.exp(self.rng.uniform(math.log(512), math.log(written * 2))))
        if self.disk is None:
            return Fault("file_size", limit=free)  # the stand-in where no tmpfs can be mounted
        return Fault("disk_full", free=free)

    def call(self, step, command, payload, fault):
        """One call with its fault; (outcome, answer) with outcome one of
        success, failure, killed."""
        if fault and fault.kind == "disk_full":
            self.disk.fill(fault.free)
        used_before = self.bytes_on_disk()
        try:
            answer = self.cli.call(command, payload, fault)
        finally:
            if fault and fault.kind == "disk_full":
                self.disk.empty()
        ours = fault and ((fault.kind == "kill" and answer.status == -signal.SIGKILL) or
                          (fault.kind == "file_size" and fault.deadly and answer.status == -signal.SIGXFSZ))
        if ours:
            outcome = "killed"
        else:
            outcome = "success" if t.check_answer_shape(answer) else "failure"
            if outcome == "failure" and not fault:
                fail(f"{step} failed without a fault: " + answer.describe())
        if outcome == "success" and not fault:
            self.durations[step] = answer.seconds
            self.written_by[step] = max(self.written_by.get(step, 0), self.bytes_on_disk() - used_before)
        key = "success under fault" if outcome == "success" and fault else outcome
        self.outcomes[key] += 1
        return outcome, answer

    def attempt(self, step, command, payload, before, after, fault=None):
        """Makes the call, with `fault` or one picked for the step, and again
        without a fault until it succeeds. `before()` notes what the call may
        change; `after(outcome, answer, noted)` checks it."""
        fault = fault if fault is not None else self.pick_fault(step)
        self.last_outcomes = []
        for _ in range(3):
            noted = before()
            temporary = self.temporary_files()
            outcome, answer = self.call(step, command, payload, fault)
            self.last_outcomes.append(outcome)
            if fault:
                self.log_fault(step, fault, outcome, answer)
            if outcome != "success":
                new_temporary = self.temporary_files() - temporary
                if outcome == "failure" and new_temporary:
                    fail(f"{step} failed ({answer.describe()}) and left {sorted(new_temporary)}")
            after(outcome, answer, noted)
            if fault:
                self.check_everything_reads()
            if outcome == "success":
                return answer.json
            fault = None
        fail(f"{step} did not succeed when made again")

    def log_fault(self, step, fault, outcome, answer):
        detail = answer.json.get("message") if outcome == "failure" and isinstance(answer.json, dict) else ""
        print(f"  fault {step}: {fault.describe()} -> {outcome} {detail}", flush=True)

    # -- the disk --

    def bytes_on_disk(self):
        return sum(p.stat().st_size for root in (self.app, self.exports) for p in root.rglob("*") if p.is_file())

    def temporary_files(self):
        return {name for name in t.stored_files(self.app) if t.is_temporary(name)}

    def business_files(self, folder):
        """The folder's stored files by name, each with its size and time of
        change: a rewrite shows in them."""
        path = self.app / folder
        if not path.exists():
            return {}
        return {p.name: (p.stat().st_size, p.stat().st_mtime_ns) for p in path.iterdir() if p.name.endswith(".json")}

    def run_file(self, run_id):
        path = self.app / "weekly_cockpit" / f"{run_id}.json"
        return path.read_bytes() if path.exists() else None

    def check_stored_files(self):
        for name, path in t.stored_files(self.app).items():
            if t.is_temporary(name):
                if name not in self.temporary_seen:
                    self.temporary_seen.add(name)
                continue
            stat = path.stat()
            if self.verified.get(name) == (stat.st_size, stat.st_mtime_ns):
                continue
            if name.endswith(".json"):
                try:
                    json.loads(path.read_bytes().decode("utf-8"))
                except ValueError as e:
                    fail(f"{name} is half-written or damaged ({stat.st_size} bytes): {e}")
            elif name == "inventory_patient_key.bin" and stat.st_size != 32:
                fail(f"the key file holds {stat.st_size} bytes")
            self.verified[name] = (stat.st_size, stat.st_mtime_ns)

    def check_everything_reads(self):
        self.check_stored_files()
        return t.check_listings(self.cli)

    # -- the steps of a week --

    def import_stock(self, week, mapping):
        payload = {"request": {"filePath": str(self.data / week["stockCsv"]), "stockAsOfDate": week["lastDay"],
                               "columnMapping": mapping}}
        listed = lambda: {s["stockSnapshotId"] for s in self.cli.ok("get_stock_snapshots")}  # noqa: E731

        def after(outcome, answer, before):
            now = listed()
            if outcome == "success":
                sid = answer.json["snapshot"]["stockSnapshotId"]
                if sid not in now or len(now - before) != 1:
                    fail(f"the stock import answered {sid}, the listing shows {sorted(now - before)} new")
                self.stock_ids.add(sid)
            elif len(now - before) > (1 if outcome == "killed" else 0):
                fail(f"a {outcome} stock import left {sorted(now - before)}")
            self.killed_imports += outcome == "killed"
        return self.attempt("import", "import_stock_snapshot_command", payload, listed, after)

    def run_week(self, request, digests, fault=None):
        def before():
            self.run_attempts += 1
            return {f: self.business_files(f) for f in BUSINESS_FOLDERS}

        def after(outcome, answer, noted):
            now = {f: self.business_files(f) for f in BUSINESS_FOLDERS}
            new_runs = set(now["weekly_cockpit"]) - set(noted["weekly_cockpit"])
            changed = [n for n, b in noted["weekly_cockpit"].items() if now["weekly_cockpit"].get(n) != b]
            if changed:
                fail(f"a weekly run ({outcome}) changed earlier runs: {changed}")
            for folder in ("receipt_datasets", "inventory_predictions"):
                gone = set(noted[folder]) - set(now[folder])
                if gone or len(set(now[folder]) - set(noted[folder])) > 1:
                    fail(f"a weekly run ({outcome}) removed {sorted(gone)} or added more than one file to {folder}")
            if set(now["receipt_datasets"]) - set(noted["receipt_datasets"]):
                self.stored |= set(digests)  # the new dataset holds every file of the selection not stored before
            if outcome == "success" and not set(digests) <= self.stored:
                fail("a weekly run answered as done, but its new claims files were stored in no dataset "
                     f"(answered import summary {answer.json['importSummary']})")
            if outcome == "success":
                run = answer.json
                if new_runs != {run["id"] + ".json"}:
                    fail(f"the run answered as {run['id']} left {sorted(new_runs)}")
                if json.loads(self.run_file(run["id"])) != run:
                    fail("the stored run is not the run answered")
                self.runs[run["id"]] = digest(run)
            elif outcome == "failure" and new_runs:
                fail(f"a failed weekly run ({answer.describe()}) left {sorted(new_runs)}")
            else:
                for name in new_runs:  # killed after the save: a whole run nobody was told of
                    self.runs[name[:-5]] = digest(json.loads(self.run_file(name[:-5])))
            self.killed_runs += outcome == "killed"
        return self.attempt("run", "run_weekly_cockpit", {"request": request}, before, after, fault)

    def decide(self, run):
        payload = {"request": t.decisions_for(run)}

        def after(outcome, answer, before):
            now = self.run_file(run["id"])
            if outcome == "success":
                if json.loads(now) != answer.json:
                    fail("the decided run on disk is not the run answered")
                self.runs[run["id"]] = digest(answer.json)
            elif outcome == "failure" and now != before:
                fail(f"a failed decision update ({answer.describe()}) changed the run")
            else:
                json.loads(now)  # the old run or the new one, whole
        return self.attempt("decide", "update_weekly_cockpit_decisions", payload,
                            lambda: self.run_file(run["id"]), after)

    def export_csv(self, run, folder):
        payload = {"request": {"runId": run["id"], "outputDir": str(folder), "csvWithBom": False, "decimalPlaces": 1}}
        approved = len({o["drugKey"] for o in t.approved_orders(run)})

        def before():
            return self.run_file(run["id"]), set(folder.iterdir())

        def after(outcome, answer, noted):
            stored, files = noted
            now = self.run_file(run["id"])
            new = [p for p in set(folder.iterdir()) - files if not t.is_temporary(p.name)]
            for path in new:
                rows = path.read_text("utf-8").count("\n") - 1
                if rows != approved:
                    fail(f"{path.name} ({outcome}) holds {rows} rows, the run {approved} approved")
            if outcome == "success":
                path = Path(answer.json["outputCsvPath"])
                if [path] != new or answer.json["exportedRowCount"] != approved:
                    fail(f"the weekly CSV answered {answer.text}, new files {new}")
                stored_run = json.loads(now)
                if stored_run.get("outputCsvFileName") != path.name:
                    fail("the run does not name its weekly CSV")
                self.runs[run["id"]] = digest(stored_run)
                self.exported.append((path, approved))
            elif outcome == "failure" and now != stored:
                fail(f"a failed CSV export ({answer.describe()}) changed the run")
            elif outcome == "killed":
                json.loads(now)
                self.runs[run["id"]] = None  # with or without the CSV's name until the next export
            if outcome == "failure" and [p for p in set(folder.iterdir()) - files if t.is_temporary(p.name)]:
                fail("a failed CSV export left a temporary file in the export folder")
        return self.attempt("csv", "export_weekly_cockpit_csv", payload, before, after)

    def save_pdf(self, run, folder):
        pdf = t.order_list_pdf(t.approved_orders(run))
        payload = {"request": {"outputDir": str(folder), "pdfBytes": list(pdf), "weeklyCockpitRunId": run["id"]}}

        def before():
            return self.run_file(run["id"]), set(folder.iterdir())

        def after(outcome, answer, noted):
            stored, files = noted
            now = self.run_file(run["id"])
            new = [p for p in set(folder.iterdir()) - files if not t.is_temporary(p.name)]
            for path in new:
                if path.read_bytes() != pdf:
                    fail(f"{path.name} ({outcome}) does not hold the PDF sent")
            if outcome == "success":
                path = Path(answer.json["outputPdfPath"])
                if [path] != new or answer.json["byteCount"] != len(pdf):
                    fail(f"the PDF save answered {answer.text}, new files {new}")
                stored_run = json.loads(now)
                if stored_run.get("outputPdfFileName") != path.name:
                    fail("the run does not name its PDF")
                self.runs[run["id"]] = digest(stored_run)
                self.pdfs.append((path, pdf))
            elif outcome == "failure" and now != stored:
                fail(f"a failed PDF save ({answer.describe()}) changed the run")
            elif outcome == "killed":
                json.loads(now)
                self.runs[run["id"]] = None
        return self.attempt("pdf", "save_order_recommendation_pdf", payload, before, after)

    def market_csv(self, files, folder):
        payload = {"filePaths": files, "sourceKind": "auto", "outputDir": str(folder), "includeQuantityStats": True,
                   "csvWithBom": True, "drugMasterPath": self.drug_master, "savedDatasetIds": []}

        def before():
            return set(folder.iterdir()), self.business_files("receipt_datasets")

        def after(outcome, answer, noted):
            files_before, datasets = noted
            if self.business_files("receipt_datasets") != datasets:
                fail("an adopted-drug export of stored claims files changed the saved datasets")
            new = [p for p in set(folder.iterdir()) - files_before if not t.is_temporary(p.name)]
            if outcome == "success":
                if not answer.json.get("success") or [str(p) for p in new] != [answer.json["outputCsvPath"]]:
                    fail(f"the adopted-drug export answered {answer.text[:300]}, new files {new}")
                self.market_csvs.append(new[0])
        return self.attempt("market", "anonymize_and_export_market_csv", payload, before, after)

    # -- behind the program's back --

    def damage(self, run):
        """Empties or cuts short one stored file; every listing answers, the
        store's own with an error; a damaged run is not rewritten; with the
        file back everything reads as before."""
        # Which listing reads each store, and whether it must refuse a
        # damaged file: the stock snapshot, column mapping and run listings
        # pass over a file that does not parse, and a damaged consent reads
        # as no consent.
        stores = {
            "receipt_datasets": ("get_receipt_datasets", True),
            "inventory_predictions": ("get_inventory_prediction_snapshots", True),
            "weekly_cockpit": ("get_latest_weekly_cockpit", False),
            "stock_snapshots": ("get_stock_snapshots", False),
            "stock_column_mappings": ("list_stock_column_mappings_command", False),
            "settings.json": ("get_settings", True),
            "history.json": ("get_conversion_history", True),
            "legal_consent.json": ("get_legal_consent", False),
            "hot_code_master": ("get_hot_code_master_summary_command", True),
            "order_recommendation": ("get_preferred_order_packages_command", True),
        }

        def store_of(name):
            store = name.split("/")[0]
            if store == "inventory_predictions" and not name.startswith("inventory_predictions/inventory_prediction_"):
                return None  # the correction files beside the snapshots
            return store if store in stores and name.endswith(".json") else None

        files = [(store_of(name), name, path) for name, path in t.stored_files(self.app).items() if store_of(name)]
        counts = {s: self.damages.get(s, 0) for s in {f[0] for f in files}}
        candidates = [f for f in files if counts[f[0]] == min(counts.values())]
        store, name, path = self.rng.choice(sorted(candidates, key=lambda c: c[1]))
        self.damages[store] = self.damages.get(store, 0) + 1
        listing, must_refuse = stores[store]
        before = self.cli.ok(listing)
        original = path.read_bytes()
        length = 0 if self.rng.random() < 0.3 else self.rng.randrange(0, max(1, len(original) - 2))
        path.write_bytes(original[:length])
        refused = []
        for command in t.LISTINGS:
            answer = self.cli.call(command)
            if not t.check_answer_shape(answer):
                refused.append(command)
            elif command == listing and answer.json != before:
                refused.append(f"({command} without it)")
        if must_refuse and listing not in refused:
            fail(f"{name} cut to {length} of {len(original)} bytes, and {listing} still answered as if whole")
        rewrite = ""
        if store == "weekly_cockpit" and name == f"weekly_cockpit/{run['id']}.json":
            answer = self.cli.call("update_weekly_cockpit_decisions", {"request": t.decisions_for(run)})
            if t.check_answer_shape(answer) or path.read_bytes() != original[:length]:
                fail("a decision update went ahead on a damaged run file")
            rewrite = ", its decision update refused"
        print(f"  damage: {name} cut to {length} of {len(original)} bytes -> refused by {', '.join(refused) or 'none'}"
              f"{rewrite}", flush=True)
        path.write_bytes(original)
        if self.cli.ok(listing) != before:
            fail(f"with {name} back, {listing} answers otherwise than before")

    def lose_key(self, request):
        """The key file emptied behind the program's back: the next weekly
        run must fail (the stored data are another pharmacy's to a new key)
        rather than mix identifiers; with the key back, the run works."""
        key = self.app / "inventory_patient_key.bin"
        original = key.read_bytes()
        key.write_bytes(b"")
        listed = {f: self.business_files(f) for f in BUSINESS_FOLDERS}
        self.run_attempts += 1
        answer = self.cli.call("run_weekly_cockpit", {"request": request})
        if t.check_answer_shape(answer):
            fail("a weekly run went ahead with a lost key: " + answer.describe()[:300])
        if set(self.business_files("weekly_cockpit")) != set(listed["weekly_cockpit"]):
            fail("a weekly run refused for a lost key left a run")
        print(f"  key lost: the run answered {answer.json['code']} {answer.json['message']}", flush=True)
        key.write_bytes(original)
        self.check_everything_reads()

    # -- the year --

    def year(self):
        a = self.args
        self.data = self.work / "data"
        manifest, weeks = t.generate(a.datagen, self.data, a.profile, seed=a.seed, distinctive=False)
        self.drug_master = str(self.data / manifest["drugMaster"]["csv"])
        count = min(a.weeks or len(weeks), len(weeks))
        print(f"soak: {a.profile} seed {a.seed}, {count} of {len(weeks)} weeks from {weeks[0]['firstDay']}, "
              f"faults into {'a tmpfs' if self.disk else 'file size limits (no tmpfs here)'}, work {self.work}",
              flush=True)
        mapping = t.set_up_pharmacy(self.cli, self.data, manifest, weeks)
        key_week = max(2, count * 3 // 4)
        started = time.monotonic()
        for week in weeks[:count]:
            n = week["number"]
            self.import_stock(week, mapping)
            files = [str(self.data / f) for f in week["claimsFiles"]]
            for f in files:
                digest = hashlib.sha256(Path(f).read_bytes()).hexdigest()
                if digest not in self.fed:
                    self.fed[digest] = f
                    self.expected_events += drug_lines(Path(f))
            if n % 5 == 0:
                files += [str(self.data / f) for f in weeks[n - 2]["claimsFiles"]]
            digests = [hashlib.sha256(Path(f).read_bytes()).hexdigest() for f in files]
            last = date.fromisoformat(week["lastDay"])
            request = {"prediction": t.prediction_request(str(last + timedelta(days=1)), str(last + timedelta(days=7)),
                                                         files, self.drug_master),
                       "stockSnapshotId": None, "highCostOrderAmountThreshold": 10000}
            if n == key_week:
                self.lose_key(request)
            if n == 1:
                # The claims dataset cannot be written, the small run file
                # could: the run must not answer as done.
                run = self.run_week(request, digests, fault=Fault("file_size", limit=64 << 10))
                if self.last_outcomes[0] != "failure":
                    fail("the first run, whose claims dataset could not be stored, was not answered as a failure")
            else:
                run = self.run_week(request, digests)
            self.damage(run)
            decided = self.decide(run)
            if not self.preferred:
                # A usual package, so that its file is there to be damaged.
                row = next((r["order"] for r in run["rows"] if r["order"]["packageCandidates"]), None)
                if row:
                    self.cli.ok("save_preferred_order_package_command", {"request": {
                        "drugKey": row["drugKey"], "package": row["packageCandidates"][-1]}})
                    self.preferred = True
            folder = self.exports / f"week_{n:02d}"
            folder.mkdir(exist_ok=True)
            if t.approved_orders(decided):
                self.export_csv(decided, folder)
                self.save_pdf(decided, folder)
            if n % 6 == 0:
                market = self.exports / f"market_{n:02d}"
                market.mkdir(exist_ok=True)
                self.market_csv([str(self.data / f) for f in weeks[n - 2]["claimsFiles"]], market)
            if n % 3 == 0:
                self.check_everything_reads()
            print(f"week {n:02d} {week['firstDay']}: {len(run['rows'])} rows, "
                  f"{len(t.approved_orders(decided))} approved, {self.cli.calls} calls, "
                  f"{time.monotonic() - started:.0f} s", flush=True)
        return self.final_checks(count, started)

    def final_checks(self, count, started):
        listings = self.check_everything_reads()
        # Every run answered as done, as it was answered; every output named.
        newest = (None, "")
        for run_id, answered in self.runs.items():
            stored = self.run_file(run_id)
            if stored is None:
                fail(f"the run {run_id} is gone")
            stored = json.loads(stored)
            if answered is not None and digest(stored) != answered:
                fail(f"the run {run_id} on disk is not the run last answered")
            newest = max(newest, (run_id, stored["generatedAt"]), key=lambda r: r[1])
        for path, rows in self.exported:
            if not path.exists() or path.read_text("utf-8").count("\n") - 1 != rows:
                fail(f"the weekly CSV {path} is gone or changed")
        for path, pdf in self.pdfs:
            if not path.exists() or path.read_bytes() != pdf:
                fail(f"the PDF {path} is gone or changed")
        stock = {s["stockSnapshotId"] for s in listings["get_stock_snapshots"]}
        if not self.stock_ids <= stock or len(stock - self.stock_ids) > self.killed_imports:
            fail(f"stock snapshots: {len(self.stock_ids)} answered, {len(stock)} listed, "
                 f"{self.killed_imports} imports killed")
        # Every claims file stored once, with every dispensing event.
        events, fingerprints = 0, []
        for summary in listings["get_receipt_datasets"]:
            dataset = self.cli.ok("get_receipt_dataset", {"id": summary["id"]})
            events += len(dataset["inventoryEvents"])
            fingerprints += dataset["fileFingerprints"]
        if events != self.expected_events or len(fingerprints) != len(set(fingerprints)) or \
                len(fingerprints) != len(self.fed):
            fail(f"saved datasets hold {events} events of {len(fingerprints)} files "
                 f"({len(set(fingerprints))} distinct); fed {len(self.fed)} files with {self.expected_events} "
                 f"drug lines")
        # Each run stored its prediction first; each attempt stores one at most.
        snapshots = len(listings["get_inventory_prediction_snapshots"])
        if not len(self.runs) <= snapshots <= self.run_attempts:
            fail(f"{snapshots} prediction snapshots for {len(self.runs)} runs in {self.run_attempts} attempts")
        latest = listings["get_latest_weekly_cockpit"]
        if latest["id"] != newest[0]:
            fail(f"the newest run is {newest[0]}, get_latest_weekly_cockpit answered {latest['id']}")
        temporary = sorted(self.temporary_files())

        # The business-data reset clears the year.
        business = sum(1 for name in t.stored_files(self.app)
                       if name.split("/")[0] in BUSINESS_FOLDERS and (name.endswith(".json") or t.is_temporary(name)))
        removed = self.cli.ok("reset_business_diagnosis_data")
        left = [n for n in t.stored_files(self.app) if n.split("/")[0] in BUSINESS_FOLDERS]
        if self.cli.ok("get_receipt_datasets") or self.cli.ok("get_inventory_prediction_snapshots") or \
                self.cli.ok("get_latest_weekly_cockpit") is not None:
            fail("the reset left datasets, predictions or runs listed")
        t.check_listings(self.cli)
        faults = {k: sum(c for (s, kind), c in self.faults.items() if kind == k) for k in IN_PROCESS_FAULTS}
        datasets = len(listings["get_receipt_datasets"])
        print(f"soak: passed: {count} weeks, {self.cli.calls} calls in {time.monotonic() - started:.0f} s; "
              f"faults {faults}, damaged files {sum(self.damages.values())} ({', '.join(sorted(self.damages))}), "
              f"key lost once; outcomes {self.outcomes}; {len(self.runs)} runs "
              f"({self.killed_runs} killed), {datasets} datasets with {events} events of {len(self.fed)} "
              f"claims files, {len(self.exported)} weekly CSVs, {len(self.pdfs)} PDFs, {len(self.market_csvs)} "
              f"adopted-drug CSVs; temporary files left by killed writes: {len(temporary)} "
              f"({', '.join(temporary[:6])}{' ...' if len(temporary) > 6 else ''}); the reset removed {removed} "
              f"of {business} files and left {len(left)}", flush=True)
        if left:
            print(f"soak: left after the reset: {left[:10]}", flush=True)
        return 0


def digest(record):
    return hashlib.sha256(json.dumps(record, sort_keys=True).encode()).hexdigest()


def drug_lines(path):
    """Drug lines (IY records with a drug code) of a generated claims file:
    each is one dispensing event."""
    text = path.read_bytes().decode("cp932" if not path.read_bytes().startswith(b"\xef\xbb\xbf") else "utf-8-sig",
                                    errors="replace")
    return sum(1 for line in text.splitlines() if line.startswith("IY,") and line.split(",")[2].strip())


def run():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--datagen", required=True)
    parser.add_argument("--profile", default="weekly-small")
    parser.add_argument("--weeks", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--disk", choices=["auto", "tmpfs", "file-size"], default="auto")
    args = parser.parse_args()
    args.cli, args.datagen = str(Path(args.cli).resolve()), str(Path(args.datagen).resolve())

    # Into a private mount namespace once, where a tmpfs can be mounted.
    if args.disk != "file-size" and not os.environ.get(NAMESPACE_MARK):
        command = namespace_command()
        if command:
            os.environ[NAMESPACE_MARK] = "1"
            os.execvp(command[0], command + [sys.executable, *sys.argv])
        if args.disk == "tmpfs":
            fail("no tmpfs can be mounted here (neither as root nor in a user namespace)")
    work, made = t.make_work_folder(args.work, "tavrel-soak-")
    disk = None
    if os.environ.get(NAMESPACE_MARK) and args.disk != "file-size":
        size = 24 << 30 if args.profile == "busy-year" else 2 << 30  # a ceiling; memory is what is written
        disk = Disk(work / "fs", size)
    try:
        return Soak(args, work, disk).year()
    finally:
        if args.keep and disk:
            shutil.copytree(disk.mount_point, work / "kept", dirs_exist_ok=True)
            print(f"soak: the data folder and exports are kept in {work / 'kept'}")
        if disk:
            disk.unmount()
        if made and not args.keep:
            t.remove_work_folder(work)


if __name__ == "__main__":
    t.main_guard(run)
