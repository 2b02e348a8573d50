"""Converts every HTML page of a tree on a Dask cluster with the vellumry package.

    python3 examples/dask_tree.py DIRECTORY [SCHEDULER_ADDRESS]

Without a scheduler's address it starts a local cluster of two worker
processes on 127.0.0.1. Each page's Markdown is written beside it as .md, as
`vellumry -i page.html -o page.md` writes it. Pages travel to the workers as
bytes, and each worker process converts with the converters the vellumry
module keeps per thread.
"""
import sys
from pathlib import Path

import vellumry
from dask.distributed import Client, LocalCluster


def html_files(directory):
    """The .html and .htm files below a directory, in path order."""
    return sorted(p for p in Path(directory).rglob("*") if p.suffix.lower() in (".html", ".htm") and p.is_file())


def convert_tree(client, directory):
    """{path: Markdown} for every page of the tree, converted on the client's workers."""
    paths = html_files(directory)
    pages = [path.read_bytes() for path in paths]
    futures = client.map(vellumry.convert, pages, pure=False)
    return dict(zip(paths, client.gather(futures)))


def local_cluster():
    """Two worker processes of one thread each, on loopback, with no dashboard."""
    return LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    directory = sys.argv[1]
    cluster = None if len(sys.argv) == 3 else local_cluster()
    with Client(sys.argv[2] if cluster is None else cluster) as client:
        for path, markdown in convert_tree(client, directory).items():
            path.with_suffix(".md").write_text(markdown, encoding="utf-8")
    if cluster is not None:
        cluster.close()


if __name__ == "__main__":
    main()
