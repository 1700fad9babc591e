#!/usr/bin/env python3
"""Anchor for opening a project: csv.reader reads the whole file into lists of fields.

usage: csv_read.py <project.csv> <expected rows including the header> [repetitions]
"""

import csv
import sys

from common import median_seconds, report


def main():
    path, expected = sys.argv[1], int(sys.argv[2])
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 5

    def work():
        # The project is 8-bit text; latin-1 maps every byte to one character, as the reader does.
        with open(path, newline="", encoding="latin-1") as f:
            rows = list(csv.reader(f))
        if len(rows) != expected:
            sys.exit(f"csv.reader read {len(rows)} rows, not {expected}")

    report(median_seconds(work, repetitions))


if __name__ == "__main__":
    main()
