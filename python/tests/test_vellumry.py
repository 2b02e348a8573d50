"""The Python package: types, options, metadata, errors, threads, the GIL."""
import os
import subprocess
import threading
import time
from pathlib import Path

import pytest

import vellumry

ROOT = Path(__file__).resolve().parents[2]
BINARY = Path(os.environ.get("VELLUMRY_BINARY", ROOT / "build" / "vellumry"))


def program_output(html: bytes, *args: str) -> bytes:
    if not BINARY.exists():
        pytest.skip(f"the program is not built at {BINARY} (VELLUMRY_BINARY names another)")
    run = subprocess.run([str(BINARY), "-q", *args], input=html, capture_output=True, check=True)
    return run.stdout


@pytest.mark.parametrize(
    "html, expected",
    [
        ("<h1>Title</h1><p>Some <b>bold</b> text.</p>", "# Title\n\nSome **bold** text.\n"),
        (b"<h1>Title</h1>", "# Title\n"),
        (bytearray(b"<i>x</i>"), "*x*\n"),
        (memoryview(b"<code>a</code>"), "`a`\n"),
        ("", ""),
        # Text of every width CPython keeps, in and out, and a lone surrogate.
        ("<p>caf\u00e9 \U0001f600</p>", "caf\u00e9 \U0001f600\n"),
        ("<p>caf\u00e9</p>", "caf\u00e9\n"),
        ("<p>\u20ac \u041f \u0100</p>", "\u20ac \u041f \u0100\n"),
        ("<p>\u00e9</p><p>\u0101</p>", "\u00e9\n\n\u0101\n"),
        ("<p>a\ud800b</p>", "a\ufffdb\n"),
        (b"<p>\xc3\xa9 \xf0\x9f\x98\x80</p>", "\u00e9 \U0001f600\n"),
        # Malformed HTML converts as the parser repairs it.
        ("<table><td>a<td>b</tr><p><<b>x", None),
    ],
)
def test_text_and_bytes_give_text(html, expected):
    markdown = vellumry.convert(html)
    assert isinstance(markdown, str)
    if expected is not None:
        assert markdown == expected
    else:
        assert markdown


@pytest.mark.parametrize(
    "wide, comes_out",
    [
        ("\u00e9", "\u00e9"),
        ("\u0100", "\u0100"),
        ("\u20ac", "\u20ac"),
        ("\U0001f600", "\U0001f600"),
        ("\ud800", "\ufffd"),
    ],
)
def test_a_wide_character_anywhere_among_ascii_comes_through(wide, comes_out):
    # ASCII goes in and out in runs of sixteen characters: one wider character
    # at every place in and across such runs, as str and as UTF-8 bytes.
    converter = vellumry.Converter()
    letters = "abcdefghijklmnopqrstuvwxyz" * 3
    for length in (1, 15, 16, 17, 33, 64):
        for at in range(length):
            text = letters[:at] + wide + letters[at:length]
            expected = letters[:at] + comes_out + letters[at:length] + "\n"
            assert converter.convert("<p>" + text) == expected, (length, at)
            if wide != "\ud800":
                assert converter.convert(("<p>" + text).encode()) == expected, (length, at)
    # Characters of two widths, the wider one last; and Markdown long enough
    # to be written straight into its str.
    long = (letters * 3000)[:70000]
    for text in (letters[:20] + "\u00e9" + letters[:20] + wide, long + wide, wide + long, long[:30000] + wide + long):
        assert converter.convert("<p>" + text) == text.replace("\ud800", "\ufffd") + "\n"


@pytest.mark.parametrize(
    "options, html, expected",
    [
        ({"anchors": "html"}, "<h2>Intro</h2><p id=p>x</p><p><a href=#p>to x</a>", '## Intro\n\n<a id="p"></a>x\n\n[to x](#p)\n'),
        ({"anchors": "heading-links"}, "<h2>Intro</h2><p id=p>x</p><p><a href=#p>to x</a>", "## Intro\n\nx\n\n[to x](#intro)\n"),
        ({"wrap": 20}, "<p>one two three four five six seven eight</p>", "one two three four\nfive six seven eight\n"),
        ({"base_url": "https://e.example/d/p.html"}, "<a href=o.html>o</a>", "[o](https://e.example/d/o.html)\n"),
        ({"charset": "koi8-r"}, b"<p>\xf0", "\u041f\n"),
        # A str is text already: a charset or a <meta> does not change it.
        ({"charset": "koi8-r"}, "<meta charset=koi8-r><p>\u00f0", "\u00f0\n"),
    ],
)
def test_options(options, html, expected):
    assert vellumry.convert(html, **options) == expected
    converter_options = {k: v for k, v in options.items() if k in ("anchors", "wrap", "base_url", "charset")}
    assert vellumry.Converter(**converter_options).convert(html) == expected


