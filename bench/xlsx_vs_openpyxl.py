#!/usr/bin/python3
"""Times this project's workbook layer against openpyxl on the same edit of the same file.

Usage: /usr/bin/python3 bench/xlsx_vs_openpyxl.py [BUILD_BIN_DIR] [RUNS]

Generates the 15,000 x 12 styled sheet with bench_xlsx --generate, has bench_xlsx load it,
write every cell and border it, and save it (best of RUNS), then has openpyxl do the same edit
(best of RUNS) and prints both times and their ratio.
"""
import datetime
import os
import re
import subprocess
import sys
import tempfile
import time

import openpyxl
from openpyxl.styles import Border, Side

ROWS, COLUMNS = 15000, 12


def openpyxl_once(path, out):
    start = time.perf_counter()
    wb = openpyxl.load_workbook(path)
    ws = wb["daily-bot"]
    thin = Side(style="thin")
    border = Border(left=thin, right=thin, top=thin, bottom=thin)
    first = datetime.datetime(2026, 12, 1)
    for r in range(1, ROWS + 1):
        row = str(r)
        ws.cell(r, 1).value = first + datetime.timedelta(days=r % 30)
        ws.cell(r, 2).value = 0.5
        ws.cell(r, 3).value = 0.5 + 30.0 / 1440
        ws.cell(r, 4).value = '=IF(E' + row + '="","",E' + row + ')'
        ws.cell(r, 5).value = "K" + str(r % 50)
        ws.cell(r, 6).value = "Edited task " + row
        ws.cell(r, 7).value = 30.0
        ws.cell(r, 8).value = 30.0 / 1440
        ws.cell(r, 9).value = 2
        ws.cell(r, 10).value = "=G" + row + "/60"
        ws.cell(r, 11).value = "17 min restantes" if r % 100 == 0 else ""
        ws.cell(r, 12).value = "PLANNED"
        for c in range(1, COLUMNS + 1):
            ws.cell(r, c).border = border
    wb.save(out)
    return (time.perf_counter() - start) * 1000


USAGE = ("usage: /usr/bin/python3 bench/xlsx_vs_openpyxl.py [BUILD_BIN_DIR] [RUNS]\n"
         "times bench_xlsx of BUILD_BIN_DIR (build/release/bin unless given) against openpyxl,\n"
         "best of RUNS (1 or more; 3 unless given)\n")


def arguments(args):
    """The bench_xlsx program and the run count; exits with the usage when the arguments are
    asked for (status 0) or cannot be taken (status 2), before anything is written."""
    if "--help" in args or "-h" in args:
        sys.stdout.write(USAGE)
        sys.exit(0)

    def refuse(why):
        sys.stderr.write(why + "\n" + USAGE)
        sys.exit(2)

    if len(args) > 2:
        refuse("too many arguments")
    here = os.path.dirname(os.path.abspath(__file__))
    bin_dir = args[0] if args else os.path.join(here, "..", "build", "release", "bin")
    bench = os.path.join(bin_dir, "bench_xlsx")
    if not os.access(bench, os.X_OK):
        refuse("no bench_xlsx program in " + bin_dir)
    runs = args[1] if len(args) > 1 else "3"
    if not (runs.isascii() and runs.isdigit() and int(runs) >= 1):
        refuse('RUNS is not a whole number of at least 1: "' + runs + '"')
    return bench, int(runs)


def main():
    bench, runs = arguments(sys.argv[1:])
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "big.xlsx")
        subprocess.run([bench, "--generate", path], check=True)
        first = subprocess.run([bench, path, "1"], check=True, capture_output=True, text=True).stdout
        ours = subprocess.run([bench, path, str(runs)], check=True, capture_output=True, text=True).stdout
        ours_first_ms = float(re.search(r"total_ms=([0-9.]+)", first).group(1))
        ours_ms = float(re.search(r"total_ms=([0-9.]+)", ours).group(1))
        times = [openpyxl_once(path, os.path.join(tmp, "openpyxl.xlsx")) for _ in range(runs)]
        theirs_first_ms, theirs_ms = times[0], min(times)
    print(f"ka_xlsx : {ours.splitlines()[0]}")
    print(f"ka_xlsx : first run in a fresh process {ours_first_ms:.1f} ms")
    print(f"openpyxl {openpyxl.__version__}: {theirs_ms:.1f} ms (best of {runs}); first run {theirs_first_ms:.1f} ms")
    print(f"ratio openpyxl / ka_xlsx: {theirs_ms / ours_ms:.1f}x best against best, "
          f"{theirs_first_ms / ours_first_ms:.1f}x first run against first run")


if __name__ == "__main__":
    main()
