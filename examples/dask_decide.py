#!/usr/bin/env python3
"""Decides the questions of files of any size on a Dask cluster, block by block.

Usage: dask_decide.py INPUT... OUTPUT [--format text|csv] [--header] [--blocksize SIZE]
                      [--scheduler ADDRESS [--timeout SECONDS] | --workers N]

INPUT    files of questions, or globs of them (quoted): the program's own
         text (--format text, the default), what parallel-lines --batch
         reads, one question a line; or CSV (--format csv), one question a
         line, its eight numbers separated by commas.
--header  each file's first line is a header (as pandas' to_csv writes
         one), checked and skipped as --batch --header does.
OUTPUT   a folder for the answers, new or without answer files: one file a
         block, 00000000.txt, 00000001.txt and on, in the order of the files
         (sorted by name) and of the blocks in each.  `cat OUTPUT/*.txt` is
         what `parallel-lines --batch` writes for the files concatenated in
         that order (each ending with a line feed).
--blocksize SIZE  about how many bytes a block (16000000, 64MB, 256MiB and
         1GB are sizes): each file is split at line ends into blocks of about
         this size, so that one large file spreads over every worker.  By
         default, the same number of blocks for every worker (no tail), each
         as large as it can be up to 64MB (a task's own cost stays small),
         at least 4MB.
--scheduler ADDRESS  a running scheduler, such as tcp://10.0.0.5:8786; the
         workers must have parallel_lines installed and reach INPUT and
         OUTPUT at the same paths (a shared file system).  Without it, a
         LocalCluster of worker processes on this machine.
--timeout SECONDS  how long to try to reach the scheduler (default 10); then
         the run stops, status 1, with one line that says so.
--workers N  the LocalCluster's worker processes (default: one a core).
--verbose  show Dask's own log lines and warnings (hidden otherwise).

Each worker reads its own blocks from the file (memory-mapped: the client
sends only the path and the range, and no block is copied into fresh
memory), by the program's own reader, decided and written as the
program's answer lines (parallel_lines.batch), first under a temporary name
(.00000000.txt.*.partial) and then renamed, so an interrupted run leaves no
partial file under a final name; a worker lost on the way has its blocks
answered again elsewhere.  A question that the program refuses stops the
run, status 1, with the program's message naming the file and the line of
the first refused question in the order of the input, as --batch would name
it; the blocks answered by then stay in OUTPUT.
"""
import argparse
import glob
import logging
import os
import re
import sys
import uuid
import warnings
from pathlib import Path

# Dask's client and parse_bytes are imported where they are used: a
# usage error answers before them, and the client needs neither Dask's
# readers nor parallel_lines, which only the workers run.

SEPARATORS = {"text": None, "csv": ","}


def answer_range(path: str, start: int, end: int, index: int, output: str, separator, header=False):
    """On a worker: the answers of bytes [start, end) of the file, written to
    OUTPUT/{index}.txt.  Returns ("answered", number of answer lines);
    where the program refuses a question, ("refused", line in the block, the
    program's message); where the file cannot be read here, ("unreadable",
    the reason)."""
    import mmap

    import parallel_lines

    try:
        with open(path, "rb") as file:
            if end == start:
                text = parallel_lines.batch(b"", separator=separator, header=header, jobs=1)
            else:
                # The range's pages mapped at once (MAP_POPULATE, where the
                # system has it): the file's own pages, from the page cache,
                # not fresh memory to be zeroed and filled.
                base = start - start % mmap.ALLOCATIONGRANULARITY
                flags = mmap.MAP_SHARED | getattr(mmap, "MAP_POPULATE", 0)
                with mmap.mmap(file.fileno(), end - base, offset=base, flags=flags, prot=mmap.PROT_READ) as mapped:
                    with memoryview(mapped) as whole, whole[start - base:] as block:
                        # One thread a block: the workers already spread the
                        # blocks over the cores.
                        text = parallel_lines.batch(block, separator=separator, header=header, jobs=1)
    except parallel_lines.Refusal as refusal:
        return ("refused", refusal.line, str(refusal))
    except OSError as error:
        return ("unreadable", error.strerror or str(error))
    final = Path(output) / f"{index:08d}.txt"
    partial = final.with_name(f".{final.name}.{uuid.uuid4().hex}.partial")
    partial.write_bytes(text)
    os.replace(partial, final)  # whole, or not at all
    return ("answered", text.count(b"\n"))


