#!/usr/bin/env python3
"""The tests' own picture of FX bars, written apart from the C++ code.

  fx_bars.py rows CLOCK FILE       two years (2023-2024) of 1-minute FX bars,
                                   three minutes of every twenty of the FX
                                   week (still 1-minute bars), on CLOCK
  fx_bars.py bars CLOCK TF FILE    those rows gathered into bars of TF with
                                   pandas' time-zone-aware grouping, to stdout

CLOCK is "ny7" (New York's clock seven hours ahead) or "utc"; TF one of 1h,
4h, 1d, 1w. The trading day runs from 17:00 to 17:00 New York and is named
for the day it closes on; 25 December and 1 January are closed.
"""
import sys
from decimal import Decimal

import pandas as pd

NY = "America/New_York"
SHIFT = pd.Timedelta(hours=7)


def trading_date(utc):
    """The trading day of each instant: New York's wall clock plus seven hours."""
    return (utc.dt.tz_convert(NY).dt.tz_localize(None) + SHIFT).dt.normalize()


def open_day(day):
    return day.weekday() < 5 and (day.month, day.day) not in ((12, 25), (1, 1))


def instants():
    every = pd.date_range("2022-12-31 00:00", "2025-01-01 00:00", freq="1min", tz="UTC")
    every = every[(every.minute % 20) < 3]
    days = trading_date(pd.Series(every))
    keep = days.map(open_day) & (days >= "2023-01-01") & (days <= "2024-12-31")
    return pd.Series(every[keep.values])


def wall(utc, clock):
    if clock == "utc":
        return utc.dt.tz_localize(None)
    return utc.dt.tz_convert(NY).dt.tz_localize(None) + SHIFT


def rows(clock, path):
    utc = instants()
    shown = wall(utc, clock)
    with open(path, "w", newline="") as out:
        for i, when in enumerate(shown):
            base = 100000 + (i * 7919) % 5000
            o, h, l, c = base, base + (i * 31) % 97, base - (i * 17) % 89, base + (i * 13) % 41 - 20
            h = max(h, o, c)
            l = min(l, o, c)
            price = lambda units: "1.%05d" % (units - 100000 + 10000)
            volume = ["%d" % (i % 50), "%d.5" % (i % 9), "%d.25" % (i % 5)][i % 3]
            out.write("%s,%s,%s,%s,%s,%s\r\n" % (when.strftime("%Y.%m.%d,%H:%M"), price(o),
                                                 price(h), price(l), price(c), volume))


def decimal_sum(texts):
    total = sum(Decimal(t) for t in texts)
    places = max(len(t.split(".")[1]) if "." in t else 0 for t in texts)
    return ("{:.%df}" % places).format(total)


def bars(clock, tf, path):
    frame = pd.read_csv(path, header=None, dtype=str,
                        names=["date", "time", "open", "high", "low", "close", "volume"])
    local = pd.to_datetime(frame["date"] + " " + frame["time"], format="%Y.%m.%d %H:%M")
    if clock == "utc":
        utc = local.dt.tz_localize("UTC")
    else:
        utc = (local - SHIFT).dt.tz_localize(NY, ambiguous="infer").dt.tz_convert("UTC")
    days = trading_date(utc)
    if tf in ("1h", "4h"):
        # Windows of TF on New York's wall clock from 17:00: on its clock
        # seven hours ahead they start at midnight.
        session = utc.dt.tz_convert(NY).dt.tz_localize(None) + SHIFT
        label = session.dt.floor("60min" if tf == "1h" else "240min")
        start = (label - SHIFT).dt.tz_localize(NY, ambiguous=True, nonexistent="shift_forward")
        stamp = wall(start.dt.tz_convert("UTC"), clock)
    elif tf == "1d":
        label = days
        stamp = days
    else:
        label = days - pd.to_timedelta(days.dt.weekday, unit="D")
        stamp = label.map(lambda monday: next(
            (d for d in pd.date_range(monday, periods=7) if open_day(d)), monday))
    frame["label"] = label
    frame["stamp"] = stamp
    for _, group in frame.groupby("label", sort=True):
        high = group["high"].map(Decimal)
        low = group["low"].map(Decimal)
        sys.stdout.write("%s,%s,%s,%s,%s,%s\r\n" % (
            group["stamp"].iloc[0].strftime("%Y.%m.%d,%H:%M"), group["open"].iloc[0],
            group["high"].iloc[high.values.argmax()], group["low"].iloc[low.values.argmin()],
            group["close"].iloc[-1], decimal_sum(list(group["volume"]))))


if __name__ == "__main__":
    if sys.argv[1] == "rows":
        rows(sys.argv[2], sys.argv[3])
    else:
        bars(sys.argv[2], sys.argv[3], sys.argv[4])
