#!/usr/bin/env python3
"""Nothing that identifies a patient is ever written.

Weeks of weekly use on generated claims whose patients carry names, kana
names, birth dates, chart numbers, insurer numbers, card symbols and numbers
and public-expense recipient numbers (and whose prescriptions name doctors and
institutions, and whose files name the pharmacy), driven through
tavrelorrin-cli: stock imports, weekly runs, decisions, the weekly CSV, the
order-list PDF saved through the command, the order CSV, the prediction CSV
and its report, the dead-stock CSV, the adopted-drug CSV with its history
entry, and the readings the screens make. Then every file the program wrote
(its data folder and everything else below its own home, every export) and
every answer it printed is searched for each raw value, in UTF-8, in
Shift_JIS and as JSON \\u escapes; one hit fails. The key file must be 0600,
32 bytes, and the key must appear nowhere (raw, hex, base64).

    privacy_scan.py --cli build/tavrelorrin-cli --datagen build/tavrelorrin-datagen [--weeks 6] [--work DIR]

Which values are searched, so that a hit means a leak and not chance: texts
(names, kana, doctors, the pharmacy's name and telephone number) that hold at
least 6 bytes in every encoding searched; kanji and half-width kana never
turn up in the program's own output by chance. Numbers only from 7 digits
on, and only as a whole number (not inside a longer run of digits or
decimals): shorter ones, like a municipality's 6-digit insurer number, turn
up as yen amounts, and any digits occur inside the long numbers of ids and
times; nor inside a keyed hash, whose hex digits are random with each
installation's key. The generator's distinctive patients have 8-digit card symbols and
numbers, 7-digit recipient numbers and 10-digit chart numbers for this.
Before the search counts, every searched value must be found in the claims
files the generator wrote (so the values and their encodings are right).
"""

import argparse
import base64
import json
import os
import re
import stat
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import tavrel_cli as t  # noqa: E402

MIN_TEXT_BYTES = 6
MIN_DIGITS = 7
WHOLE_NUMBER = re.compile(rb"(?<![0-9.])[0-9]{%d,}(?![0-9]|\.[0-9])" % MIN_DIGITS)
# The program's keyed hashes (64 hex digits, random with each installation's
# key) hold runs of decimal digits by chance; those runs are not numbers.
HEX_HASH = re.compile(rb"(?<![0-9A-Za-z])(?=[0-9a-fA-F]*[a-fA-F])[0-9a-fA-F]{16,}(?![0-9A-Za-z])")


def whole_numbers(data):
    return set(WHOLE_NUMBER.findall(HEX_HASH.sub(b" ", data)))


# ---- what is searched -------------------------------------------------------

def identifying_values(material):
    """(texts, numbers) from a generator's patients.json."""
    texts, numbers = set(), set()
    for pharmacy in material["pharmacies"]:
        texts.update([pharmacy["name"], pharmacy["phone"]])
        numbers.add(pharmacy["code"])
    for prescriber in material["prescribers"]:
        texts.add(prescriber["doctor"])
        numbers.add(prescriber["institution"])
    for p in material["patients"]:
        texts.update([p["name"], p["kana"]])
        numbers.update(v for v in (p["birth"], p["chart"], p["insurer"], p["cardSymbol"], p["cardNumber"],
                                   p["publicExpenseRecipient"]) if v)
    texts = {v for v in texts if all(len(form) >= MIN_TEXT_BYTES for form in encodings(v).values())}
    numbers = {v for v in numbers if v.isdigit() and len(v) >= MIN_DIGITS}
    return texts, numbers


def encodings(text):
    forms = {"utf-8": text.encode("utf-8"), "shift_jis": text.encode("cp932")}
    if any(ord(c) > 0x7F for c in text):
        escaped = "".join(c if ord(c) < 0x80 else f"\\u{ord(c):04x}" for c in text)
        forms["json-escaped"] = escaped.encode("ascii")
        forms["json-escaped (upper)"] = escaped.replace("\\u", "\\U").upper().replace("\\U", "\\u").encode("ascii")
    return forms


def key_forms(key):
    forms = {"raw": key, "hex": key.hex().encode(), "HEX": key.hex().upper().encode()}
    for name, encoder in (("base64", base64.b64encode), ("base64url", base64.urlsafe_b64encode)):
        forms[name] = encoder(key)
        forms[name + " unpadded"] = encoder(key).rstrip(b"=")
    return forms


class TextSearch:
    """Many fixed byte strings at once through grep's multi-string search; a
    file with a hit is then searched string by string to name them."""

    def __init__(self, needles, path):
        self.needles = needles  # bytes -> what it is
        self.file = Path(path)
        self.file.write_bytes(b"\n".join(sorted(needles)) + b"\n")

    def hits(self, path):
        result = subprocess.run(["grep", "-a", "-q", "-F", "-f", str(self.file), "--", str(path)],
                                env={**os.environ, "LC_ALL": "C"})
        if result.returncode == 1:
            return []
        if result.returncode != 0:
            t.fail(f"grep failed on {path}")
        data = Path(path).read_bytes()
        return [n for n in self.needles if n in data]