def test_a_page_names_its_own_address_and_charset():
    converter = vellumry.Converter(base_url="https://a.example/")
    assert converter.convert(b"<a href=x>\xe9</a>", base_url="https://b.example/d/", charset="windows-1252") == (
        "[\u00e9](https://b.example/d/x)\n"
    )
    assert converter.convert("<a href=x>y</a>") == "[y](https://a.example/x)\n"


def test_metadata_on_request():
    html = (
        "<title> The\n page </title><a href=a.html>a</a><a href='javascript:x()'>s</a><a href=#top>t</a>"
        "<img src=pic.png><img src=''>"
    )
    page = vellumry.convert_page(html, base_url="https://site.example/dir/")
    assert isinstance(page, vellumry.Page)
    assert page.title == "The page"
    assert page.links == ["https://site.example/dir/a.html", "#top"]
    assert page.images == ["https://site.example/dir/pic.png"]
    assert page.warnings == []
    assert page.markdown == vellumry.convert(html, base_url="https://site.example/dir/")
    guessed = vellumry.convert_page(b"<p>caf\xe9")
    assert guessed.markdown == "caf\u00e9\n"
    assert guessed.title is None
    assert guessed.warnings == [
        "Warning: 'the page' declares no character set and is not UTF-8: read as windows-1252"
    ]


SITE_PAGE = (
    "<html lang=en><head><title>Guide</title><meta name=description content='How to'></head><body>"
    "<nav><a href=/>Home</a> <a href=/docs>Docs</a></nav><main><h1 id=s>Start<a href='#s'>\u00b6</a></h1>"
    "<p>First steps.</p><p class=ad>Buy now.</p><table><tr><td>a</td></tr></table></main>"
    "<footer>Footer text</footer></body></html>"
)


@pytest.mark.parametrize(
    "options, args",
    [
        ({"content": "main"}, ["--content", "main"]),
        ({"content": "main", "exclude": ".ad"}, ["--content", "main", "--exclude", ".ad"]),
        ({"include": ["h1", "p.ad"]}, ["--include", "h1", "--include", "p.ad"]),
        ({"include": "p", "exclude": [".ad", "table"], "content": "main"},
         ["--include", "p", "--exclude", ".ad", "--exclude", "table", "--content", "main"]),
        ({"content": "main", "front_matter": True}, ["--content", "main", "--front-matter"]),
    ],
)
def test_content_options_give_what_the_program_gives(options, args):
    expected = program_output(SITE_PAGE.encode(), *args).decode()
    assert vellumry.convert(SITE_PAGE, **options) == expected
    assert vellumry.Converter(**options).convert(SITE_PAGE) == expected


def test_content_front_matter_and_warnings():
    page = vellumry.convert_page(SITE_PAGE, base_url="https://user:pw@docs.example/guide.html", content="main",
                                 include="table", front_matter=True)
    assert page.markdown == (
        '---\ntitle: "Guide"\nsource: "https://docs.example/guide.html"\ndescription: "How to"\nlang: "en"\n'
        "---\n\n| a |\n| --- |\n"
    )
    assert page.warnings == []
    unclear = "<div><p>The left column of the page.</p></div><div><p>The right column of the page.</p></div>"
    assert vellumry.convert_page(unclear, content="main").warnings == [
        "Warning: no block of the page is clearly its main content; the whole page is converted"
    ]
    assert vellumry.convert_page(SITE_PAGE, include="pre").warnings == ["Warning: no element matches --include"]
    # Any iterable of selectors, a generator too.
    expected = program_output(SITE_PAGE.encode(), "--include", "h1", "--include", "p.ad").decode()
    assert vellumry.convert(SITE_PAGE, include=(s for s in ["h1", "p.ad"]), exclude=iter(["nav"])) == expected
    assert vellumry.Converter(include=(s for s in ["h1", "p.ad"])).convert(SITE_PAGE) == expected


