"""A real Dask cluster (two worker processes on loopback) converts the pages of
a tree with vellumry.convert, each exactly as the program converts it."""
import concurrent.futures
import importlib.util
import os
import subprocess
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")

ROOT = Path(__file__).resolve().parents[2]
BINARY = Path(os.environ.get("VELLUMRY_BINARY", ROOT / "build" / "vellumry"))
CORPUS_TREE = ROOT.parent / "shared" / "corpus" / "tree" / "fpc-sysutils"


def load_example():
    spec = importlib.util.spec_from_file_location("dask_tree", ROOT / "examples" / "dask_tree.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def small_tree(directory):
    pages = {
        "index.html": "<title>Index</title><h1>Index</h1><ul><li><a href=a/one.html>one</a><li><a href=b.htm>b</a></ul>",
        "a/one.html": "<meta charset=windows-1252><h2 id=x>Caf\xe9</h2><p><a href=#x>up</a></p>",
        "a/deep/two.HTML": "<table><tr><th>k</th><th>v</th></tr><tr><td>1</td><td><code>x|y</code></td></tr></table>",
        "b.htm": "<pre class=language-c><code>int main(void) { return 0; }\n</code></pre><p>na\xefve",
    }
    for name, text in pages.items():
        path = directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode("latin-1"))
    return directory


def program_markdown(path):
    return subprocess.run([str(BINARY), "-q", "-i", str(path)], capture_output=True, check=True).stdout


def test_a_cluster_converts_a_tree_as_the_program_does(tmp_path):
    if not BINARY.exists():
        pytest.skip(f"the program is not built at {BINARY} (VELLUMRY_BINARY names another)")
    tree = CORPUS_TREE if CORPUS_TREE.is_dir() else small_tree(tmp_path)
    example = load_example()
    with example.local_cluster() as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        assert all(address.startswith("tcp://127.0.0.1:") for address in client.scheduler_info()["workers"])
        converted = example.convert_tree(client, tree)
    paths = example.html_files(tree)
    assert list(converted) == paths and len(paths) >= 4
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        expected = dict(zip(paths, pool.map(program_markdown, paths)))
    differing = [str(p) for p in paths if converted[p].encode("utf-8") != expected[p]]
    assert not differing, f"{len(differing)} of {len(paths)} pages differ, first {differing[:5]}"
