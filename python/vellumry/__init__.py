"""HTML to Markdown inside Python, converted as the vellumry program converts a page.

    >>> import vellumry
    >>> vellumry.convert("<h1>Title</h1><p>Some <b>bold</b> text.</p>")
    '# Title\\n\\nSome **bold** text.\\n'

`convert` takes text (``str``) or the page's bytes (``bytes``, whose character
set is sniffed as the program sniffs a file's: byte-order mark, ``<meta>``,
UTF-8, else windows-1252; name it with ``charset=`` when you know it). A
:class:`Converter` keeps its working memory from one page to the next: make
one per thread and convert many pages with it. Conversion releases the GIL,
so threads convert in parallel. :meth:`Converter.convert_page` also gives the
page's title, links, pictures' sources and warnings.
"""
from __future__ import annotations

import os
import threading
from typing import Optional, Sequence, Union

from ._vellumry import (
    NotTextError,
    Page,
    UnknownCharsetError,
    VellumryError,
    library_version,
)
from ._vellumry import Converter as _Converter

__all__ = [
    "Converter",
    "NotTextError",
    "Page",
    "UnknownCharsetError",
    "VellumryError",
    "convert",
    "convert_file",
    "convert_page",
    "__version__",
]

__version__ = library_version

Html = Union[str, bytes, bytearray, memoryview]
Selectors = Union[None, str, Sequence[str]]
_ANCHORS = ("heading-links", "html", "html-hidden")
_CONTENT = ("all", "main")


def _selector_list(name: str, selectors: Selectors) -> Optional[str]:
    """Several selectors as one comma list, which matches what any of them matches."""
    if selectors is None:
        return None
    if isinstance(selectors, str):
        return selectors
    if isinstance(selectors, (bytes, bytearray)):
        raise TypeError(f"{name} must be a selector or a list of selectors (str)")
    selectors = list(selectors)
    if not all(isinstance(s, str) for s in selectors):
        raise TypeError(f"{name} must be a selector or a list of selectors (str)")
    # Each is read alone first, so that a refusal names its own position.
    for selector in selectors:
        _Converter(include=selector) if name == "include" else _Converter(exclude=selector)
    return ", ".join(selectors) if selectors else None


class Converter(_Converter):
    """Converts page after page, reusing its working memory.

    anchors: how element ids and in-page links come across: ``"heading-links"``
        (links lead to the heading above their target), ``"html"`` (HTML
        anchors) or ``"html-hidden"`` (HTML anchors holding a zero-width space);
        the program's --heading-links, --html-anchors, --html-anchors-hidden.
    wrap: re-flow lines at this many columns; 0 does not wrap.
    base_url: the pages' address, against which relative links and picture
        sources are resolved (each call may name its own).
    charset: the character set of bytes given, when known (each call may
        name its own); ignored for ``str``.
    content: ``"all"`` (the whole page) or ``"main"`` (its main content alone,
        without the site's navigation, header, footer and sidebars); the
        program's --content.
    include, exclude: CSS selectors (a string, or several in a list): only
        what an include matches is converted, and what an exclude matches is
        left out, after ``content``; the program's --include and --exclude.
        A selector that cannot be read raises ValueError saying where.
    front_matter: the Markdown opens with YAML front matter (title, the
        base URL as source, description, lang); the program's --front-matter.

    Its methods:

    ``convert(html, *, base_url=None, charset=None) -> str``: the Markdown of
        one page (``str`` or ``bytes``). Raises NotTextError for bytes that are
        plainly no text, UnknownCharsetError for a charset no encoding answers
        to, TypeError for anything but text or bytes. Any HTML converts.
    ``convert_many(pages, *, base_url=None, charset=None) -> list[str]``: the
        same for many pages at once, releasing the GIL once for all of them
        (small pages convert faster on many threads so); the first failure
        raises.
    ``convert_page(html, *, base_url=None, charset=None) -> Page``: the
        Markdown with the page's title, links, pictures' sources and warnings.
    ``convert_file(path, *, base_url=None, charset=None) -> str``: an HTML
        file, read as the program reads one (its bytes sniffed).

    One thread at a time converts with a Converter (a second one waits);
    use one per thread to convert in parallel.
    """

    def __init__(self, *, anchors: str = "heading-links", wrap: int = 0, base_url: Optional[str] = None,
                 charset: Optional[str] = None, content: str = "all", include: Selectors = None,
                 exclude: Selectors = None, front_matter: bool = False) -> None:
        if anchors not in _ANCHORS:
            raise ValueError(f"anchors must be one of {', '.join(map(repr, _ANCHORS))}, not {anchors!r}")
        if isinstance(wrap, bool) or not isinstance(wrap, int) or wrap < 0:
            raise ValueError(f"wrap must be a whole number of columns, 0 or more, not {wrap!r}")
        if content not in _CONTENT:
            raise ValueError(f"content must be one of {', '.join(map(repr, _CONTENT))}, not {content!r}")
        super().__init__(anchors=anchors, wrap=wrap, base_url=base_url, charset=charset, content=content,
                         include=_selector_list("include", include), exclude=_selector_list("exclude", exclude),
                         front_matter=bool(front_matter))
        self.anchors = anchors
        self.wrap = wrap
        self.base_url = base_url
        self.charset = charset
        self.content = content
        self.include = include
        self.exclude = exclude
        self.front_matter = bool(front_matter)

    def convert_file(self, path: Union[str, os.PathLike], *, base_url: Optional[str] = None,
                     charset: Optional[str] = None) -> str:
        """The Markdown of an HTML file, read as the program reads one (its bytes sniffed)."""
        with open(path, "rb") as file:
            return self.convert(file.read(), base_url=base_url, charset=charset)

    def __repr__(self) -> str:
        return (f"vellumry.Converter(anchors={self.anchors!r}, wrap={self.wrap!r}, base_url={self.base_url!r}, "
                f"content={self.content!r})")