# ---- a few weeks of use -----------------------------------------------------

def use_for_weeks(cli, data, other, manifest, weeks, mapping, exports, count):
    drug_master = str(data / manifest["drugMaster"]["csv"])
    fed = []
    exported = 0
    for week in weeks[:count]:
        n = week["number"]
        out = exports / f"week_{n:02d}"
        out.mkdir(parents=True)
        stock = cli.ok("import_stock_snapshot_command", {"request": {
            "filePath": str(data / week["stockCsv"]), "stockAsOfDate": week["lastDay"], "columnMapping": mapping}})
        files = [str(data / f) for f in week["claimsFiles"]]
        fed += files
        prediction = prediction_for(week, files, drug_master)
        cli.ok("analyze_inventory_data_quality", {"request": prediction})
        run = cli.ok("run_weekly_cockpit", {"request": {"prediction": prediction, "stockSnapshotId": None,
                                                        "highCostOrderAmountThreshold": 10000}})
        decided = cli.ok("update_weekly_cockpit_decisions", {"request": t.decisions_for(run)})
        if t.approved_orders(decided):  # the first weeks have too little history for any row
            exported += 1
            cli.ok("export_weekly_cockpit_csv", {"request": {"runId": run["id"], "outputDir": str(out),
                                                             "csvWithBom": n % 2 == 0, "decimalPlaces": 1}})
            cli.ok("save_order_recommendation_pdf", {"request": {
                "outputDir": str(out), "pdfBytes": list(t.order_list_pdf(t.approved_orders(decided))),
                "weeklyCockpitRunId": run["id"]}})
        recommendation = {"prediction": prediction,
                          "stockSnapshotId": stock["snapshot"]["stockSnapshotId"]}
        orders = cli.ok("predict_order_recommendations", {"request": recommendation})
        cli.ok("export_order_recommendation_csv", {"request": {"recommendation": recommendation,
                                                               "outputDir": str(out), "csvWithBom": True,
                                                               "decimalPlaces": 2}})
        with_candidates = [r for r in orders["rows"] if len(r["packageCandidates"]) >= 1]
        if with_candidates:
            row = with_candidates[0]
            cli.ok("save_preferred_order_package_command", {"request": {
                "drugKey": row["drugKey"], "package": row["packageCandidates"][-1]}})
        cli.ok("export_inventory_prediction_csv", {"request": {
            "prediction": prediction, "outputDir": str(out), "snapshotId": run["conditions"].get(
                "predictionSnapshotId"), "csvWithBom": False, "decimalPlaces": 2}})
        cli.ok("export_dead_stock_candidates_csv", {"request": {"outputDir": str(out), "csvWithBom": False,
                                                                "rows": t.dead_stock_rows(cli)}})
        cli.ok("get_forecast_review")
        cli.ok("get_seasonality_analysis", {"predictionStartDate": prediction["predictionStartDate"]})
        print(f"week {n:02d}: run {run['id']} with {len(run['rows'])} rows, "
              f"{len(t.approved_orders(decided))} approved", flush=True)

    if exported < 2:
        t.fail(f"only {exported} weeks had approved orders to export")

    # The adopted-drug list: a UTF-8 pharmacy's claims (the same pharmacy,
    # other patients) and one week already stored; the history keeps it.
    own = [str(other / f["path"]) for f in json.loads((other / "manifest.json").read_text("utf-8"))["claimsFiles"]
           if "other_pharmacy" not in f["path"] and not f["copyOf"]]
    cli.ok("validate_receipt_files", {"filePaths": own, "sourceKind": "auto"})
    market = exports / "market"
    market.mkdir()
    result = cli.ok("anonymize_and_export_market_csv", {
        "filePaths": own + fed[:1], "sourceKind": "auto", "outputDir": str(market), "includeQuantityStats": True,
        "csvWithBom": True, "drugMasterPath": str(data / manifest["drugMaster"]["zip"]), "savedDatasetIds": []})
    if not result.get("success"):
        t.fail("the adopted-drug export did not succeed: " + json.dumps(result, ensure_ascii=False)[:400])
    if not cli.ok("get_conversion_history"):
        t.fail("the adopted-drug export left no history entry")
    for command in t.LISTINGS:
        cli.ok(command)
    return fed + own


def prediction_for(week, files, drug_master):
    from datetime import date, timedelta
    last = date.fromisoformat(week["lastDay"])
    return t.prediction_request(str(last + timedelta(days=1)), str(last + timedelta(days=7)), files, drug_master)


# ---- the search -------------------------------------------------------------

def input_files(*folders):
    return {p: (p.stat().st_size, p.stat().st_mtime_ns) for folder in folders for p in folder.rglob("*")}


