"""Drives TavrelOrrin from outside, as the soak and privacy tests need it:
tavrelorrin-cli calls against one data folder (optionally with a fault
injected into the process), the generated pharmacy's files, the pharmacist's
weekly set-up, and checks of the stored files that need nothing but the disk.

Only the command line and the files on disk are used, so the tests keep
working whatever shape the back end's code takes.
"""

import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path


class Failure(Exception):
    """A check that did not hold: the test ends with its message."""


def fail(message):
    raise Failure(message)


# ---- one command call -------------------------------------------------------

@dataclass
class Answer:
    command: str
    status: int          # exit status; negative: killed by that signal
    text: str            # standard output, stripped
    stderr: str
    seconds: float
    json: object = None  # the parsed answer, when it parsed

    @property
    def ok(self):
        return self.status == 0

    @property
    def killed(self):
        return self.status < 0

    def describe(self):
        what = f"signal {-self.status}" if self.killed else f"exit {self.status}"
        return f"{self.command}: {what}: {self.text[:400]}{(' / ' + self.stderr[:200]) if self.stderr else ''}"


@dataclass
class Fault:
    """What goes wrong in one call. kind: "kill" (SIGKILL after `seconds`),
    "file_size" (RLIMIT_FSIZE of `limit` bytes; writes past it fail with
    EFBIG, or the process dies of SIGXFSZ when `deadly`), "disk_full" (the
    data's file system left with `free` bytes; done by the caller)."""
    kind: str
    seconds: float = 0.0
    limit: int = 0
    deadly: bool = False
    free: int = 0

    def describe(self):
        if self.kind == "kill":
            return f"SIGKILL after {self.seconds:.2f} s"
        if self.kind == "file_size":
            return f"file size limit {self.limit} bytes" + (" (SIGXFSZ)" if self.deadly else " (EFBIG)")
        if self.kind == "disk_full":
            return f"disk full with {self.free} bytes free"
        return self.kind


class Cli:
    """tavrelorrin-cli against one data folder. Every call's answer goes to a
    log file (the privacy scan searches it whole; `brief` keeps the start of
    each answer only)."""

    def __init__(self, program, env, log_path, brief=False):
        self.program = str(program)
        self.env = env
        self.log = open(log_path, "a", encoding="utf-8")
        self.brief = brief
        self.calls = 0

    def call(self, command, payload=None, fault=None, timeout=1800):
        args = [self.program, command]
        payload_file = None
        if payload is not None:
            text = json.dumps(payload, ensure_ascii=False)
            if len(text) > 100_000:  # keeps large payloads (PDF bytes) off the command line
                payload_file = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8")
                payload_file.write(text)
                payload_file.close()
                args.append("@" + payload_file.name)
            else:
                args.append(text)
        preexec = None
        if fault is not None and fault.kind == "file_size":
            limit, deadly = fault.limit, fault.deadly

            def preexec():
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                signal.signal(signal.SIGXFSZ, signal.SIG_DFL if deadly else signal.SIG_IGN)
        started = time.monotonic()
        process = subprocess.Popen(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=preexec)
        try:
            if fault is not None and fault.kind == "kill":
                try:
                    out, err = process.communicate(timeout=fault.seconds)
                except subprocess.TimeoutExpired:
                    process.send_signal(signal.SIGKILL)
                    out, err = process.communicate()
            else:
                out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            fail(f"{command} did not answer within {timeout} s")
        finally:
            if payload_file is not None:
                os.unlink(payload_file.name)
        seconds = time.monotonic() - started
        self.calls += 1
        answer = Answer(command, process.returncode, out.decode("utf-8", "replace").strip(),
                        err.decode("utf-8", "replace").strip(), seconds)
        if answer.text:
            try:
                answer.json = json.loads(answer.text)
            except ValueError:
                pass
        text = answer.text[:300] if self.brief else answer.text
        self.log.write(f"$ {command} -> {answer.status} in {seconds:.2f} s\n{text}\n{answer.stderr}\n")
        self.log.flush()
        return answer

    def ok(self, command, payload=None):
        answer = self.call(command, payload)
        if not answer.ok or answer.json is None and answer.text != "null":
            fail("expected success: " + answer.describe())
        return answer.json