# Each thread keeps one converter per set of options for the module's functions.
_local = threading.local()


def _converter_for(anchors: str, wrap: int, content: str = "all", include: Selectors = None,
                   exclude: Selectors = None, front_matter: bool = False) -> Converter:
    converters = getattr(_local, "converters", None)
    if converters is None:
        converters = _local.converters = {}
    # Read once (an iterator gives its selectors once), and as a key.
    hashable = lambda s: s if s is None or isinstance(s, (str, bytes, bytearray)) else tuple(s)
    include, exclude = hashable(include), hashable(exclude)
    key = (anchors, wrap, content, include, exclude, bool(front_matter))
    converter = converters.get(key)
    if converter is None:
        converter = converters[key] = Converter(anchors=anchors, wrap=wrap, content=content, include=include,
                                                exclude=exclude, front_matter=front_matter)
    return converter


def convert(html: Html, *, base_url: Optional[str] = None, anchors: str = "heading-links", wrap: int = 0,
            charset: Optional[str] = None, content: str = "all", include: Selectors = None,
            exclude: Selectors = None, front_matter: bool = False) -> str:
    """The Markdown of one page: ``Converter(anchors=..., wrap=..., ...).convert(html, ...)``.

    The calling thread's converter for these options serves every call, so
    repeated calls reuse its working memory.
    """
    return _converter_for(anchors, wrap, content, include, exclude, front_matter).convert(
        html, base_url=base_url, charset=charset)


def convert_page(html: Html, *, base_url: Optional[str] = None, anchors: str = "heading-links", wrap: int = 0,
                 charset: Optional[str] = None, content: str = "all", include: Selectors = None,
                 exclude: Selectors = None, front_matter: bool = False) -> Page:
    """The Markdown of one page with its title, links, pictures' sources and warnings."""
    return _converter_for(anchors, wrap, content, include, exclude, front_matter).convert_page(
        html, base_url=base_url, charset=charset)


def convert_file(path: Union[str, os.PathLike], *, base_url: Optional[str] = None, anchors: str = "heading-links",
                 wrap: int = 0, charset: Optional[str] = None, content: str = "all", include: Selectors = None,
                 exclude: Selectors = None, front_matter: bool = False) -> str:
    """The Markdown of an HTML file, read as the program reads one (its bytes sniffed)."""
    return _converter_for(anchors, wrap, content, include, exclude, front_matter).convert_file(
        path, base_url=base_url, charset=charset)
