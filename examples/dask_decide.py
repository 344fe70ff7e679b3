#!/usr/bin/env python3
"""Decides the questions of many CSV files on a Dask cluster.

Usage: dask_decide.py INPUT OUTPUT [--scheduler ADDRESS] [--workers N]

INPUT   a glob of CSV files (quote it), one question a row: eight columns,
        x1 y1 x2 y2 x3 y3 x4 y4, no header.
OUTPUT  a folder for the answers: answers-00000.csv and on, one file a
        partition (one a input file, in the order of the sorted names), one
        answer a line: YES, NO, DIFFERENCE_OVERFLOW or NOT_FINITE.
--scheduler ADDRESS  a running scheduler, such as tcp://10.0.0.5:8786 (the
        workers must have parallel_lines installed and see INPUT and OUTPUT,
        as on a shared file system); without it, a LocalCluster of worker
        processes on this machine.
--workers N  the LocalCluster's worker processes (default: one a core).

The numbers are read with Python's own conversion (float_precision
"round_trip"), which rounds correctly, so they are the binary64 values
that the parallel-lines program reads from the same text.
"""
import argparse
import sys
from pathlib import Path

import dask.dataframe as dd
import numpy as np
import pandas as pd
from dask.distributed import Client, LocalCluster

import parallel_lines

COLUMNS = ["x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"]
NAMES = np.array([answer.name for answer in parallel_lines.Answer])


def answer_partition(questions: pd.DataFrame) -> pd.DataFrame:
    """One partition's answers, as text, in the order of its rows."""
    codes = parallel_lines.decide(questions[COLUMNS].to_numpy(dtype=np.float64))
    return pd.DataFrame({"answer": NAMES[codes]}, index=questions.index)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input", help="a glob of CSV files of questions")
    parser.add_argument("output", help="a folder for the answers")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=None, help="worker processes of the local cluster")
    arguments = parser.parse_args(argv)

    cluster = None
    if not arguments.scheduler:
        cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
    with Client(arguments.scheduler or cluster):
        questions = dd.read_csv(arguments.input, header=None, names=COLUMNS, dtype=np.float64, blocksize=None,
                                float_precision="round_trip")
        answers = questions.map_partitions(answer_partition, meta={"answer": "object"})
        Path(arguments.output).mkdir(parents=True, exist_ok=True)
        answers.to_csv(str(Path(arguments.output) / "answers-*.csv"), index=False, header=False,
                       name_function=lambda i: f"{i:05d}")
    if cluster is not None:
        cluster.close()
    print(f"dask_decide: {questions.npartitions} partitions answered into {arguments.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