def test_files_are_read_as_the_program_reads_them(tmp_path):
    cases = {
        "latin.html": b"<meta charset=iso-8859-1><p>caf\xe9</p>",
        "utf8.html": "<p>\u00e9t\u00e9 <a href=x.html>x</a></p>".encode(),
        "guess.html": b"<p>na\xefve</p>",
        "bom.html": b"\xef\xbb\xbf<h1>B</h1>",
    }
    for name, data in cases.items():
        (tmp_path / name).write_bytes(data)
        expected = program_output(data).decode()
        assert vellumry.convert_file(tmp_path / name) == expected, name
        assert vellumry.Converter().convert_file(str(tmp_path / name)) == expected, name
    with pytest.raises(FileNotFoundError):
        vellumry.convert_file(tmp_path / "missing.html")


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: vellumry.convert(b"GIF89a\0\0\0\0"), vellumry.NotTextError, "stream did not contain valid UTF-8"),
        (lambda: vellumry.convert(b"x", charset="klingon"), vellumry.UnknownCharsetError, "Unknown character set 'klingon'"),
        (lambda: vellumry.Converter(charset="klingon"), vellumry.UnknownCharsetError, "Unknown character set 'klingon'"),
        (lambda: vellumry.convert(42), TypeError, "html must be str or bytes, not int"),
        (lambda: vellumry.convert(None), TypeError, "html must be str or bytes, not NoneType"),
        (lambda: vellumry.Converter(anchors="links"), ValueError, "anchors must be one of"),
        (lambda: vellumry.Converter(wrap=-1), ValueError, "wrap must be a whole number"),
        (lambda: vellumry.convert("x", anchors="nope"), ValueError, "anchors must be one of"),
        (lambda: vellumry.Converter(content="article"), ValueError, "content must be one of 'all', 'main'"),
        (lambda: vellumry.Converter(include="a["), ValueError,
         "'a[' is no selector: expected an attribute name at position 3"),
        (lambda: vellumry.convert("x", exclude=["p", "div >"]), ValueError,
         "'div >' is no selector: expected a selector at position 6"),
        (lambda: vellumry.Converter(include=[b"p"]), TypeError, "include must be a selector or a list of selectors"),
    ],
)
def test_errors_are_exceptions_with_the_library_message(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_library_errors_carry_their_code_and_the_converter_goes_on():
    converter = vellumry.Converter()
    with pytest.raises(vellumry.VellumryError) as raised:
        converter.convert(b"\0\0\0\0")
    assert isinstance(raised.value, ValueError)
    assert raised.value.code == 3
    assert converter.convert("<b>x</b>") == "**x**\n"
    assert issubclass(vellumry.UnknownCharsetError, LookupError)


def test_version_is_the_program_version():
    assert vellumry.__version__ == program_output(b"", "--version").decode().split()[1]


def pages(count):
    return [
        "".join(f"<h2 id=s{k}>Section {k}</h2><p>Text {i} <a href=#s{k}>back</a> <code>c</code></p>" for k in range(i % 40))
        + "<table><tr><th>a</th></tr><tr><td>1</td></tr></table>"
        for i in range(count)
    ]


def test_threads_each_with_a_converter_give_what_one_gives():
    work = pages(60)
    expected = [vellumry.convert(html) for html in work]
    results = {}

    def run(index):
        converter = vellumry.Converter()
        results[index] = [converter.convert(html) for html in work[index:] + work[:index]]

    threads = [threading.Thread(target=run, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for index, got in results.items():
        assert got == expected[index:] + expected[:index]


def test_one_converter_shared_by_threads_converts_one_page_at_a_time():
    converter = vellumry.Converter()
    work = pages(40)
    expected = [converter.convert(html) for html in work]
    results = [None] * len(work)

    def run(start):
        for i in range(start, len(work), 4):
            results[i] = converter.convert(work[i])

    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == expected


def test_the_gil_is_released_while_converting():
    # A page that takes a good part of a second to convert.
    big = "<table>" + "<tr><td><b>x</b> <a href=#a>y</a></td><td><i>z</i></td></tr>" * 200000 + "</table>"
    converter = vellumry.Converter()
    converted = {}

    def convert():
        start = time.monotonic()
        converted["markdown"] = converter.convert(big)
        converted["seconds"] = time.monotonic() - start

    thread = threading.Thread(target=convert)
    # This thread counts on while the other converts: with the GIL held
    # through the conversion, it would stand still until the end.
    ticks = []
    thread.start()
    while thread.is_alive():
        ticks.append(time.monotonic())
    thread.join()
    assert converted["markdown"].startswith("| **x** [y](#a) | *z* |")
    longest_pause = max(b - a for a, b in zip(ticks, ticks[1:]))
    assert converted["seconds"] > 0.1, "the page converted too fast to tell"
    assert longest_pause < converted["seconds"] / 2, (longest_pause, converted["seconds"])


def test_same_markdown_as_the_program():
    html = (
        b"<html><head><meta charset=utf-8><title>t</title></head><body><h1 id=a>A</h1>"
        b"<pre class=language-python><code>x = 1\n</code></pre><ul><li>one<li>two</ul>"
        b"<p>See <a href=#a>above</a> and <a href='other.html#b'>there</a>.</p></body></html>"
    )
    for options, args in [({}, ()), ({"anchors": "html", "wrap": 12}, ("--html-anchors", "-w", "12"))]:
        assert vellumry.convert(html, **options) == program_output(html, *args).decode()


def test_many_pages_at_once_give_what_one_by_one_gives():
    converter = vellumry.Converter(base_url="https://e.example/")
    work = pages(30) + [b"<p>caf\xe9", "<a href=x>\u20ac</a>", ""]
    assert converter.convert_many(work) == [converter.convert(html) for html in work]
    assert converter.convert_many(iter(["<i>a</i>", "<b>b</b>"])) == ["*a*\n", "**b**\n"]
    assert converter.convert_many([]) == []
    with pytest.raises(vellumry.NotTextError):
        converter.convert_many(["<p>fine", b"\0\0\0\0", "<p>never reached"])
    with pytest.raises(TypeError):
        converter.convert_many(["<p>x", 3])
