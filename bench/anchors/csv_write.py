#!/usr/bin/env python3
"""Anchor for saving a project and for the HTML report: csv.writer writes the project's rows
(read once beforehand) into text in memory, CR LF after every line, as the program builds its
file text in memory before one write.

usage: csv_write.py <project.csv> [repetitions]
"""

import csv
import io
import sys

from common import median_seconds, report


def main():
    path = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with open(path, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f))

    def work():
        out = io.StringIO()
        csv.writer(out, lineterminator="\r\n").writerows(rows)
        if not out.getvalue():
            sys.exit("csv.writer wrote nothing")

    report(median_seconds(work, repetitions))


if __name__ == "__main__":
    main()