def plan_blocks(path, blocksize):
    """The blocks of a file, [(start, end), ...], about blocksize bytes each:
    each runs from just past the first line feed at or after its nominal
    offset (0 for the first) to just past the first at or after the next
    block's (the file's end for the last), so that no question, one a line,
    is cut; where Dask's readers cut."""
    size = os.path.getsize(path)
    with open(path, "rb") as file:
        def cut(offset):
            if offset == 0:
                return 0
            file.seek(offset)
            while True:
                chunk = file.read(1 << 16)
                at = chunk.find(b"\n")
                if at >= 0:
                    return offset + at + 1
                if not chunk:
                    return size
                offset += len(chunk)
        # The nominal offsets as Dask places them: the block size shrunk a
        # little, so that the blocks are of one size, the last at most twice it.
        step = size / (size // blocksize) if size % blocksize and size > blocksize else blocksize
        offsets, place = [0], 0.0
        while size - place > 2 * step - 1:
            place += step
            offsets.append(int(place))
        cuts = [cut(offset) for offset in offsets] + [size]
    return list(zip(cuts, cuts[1:])) if size else [(0, 0)]


def line_feeds_before(path, end):
    """The line feeds of the file before byte `end`."""
    count = 0
    with open(path, "rb") as file:
        while end > 0:
            chunk = file.read(min(end, 1 << 22))
            if not chunk:
                break
            count += chunk.count(b"\n")
            end -= len(chunk)
    return count


def default_blocksize(files, workers):
    """The same number of blocks for every worker (no tail), each as large as
    it can be up to 64MB: a task costs a few milliseconds whatever its size,
    which blocks of 10MB already show, and 64MB takes a worker about 60 ms.
    At least 4MB, so that a small input makes few tasks."""
    per_worker = sum(os.path.getsize(path) for path in files) / max(1, workers)
    blocks_each = max(1, -(-int(per_worker) // (64 << 20)))
    return max(4 << 20, int(per_worker / blocks_each))


def package_missing():
    """On a worker: why parallel_lines cannot be imported there, or None."""
    try:
        import parallel_lines  # noqa: F401  (the import is the check)
    except ImportError as error:
        return f"{error} (in {sys.executable})"
    return None


WORKERS_WITHOUT_PACKAGE = ("dask_decide: a worker cannot import parallel_lines: {}; start the workers with the "
                           "Python where the package is installed (see docs/python.md)")


def input_files(patterns):
    """The files the patterns name, sorted by name; a pattern that matches
    nothing and names no file is an error."""
    files = set()
    for pattern in patterns:
        matched = glob.glob(pattern)
        if not matched:
            sys.exit(f"dask_decide: {pattern}: no such file")
        files.update(matched)
    return sorted(files)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input", nargs="+", help="files or globs of questions")
    parser.add_argument("output", help="a folder for the answers")
    parser.add_argument("--format", choices=sorted(SEPARATORS), default="text", help="text (the default) or csv")
    parser.add_argument("--header", action="store_true", help="each file's first line is a header")
    parser.add_argument("--blocksize", default=None, help="about how many bytes a block (default: four a worker)")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--timeout", type=float, default=10.0,
                        help="seconds to try to reach the scheduler (default 10)")
    parser.add_argument("--workers", type=int, default=None, help="worker processes of the local cluster")
    parser.add_argument("--verbose", action="store_true", help="show Dask's log lines and warnings")
    arguments = parser.parse_args(argv)
    if not arguments.verbose:
        logging.getLogger("distributed").setLevel(logging.ERROR)
        warnings.filterwarnings("ignore")
    blocksize = None
    if arguments.blocksize is not None:
        from dask.utils import parse_bytes
        try:
            blocksize = parse_bytes(arguments.blocksize)
        except ValueError:
            sys.exit(f"dask_decide: --blocksize {arguments.blocksize!r} is not a size, such as 16000000 or 64MB")
        if blocksize <= 0:
            sys.exit("dask_decide: --blocksize must be more than 0")
    if not arguments.timeout > 0:
        sys.exit("dask_decide: --timeout must be more than 0 seconds")
    separator = SEPARATORS[arguments.format]
    files = input_files(arguments.input)
    output = Path(arguments.output)
    output.mkdir(parents=True, exist_ok=True)
    if any(output.glob("[0-9]*.txt")):
        sys.exit(f"dask_decide: {output} already holds answer files: remove them, or name another folder")

    from dask.distributed import Client, LocalCluster, as_completed

    cluster = None
    if not arguments.scheduler:
        # A block is tens of megabytes of fresh memory in a worker; on Linux,
        # huge pages map it with a five-hundredth of the page faults, which
        # on a virtual machine cost more than reading the numbers.  (Workers
        # started by hand take the same variable: see docs/python.md.)
        os.environ.setdefault("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1")
        # The scheduler and every worker listen on this machine alone.
        cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None, silence_logs=False if arguments.verbose else logging.ERROR)
    status = 0
    if arguments.scheduler:
        try:
            client = Client(arguments.scheduler, timeout=arguments.timeout)
        except (OSError, TimeoutError, ValueError) as error:
            reason = str(error).splitlines()[0] if str(error) else type(error).__name__
            print(f"dask_decide: cannot reach the scheduler at {arguments.scheduler}: {reason}", file=sys.stderr)
            return 1
    else:
        client = Client(cluster)
    with client:
        missing = [why for why in client.run(package_missing).values() if why]
        if missing:
            print(WORKERS_WITHOUT_PACKAGE.format(missing[0]), file=sys.stderr)
            return 1
        # The blocks, in order: each file split at line ends, here, by a
        # look at the bytes around each cut; the workers read the rest.  A
        # file's header is the first line of its first block.
        size = blocksize or default_blocksize(files, len(client.scheduler_info()["workers"]))
        blocks = [(path, k, start, end) for path in files
                  for k, (start, end) in enumerate(plan_blocks(path, size))]
        futures = [client.submit(answer_range, os.path.abspath(path), start, end, i, str(output.resolve()),
                                 separator, arguments.header and k == 0, key=f"answer-{i}-{uuid.uuid4().hex}",
                                 pure=False)
                   for i, (path, k, start, end) in enumerate(blocks)]
        index = {future.key: i for i, future in enumerate(futures)}
        # The first refusal in the order of the input: a refused block
        # cancels the blocks after it, while those before it still run,
        # since one of them may hold an earlier refusal.
        refusal = None  # (block, line in the block, message)
        answered = 0
        try:
            for future in as_completed(futures):
                block = index[future.key]
                if refusal is not None and block > refusal[0]:
                    continue
                result = future.result()
                if result[0] == "unreadable":
                    print(f"dask_decide: a worker cannot read {blocks[block][0]}: {result[1]}", file=sys.stderr)
                    client.cancel([f for f in futures if not f.done()])
                    status = 1
                    break
                if result[0] == "refused":
                    refusal = (block, result[1], result[2])
                    client.cancel([f for f in futures if index[f.key] > block and not f.done()])
                else:
                    answered += result[1]
        except ImportError as error:  # a worker that joined after the check above
            print(WORKERS_WITHOUT_PACKAGE.format(error), file=sys.stderr)
            return 1
        if refusal is not None:
            # The refused block's file and line: the line feeds of the
            # blocks before it in its file, counted where they lie.
            block, line, message = refusal
            path, _, start, _ = blocks[block]
            before = line_feeds_before(path, start)
            # The program's message, with the file and the line for the
            # question's number in its block.
            detail = re.sub(r"^parallel-lines: question \d+(, line \d+)?: ", "", message)
            print(f"parallel-lines: {path}: line {before + line}: {detail}", file=sys.stderr)
            status = 1
    if cluster is not None:
        cluster.close()
    if status == 0:
        print(f"dask_decide: {answered} answers in {len(blocks)} blocks of {len(files)} files, in {output}",
              file=sys.stderr)
    return status


if __name__ == "__main__":
    code = main()
    # Everything is written and closed: leave without the interpreter's
    # slow shutdown of Dask's threads.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(code or 0)
