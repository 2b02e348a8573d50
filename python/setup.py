"""Builds the extension module vellumry._vellumry over libvellumry.

The library comes from the checkout this folder lies in: built here with
CMake into ../build-python (about a minute, once), or taken from a build
tree that already has it, named by VELLUMRY_LIBRARY_DIR (the folder holding
libvellumry.a). Nothing is downloaded.
"""
import os
import re
import shlex
import subprocess
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

here = Path(__file__).resolve().parent
root = Path(os.environ.get("VELLUMRY_SOURCE_DIR", here.parent)).resolve()


def project_version():
    text = (root / "CMakeLists.txt").read_text()
    return re.search(r"project\(vellumry VERSION ([0-9.]+)", text).group(1)


def pkg_config(*args):
    return shlex.split(subprocess.check_output(["pkg-config", *args], text=True))


class BuildWithLibrary(build_ext):
    """Makes libvellumry.a first, unless a build tree already has one."""

    def run(self):
        library_dir = os.environ.get("VELLUMRY_LIBRARY_DIR")
        if library_dir:
            library_dir = Path(library_dir).resolve()
        else:
            library_dir = root / "build-python"
            configure = ["cmake", "-S", str(root), "-B", str(library_dir), "-DCMAKE_BUILD_TYPE=Release",
                         "-DVELLUMRY_TESTS=OFF", "-DVELLUMRY_BENCH=OFF"]
            if subprocess.run(["ninja", "--version"], capture_output=True).returncode == 0:
                configure += ["-G", "Ninja"]
            if not (library_dir / "CMakeCache.txt").exists():
                subprocess.check_call(configure)
            # As many jobs as nproc says (it honours OMP_NUM_THREADS, as the project's scripts do).
            jobs = subprocess.check_output(["nproc"], text=True).strip()
            subprocess.check_call(["cmake", "--build", str(library_dir), "--target", "vellumry_static", "-j", jobs])
        archive = library_dir / "libvellumry.a"
        if not archive.exists():
            raise SystemExit(f"setup.py: {archive} is missing: build the target vellumry_static there first")
        for extension in self.extensions:
            # The whole archive's objects the module needs, then what they need.
            extension.extra_objects.append(str(archive))
            extension.extra_link_args += pkg_config("--libs", "icu-uc") + ["-pthread"]
        super().run()


setup(
    version=project_version(),
    ext_modules=[
        Pybind11Extension(
            "vellumry._vellumry",
            ["vellumry/_vellumry.cpp"],
            include_dirs=[str(root / "include")],
            define_macros=[("VELLUMRY_STATIC", "1")],
            cxx_std=17,
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary},
)
