"""Shared timing for the anchor scripts: the median wall time of a few repetitions."""

import statistics
import sys
import time


def median_seconds(work, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def report(seconds):
    """Prints the one figure bench/run reads: seconds, on a line of its own."""
    print(f"{seconds:.6f}")
    sys.stdout.flush()