def check_answer_shape(answer):
    """Success is exit 0 with JSON; failure is exit 1 with an error object
    whose message is a Japanese sentence. Anything else (a crash, a signal we
    did not send, an exit status of its own, output that is not JSON) fails
    the test."""
    if answer.status == 0:
        if answer.json is None and answer.text != "null":
            fail("a success without a JSON answer: " + answer.describe())
        return True
    if answer.status == 1:
        j = answer.json
        if not isinstance(j, dict) or not isinstance(j.get("code"), str) or not isinstance(j.get("message"), str):
            fail("a failure without an error object: " + answer.describe())
        if not any(ord(c) > 0x3000 for c in j["message"]):
            fail("a failure message that is not Japanese: " + answer.describe())
        return False
    fail("neither success nor a failure answer: " + answer.describe())


# ---- the generated pharmacy -------------------------------------------------

def generate(datagen, out, profile, seed=1, encoding="cp932", weekly=True, distinctive=True):
    args = [str(datagen), "--profile", profile, "--seed", str(seed), "--encoding", encoding,
            "--weekly", "yes" if weekly else "no", "--patients", "distinctive" if distinctive else "plain",
            "--out", str(out)]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    manifest = json.loads((Path(out) / "manifest.json").read_text(encoding="utf-8"))
    weeks = json.loads((Path(out) / "weekly" / "manifest.json").read_text(encoding="utf-8"))["weeks"] if weekly else None
    return manifest, weeks


def prediction_request(start, end, files, drug_master):
    """The prediction conditions the weekly screen sends."""
    return {
        "predictionStartDate": start,
        "predictionEndDate": end,
        "earlyWindowDays": 0,
        "lateWindowDays": 0,
        "historyMonths": 3,
        "filePaths": files,
        "savedDatasetIds": [],
        "savedSnapshotIds": [],
        "drugMasterPath": drug_master,
        "businessDayAdjustment": True,
        "includeAcute": True,
        "includePrn": True,
        "includeTopicalOnly": True,
        "businessDays": {"monday": True, "tuesday": True, "wednesday": True, "thursday": True, "friday": True,
                         "saturday": True, "sunday": False},
        "safetyFactors": {"high": 1.1, "medium": 1.25, "low": 1.5},
        "useApprovedCorrections": True,
        "useVisitCycleLearning": True,
        "useApprovedSeasonalCorrections": True,
    }


def set_up_pharmacy(cli, data, manifest, weeks):
    """What the pharmacist does once: the terms, the drug master, the package
    master and the stock CSV's column mapping. Gives the mapping."""
    consent = cli.ok("get_legal_consent")
    cli.ok("accept_legal_consent", {"request": {"termsVersion": consent["currentTermsVersion"],
                                                "privacyVersion": consent["currentPrivacyVersion"],
                                                "dpaVersion": consent["currentDpaVersion"]}})
    settings = cli.ok("get_settings")
    settings.update(drugMasterPath=str(data / manifest["drugMaster"]["csv"]), saveHistory=True,
                    includeInputFileNamesInReport=True)
    cli.ok("update_settings", {"settings": settings})
    cli.ok("import_hot_code_master_command", {"filePath": str(data / manifest["packageMaster"]["zip"])})
    first_stock = str(data / weeks[0]["stockCsv"])
    preview = cli.ok("preview_stock_csv", {"filePath": first_stock})
    inferred = cli.ok("infer_stock_csv_columns", {"headers": preview["headers"], "sampleRows": preview["rows"],
                                                  "headerSignature": preview["headerSignature"]})
    cli.ok("save_stock_column_mapping_command", {"request": {"displayName": "週次の在庫CSV",
                                                             "headerSignature": preview["headerSignature"],
                                                             "columnMapping": inferred["mapping"]}})
    return inferred["mapping"]


def decisions_for(run):
    """Approves every row to order now and every other row that needs review,
    skips the rest of those: each run has approved rows for its CSV and PDF."""
    decisions, seen, reviewed = [], set(), 0
    for row in run["rows"]:
        key = row["order"]["drugKey"]
        if key in seen or row["group"] == "no_action":
            continue
        seen.add(key)
        if row["group"] == "order_now" or reviewed % 2 == 0:
            decisions.append({"drugKey": key, "status": "approved"})
        else:
            decisions.append({"drugKey": key, "status": "skipped"})
        reviewed += row["group"] == "needs_review"
    return {"runId": run["id"], "decisions": decisions}


def approved_orders(run):
    return [row["order"] for row in run["rows"]
            if row.get("decision") and row["decision"].get("status") == "approved"]


