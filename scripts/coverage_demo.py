#!/usr/bin/env python3
"""Makes docs/coverage.png, the picture in the README's "What did my merge do?".

Writes a month of made-up EUR/USD one-minute candles on a broker's server
clock (UTC+2) as the exports a user might gather: four weekly files, one with
an hour missing and one a day short, a second broker's file that overlaps a
week with a few different prices, and a February file whose dates are written
2024-02-01 (no row used). Merges them with talvorin-merge (--report,
--conflicts, --coverage), prints the warnings and the report's summary parts,
and renders the SVG with rsvg-convert.

Run from anywhere after a build: python3 scripts/coverage_demo.py [talvorin-merge]
"""
import datetime
import json
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "src", "cli", "talvorin-merge")


def week_rows(monday, price, skip=lambda t: False, dash_dates=False):
    """Monday 00:00 to Friday 23:59 on the server clock: the fx week at UTC+2."""
    rows = []
    t = monday
    end = monday + datetime.timedelta(days=5)
    while t < end:
        price += random.uniform(-0.0002, 0.0002)
        if not skip(t):
            date = t.strftime("%Y-%m-%d" if dash_dates else "%Y.%m.%d")
            p = price
            rows.append(f"{date},{t:%H:%M},{p:.5f},{p + 0.0002:.5f},{p - 0.0002:.5f},{p + 0.0001:.5f},{random.randint(10, 99)}")
        t += datetime.timedelta(minutes=1)
    return rows, price


def write(folder, name, rows, header=True):
    path = os.path.join(folder, name)
    with open(path, "w", newline="") as out:
        if header:
            out.write("Date,Time,Open,High,Low,Close,Volume\r\n")
        out.write("\r\n".join(rows) + "\r\n")
    return path


def main():
    random.seed(7)
    folder = tempfile.mkdtemp(prefix="coverage-demo-")
    os.chdir(folder)
    mondays = [datetime.datetime(2024, 1, d) for d in (1, 8, 15, 22)]
    price = 1.1040
    files = []
    w1, price = week_rows(mondays[0], price)
    files.append(write(folder, "eurusd-2024-w01.csv", w1))
    # An hour missing on Wednesday afternoon.
    w2, price = week_rows(mondays[1], price, skip=lambda t: t.day == 10 and t.hour == 15)
    files.append(write(folder, "eurusd-2024-w02.csv", w2))
    w3, price = week_rows(mondays[2], price)
    files.append(write(folder, "eurusd-2024-w03.csv", w3))
    # The fourth week begins a day late.
    w4, price = week_rows(mondays[3], price, skip=lambda t: t.day == 22)
    files.append(write(folder, "eurusd-2024-w04.csv", w4))
    # Another broker's export of two days of the third week: the same candles,
    # but on Thursday from 09:00 to 09:59 other closing prices.
    other = []
    for row in w3:
        if row[:10] not in ("2024.01.17", "2024.01.18"):
            continue
        fields = row.split(",")
        if row[:10] == "2024.01.18" and fields[1].startswith("09:"):
            fields[5] = f"{float(fields[5]) + 0.0003:.5f}"
        other.append(",".join(fields))
    feb, _ = week_rows(datetime.datetime(2024, 1, 29), price, dash_dates=True)
    files.append(write(folder, "eurusd-2024-w05.csv", feb))
    files.append(write(folder, "broker-b-eurusd-jan.csv", other, header=False))

    names = [os.path.basename(f) for f in files]
    command = [PROGRAM, "-o", "eurusd-2024-01.csv", "--utc-offset", "+02:00", "--report", "report.json",
               "--conflicts", "conflicts.csv", "--coverage", "coverage.svg"] + names
    print("$ talvorin-merge " + " ".join(command[1:]))
    done = subprocess.run(command, capture_output=True, text=True, check=True)
    print(done.stdout + done.stderr, end="")
    report = json.load(open("report.json"))
    print(json.dumps({"duplicates": {k: v for k, v in report["duplicates"].items() if k != "conflicts"},
                      "gaps": {k: v for k, v in report["gaps"].items() if k != "list"}}, indent=2))
    print(json.dumps(report["gaps"]["list"][:3], indent=2))
    png = os.path.join(ROOT, "docs", "coverage.png")
    subprocess.run(["rsvg-convert", "-o", png, "coverage.svg"], check=True)
    print("wrote", png, "from", os.path.join(folder, "coverage.svg"))


if __name__ == "__main__":
    main()
