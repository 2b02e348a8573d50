import os
from typing import Iterable, List, Optional, Sequence, Union

__version__: str
Html = Union[str, bytes, bytearray, memoryview]
Selectors = Union[None, str, Sequence[str]]

class VellumryError(Exception):
    code: int

class UnknownCharsetError(VellumryError, LookupError): ...
class NotTextError(VellumryError, ValueError): ...

class Page:
    @property
    def markdown(self) -> str: ...
    @property
    def title(self) -> Optional[str]: ...
    @property
    def links(self) -> List[str]: ...
    @property
    def images(self) -> List[str]: ...
    @property
    def warnings(self) -> List[str]: ...

class Converter:
    anchors: str
    wrap: int
    base_url: Optional[str]
    charset: Optional[str]
    content: str
    include: Selectors
    exclude: Selectors
    front_matter: bool
    def __init__(self, *, anchors: str = ..., wrap: int = ..., base_url: Optional[str] = ...,
                 charset: Optional[str] = ..., content: str = ..., include: Selectors = ...,
                 exclude: Selectors = ..., front_matter: bool = ...) -> None: ...
    def convert(self, html: Html, *, base_url: Optional[str] = ..., charset: Optional[str] = ...) -> str: ...
    def convert_many(self, pages: Iterable[Html], *, base_url: Optional[str] = ...,
                     charset: Optional[str] = ...) -> List[str]: ...
    def convert_page(self, html: Html, *, base_url: Optional[str] = ..., charset: Optional[str] = ...) -> Page: ...
    def convert_file(self, path: Union[str, os.PathLike[str]], *, base_url: Optional[str] = ...,
                     charset: Optional[str] = ...) -> str: ...

def convert(html: Html, *, base_url: Optional[str] = ..., anchors: str = ..., wrap: int = ...,
            charset: Optional[str] = ..., content: str = ..., include: Selectors = ..., exclude: Selectors = ...,
            front_matter: bool = ...) -> str: ...
def convert_page(html: Html, *, base_url: Optional[str] = ..., anchors: str = ..., wrap: int = ...,
                 charset: Optional[str] = ..., content: str = ..., include: Selectors = ...,
                 exclude: Selectors = ..., front_matter: bool = ...) -> Page: ...
def convert_file(path: Union[str, os.PathLike[str]], *, base_url: Optional[str] = ..., anchors: str = ...,
                 wrap: int = ..., charset: Optional[str] = ..., content: str = ..., include: Selectors = ...,
                 exclude: Selectors = ..., front_matter: bool = ...) -> str: ...