def order_list_pdf(orders):
    """A small, well-formed PDF listing the orders in ASCII, standing in for
    the one the front end draws (which carries its lines as page images)."""
    lines = ["Order list"] + [f"{o['drugKey']} x {o.get('recommendedPackageCount')}" for o in orders[:40]]
    text = "BT /F1 9 Tf 40 800 Td 11 TL " + " ".join(
        "(" + line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ") '" for line in lines) + " ET"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        f"<< /Length {len(text)} >>\nstream\n{text}\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{body}\nendobj\n".encode("ascii", "replace")
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def dead_stock_rows(cli):
    """The dead-stock candidates the front end would offer, worked out
    roughly from the stored dispensing events: the drugs least recently
    dispensed. Only the back end's writing of them is under test."""
    last = {}
    for summary in cli.ok("get_receipt_datasets"):
        dataset = cli.ok("get_receipt_dataset", {"id": summary["id"]})
        for event in dataset.get("inventoryEvents") or []:
            day = event.get("dispensingDate") or ""
            code = event.get("drugCode") or ""
            if code and day >= last.get(code, ("", "", ""))[0]:
                last[code] = (day, event.get("drugName") or "", event.get("unit") or "")
    rows = []
    for code, (day, name, unit) in sorted(last.items(), key=lambda item: item[1][0])[:10]:
        rows.append({"medicineCode": code, "medicineName": name, "standard": "", "unit": unit, "lastUsedOn": day,
                     "daysSinceLastUsed": "45", "monthlyAverageQuantity": "1.5", "recent3MonthQuantity": "4.5",
                     "predictedNextUseOn": "", "daysOverdue": "17", "currentStockQuantity": "30",
                     "stockTurnoverMonths": "20", "estimatedSurplusQuantity": "25", "riskLevel": "high",
                     "candidateReason": "長期間使われていません", "source": "tavrel_orrin"})
    return rows


# ---- the data folder as it lies on disk -------------------------------------

# Every listing and single-file reading a screen makes; after any fault each
# must still answer.
LISTINGS = [
    "get_settings", "get_legal_consent", "get_conversion_history", "get_receipt_datasets",
    "get_inventory_prediction_snapshots", "get_stock_snapshots", "list_stock_column_mappings_command",
    "get_hot_code_master_summary_command", "get_preferred_order_packages_command", "get_latest_weekly_cockpit",
    "get_forecast_review", "get_conversion_snapshots",
]


def is_temporary(name):
    return ".tmp" in name


def stored_files(app):
    """Every file below the data folder, by its path below it."""
    files = {}
    for path in sorted(Path(app).rglob("*")):
        if path.is_file():
            files[path.relative_to(app).as_posix()] = path
    return files


def check_stored_files(app):
    """No file under its real name is half-written: every stored JSON file
    parses and the key is whole. Gives the temporary files left beside them."""
    temporary = []
    for name, path in stored_files(app).items():
        if is_temporary(path.name):
            temporary.append(name)
            continue
        if name.endswith(".json"):
            try:
                json.loads(path.read_bytes().decode("utf-8"))
            except ValueError as e:
                fail(f"{name} is half-written or damaged ({path.stat().st_size} bytes): {e}")
        elif name == "inventory_patient_key.bin" and path.stat().st_size != 32:
            fail(f"the key file holds {path.stat().st_size} bytes")
    return temporary


def check_listings(cli):
    """Every listing reads; gives their answers."""
    answers = {}
    for command in LISTINGS:
        answer = cli.call(command)
        if not answer.ok:
            fail("a listing no longer reads: " + answer.describe())
        answers[command] = answer.json
    return answers


# ---- the work folder --------------------------------------------------------

def work_environment(work):
    """A home of its own for the program: data, caches, configuration and
    temporary files all below `work`, so that everything it writes can be
    found and searched."""
    home = Path(work) / "home"
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "TAVREL_"))}
    env.update(HOME=str(home), XDG_DATA_HOME=str(home / "data"), XDG_CONFIG_HOME=str(home / "config"),
               XDG_CACHE_HOME=str(home / "cache"), XDG_STATE_HOME=str(home / "state"), TMPDIR=str(home / "tmp"),
               LC_ALL="C.UTF-8")
    for key in ("data", "config", "cache", "state", "tmp"):
        (home / key).mkdir(parents=True, exist_ok=True)
    return env, home / "data" / "tavrelorrin"


def make_work_folder(given, prefix):
    if given:
        Path(given).mkdir(parents=True, exist_ok=True)
        return Path(given), False
    return Path(tempfile.mkdtemp(prefix=prefix)), True


def remove_work_folder(work):
    shutil.rmtree(work, ignore_errors=True)


def main_guard(run):
    """Runs `run()`; a failed check ends the program with its message and
    exit status 1."""
    try:
        sys.exit(run())
    except Failure as e:
        print(f"FAILED: {e}", file=sys.stderr, flush=True)
        sys.exit(1)
