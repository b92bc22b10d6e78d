#!/usr/bin/env python3
"""Every zone of a time-zone database folder, read by Python's zoneinfo: per
name of tzdata.zi (its Z and L lines), one line with the name, the offset in
seconds at the first instant, then each change of offset up to the last as
three numbers: the instant (Unix seconds, the first second of the new
offset), the offset before and the offset after.

zone_database_test.cpp compares these with TimeZone's spans.

Usage: zone_transitions.py FOLDER FIRST_YEAR END_YEAR
"""
import calendar
import datetime
import io
import os
import sys
import zoneinfo

STEP = 12 * 3600  # no zone changes its offset twice within half a day


def names(folder):
    found = []
    with open(os.path.join(folder, "tzdata.zi"), encoding="utf-8") as zi:
        for line in zi:
            fields = line.split()
            if len(fields) >= 2 and fields[0] == "Z":
                found.append(fields[1])
            elif len(fields) >= 3 and fields[0] == "L":
                found.append(fields[2])
    return sorted(found)


def transitions(zone, first, end):
    def offset(t):
        return int(datetime.datetime.fromtimestamp(t, zone).utcoffset().total_seconds())

    changes = []
    t, now = first, offset(first)
    while t < end:
        later = min(t + STEP, end)
        then = offset(later)
        if then != now:
            low, high = t, later  # offset(low) == now, offset(high) != now
            while high - low > 1:
                middle = (low + high) // 2
                if offset(middle) == now:
                    low = middle
                else:
                    high = middle
            changes.append((high, now, offset(high)))
            now = offset(high)
            # another change between high and later is found on the next step
            later = high
        t = later
    return changes


def main():
    folder, first_year, end_year = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    first = calendar.timegm((first_year, 1, 1, 0, 0, 0))
    end = calendar.timegm((end_year, 1, 1, 0, 0, 0))
    out = []
    read = {}  # a link's file holds its zone's bytes: read once
    for name in names(folder):
        with open(os.path.join(folder, name), "rb") as data:
            content = data.read()
        if content not in read:
            zone = zoneinfo.ZoneInfo.from_file(io.BytesIO(content), key=name)
            start = int(datetime.datetime.fromtimestamp(first, zone).utcoffset().total_seconds())
            fields = [str(start)]
            for change in transitions(zone, first, end):
                fields.extend(str(n) for n in change)
            read[content] = " ".join(fields)
        out.append(name + " " + read[content])
    print("\n".join(out))


if __name__ == "__main__":
    main()