def run():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--datagen", required=True)
    parser.add_argument("--weeks", type=int, default=6)
    parser.add_argument("--work")
    args = parser.parse_args()
    work, made = t.make_work_folder(args.work, "tavrel-privacy-")
    data, other, exports = work / "data", work / "other", work / "exports"
    manifest, weeks = t.generate(args.datagen, data, "weekly-small", seed=3)
    t.generate(args.datagen, other, "small", seed=4, encoding="utf-8", weekly=False)
    env, app = t.work_environment(work)
    exports.mkdir()
    log = work / "cli.log"
    cli = t.Cli(args.cli, env, log)

    inputs = input_files(data, other)
    mapping = t.set_up_pharmacy(cli, data, manifest, weeks)
    fed = use_for_weeks(cli, data, other, manifest, weeks, mapping, exports, args.weeks)
    cli.log.close()
    if input_files(data, other) != inputs:
        t.fail("the program wrote or changed files beside its input files")

    # The values, and proof that they are what the claims files carry.
    texts, numbers = set(), set()
    for folder in (data, other):
        more_texts, more_numbers = identifying_values(json.loads((folder / "patients.json").read_text("utf-8")))
        texts |= more_texts
        numbers |= more_numbers
    needles = {}
    for text in texts:
        for encoding, form in encodings(text).items():
            needles[form] = f"{text!r} ({encoding})"
    search = TextSearch(needles, work / "needles.txt")
    claims_bytes = b"".join(p.read_bytes() for folder in (data, other) for p in (folder / "claims").glob("*.cyo"))
    missing_texts = [text for text in texts
                     if encodings(text)["utf-8"] not in claims_bytes and encodings(text)["shift_jis"] not in claims_bytes]
    claims_numbers = whole_numbers(claims_bytes)
    missing_numbers = [n for n in numbers if n.encode() not in claims_numbers]
    if missing_texts or missing_numbers:
        t.fail(f"values the claims files do not carry: {sorted(missing_texts)[:5]} {sorted(missing_numbers)[:5]}")
    fed_bytes = b"".join(Path(p).read_bytes() for p in set(fed))
    fed_texts = sum(1 for text in texts if any(form in fed_bytes for form in encodings(text).values()))
    fed_numbers = len({n.encode() for n in numbers} & whole_numbers(fed_bytes))
    if fed_texts < 100 or fed_numbers < 100:
        t.fail(f"the claims the program read carry only {fed_texts} texts and {fed_numbers} numbers searched for")

    # Everything the program wrote.
    written = [p for root in (work / "home", exports) for p in sorted(root.rglob("*")) if p.is_file()]
    written.append(log)
    key_file = app / "inventory_patient_key.bin"
    key = key_file.read_bytes()
    mode = stat.S_IMODE(key_file.stat().st_mode)
    if len(key) != 32 or mode != 0o600:
        t.fail(f"the key file holds {len(key)} bytes with mode {mode:o}, not 32 bytes with 0600")
    loose = [f"{p.relative_to(app)} {stat.S_IMODE(p.stat().st_mode):o}" for p in app.rglob("*")
             if stat.S_IMODE(p.stat().st_mode) & 0o077]
    if loose:
        t.fail("stored files or folders others may open: " + ", ".join(loose[:10]))

    hits = []
    total = 0
    for path in written:
        data_bytes = path.read_bytes()
        total += len(data_bytes)
        hits += [f"{path.relative_to(work)}: {needles[n]}" for n in search.hits(path)]
        hits += [f"{path.relative_to(work)}: number {n.decode()}" for n in
                 whole_numbers(data_bytes) & {n.encode() for n in numbers}]
        if path != key_file:
            hits += [f"{path.relative_to(work)}: the key ({name})" for name, form in key_forms(key).items()
                     if form in data_bytes]
    # The search itself finds what it looks for: one value of each kind
    # planted in a file of its own.
    canary = work / "canary.bin"
    text, number = min(v for v in texts if not v.isascii()), min(numbers)
    planted = [encodings(text)["shift_jis"], encodings(text)["json-escaped"], key.hex().encode()]
    canary.write_bytes(b"x".join(planted) + b" " + number.encode() + b".")
    in_hash = b'"ab' + number.encode() + b'cd' + b"0" * 16 + b'"'
    if len(search.hits(canary)) < 2 or number.encode() not in whole_numbers(canary.read_bytes()) or \
            key.hex().encode() not in canary.read_bytes() or whole_numbers(in_hash) or \
            number.encode() not in whole_numbers(b'"card' + number.encode() + b'"'):
        t.fail("the search does not find values planted for it, or counts digits inside a hash")
    kinds = sorted({p.suffix or p.name for p in written})
    print(f"privacy scan: {len(texts)} texts in {len(needles)} encoded forms and {len(numbers)} numbers "
          f"(of them {fed_texts} texts and {fed_numbers} numbers in the claims read), and the key in "
          f"{len(key_forms(key))} forms, searched in {len(written)} files ({total} bytes: {' '.join(kinds)}) "
          f"and {cli.calls} answers", flush=True)
    if hits:
        t.fail(f"{len(hits)} identifying values written:\n  " + "\n  ".join(hits[:40]))
    print("privacy scan: passed", flush=True)
    if made:
        t.remove_work_folder(work)
    return 0


if __name__ == "__main__":
    t.main_guard(run)
