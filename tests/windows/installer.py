#!/usr/bin/env python3
"""Checks what a Windows user downloads: the zip's contents, the winget and
scoop manifests' checksums, and the installer's whole round trip under wine,
in a wine prefix of its own that stands for a user's machine.

Usage: installer.py BUILD_WINDOWS_DIR

The round trip: an older version is installed (made here from the same
files with windows/make-msi), then the built one over it, which must replace
it; a new cmd then finds vellumry on PATH; uninstalling leaves no file, no
PATH entry and no registry key of ours. Prints each failed check and exits
with 1 on any.
"""
import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHIPPED = {"vellumry.exe", "7z.exe", "7z-License.txt", "7z-copying.txt", "README.md", "LICENSE.txt"}
# The zip also holds the library, for programs that link it.
LIBRARY = {"vellumry.dll", "libvellumry.dll.a", "vellumry.h"}
failures = []


def expect(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")
    print(f"  {'ok  ' if condition else 'FAIL'} {name}")


def wine(env, *args, timeout=300):
    done = subprocess.run([WINE, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def registry(env, key):
    """The values below a key as `reg query /s` lists them; None when the key is not there."""
    status, out, _ = wine(env, "reg", "query", key, "/s")
    return out if status == 0 else None


def uninstall_entries(env):
    """(DisplayName, DisplayVersion) of every uninstall entry naming Vellumry, wherever the system keeps it."""
    entries = []
    for root in ("HKCU", "HKLM"):
        listing = registry(env, root + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall") or ""
        for block in re.split(r"\r?\n(?=HKEY_)", listing):
            name = re.search(r"DisplayName\s+REG_SZ\s+(.*)", block)
            version = re.search(r"DisplayVersion\s+REG_SZ\s+(.*)", block)
            if name and "Vellumry" in name.group(1):
                entries.append((name.group(1).strip(), version.group(1).strip() if version else ""))
    return entries


def user_path(env):
    listing = registry(env, "HKCU\\Environment") or ""
    found = re.search(r"^\s*PATH\s+REG_\w+\s+(.*)$", listing, flags=re.M | re.I)
    return found.group(1).strip() if found else ""


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    zips = glob.glob(os.path.join(build, "vellumry-*-windows-x86_64.zip"))
    msis = glob.glob(os.path.join(build, "vellumry-*-windows-x86_64.msi"))
    if len(zips) != 1 or len(msis) != 1:
        print(f"installer.py: expected one zip and one installer in {build}", file=sys.stderr)
        return 1
    package = os.path.basename(zips[0])[: -len(".zip")]
    version = package.split("-")[1]
    print("what Windows users download:")

    archive = zipfile.ZipFile(zips[0])
    names = {name.split("/", 1)[1] for name in archive.namelist() if not name.endswith("/")}
    expect("the zip holds the program, 7-Zip with its licence, the README, the licence and the library",
           names == SHIPPED | LIBRARY,
           f"it holds {sorted(names)}")
    digest = hashlib.sha256(open(zips[0], "rb").read()).hexdigest()
    scoop = json.load(open(os.path.join(build, "vellumry.scoop.json")))
    winget = open(os.path.join(build, "vellumry.winget.yaml")).read()
    expect("the scoop manifest names the zip's checksum and version",
           scoop["architecture"]["64bit"]["hash"] == digest and scoop["version"] == version
           and scoop["architecture"]["64bit"]["url"].endswith("/" + package + ".zip"), json.dumps(scoop))
    expect("the winget manifest names the zip's checksum and version",
           f"InstallerSha256: {digest.upper()}\n" in winget and f"PackageVersion: {version}\n" in winget
           and f"RelativeFilePath: {package}\\vellumry.exe\n" in winget, winget)

    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        try:
            # An older version made from the same files, to be replaced.
            files = os.path.join(work, "files")
            archive.extractall(files)
            older = os.path.join(work, "older.msi")
            made = subprocess.run([os.path.join(ROOT, "windows", "make-msi"), "0.9.0",
                                   os.path.join(files, package), older], capture_output=True, timeout=300)
            expect("an older installer is made", made.returncode == 0 and os.path.isfile(older),
                   made.stderr.decode("utf-8", "replace")[-400:])
            wine(env, "cmd", "/c", "exit")
            status, _, err = wine(env, "msiexec", "/i", windows_path(older), "/qn")
            expect("the older version installs", status == 0, f"status {status}: {err[-400:]}")
            status, _, err = wine(env, "msiexec", "/i", windows_path(msis[0]), "/qn")
            expect("the built version installs over it", status == 0, f"status {status}: {err[-400:]}")
            expect("it replaced the older one: one uninstall entry, of this version",
                   uninstall_entries(env) == [("Vellumry", version)], str(uninstall_entries(env)))

            folders = glob.glob(os.path.join(work, "prefix", "drive_c", "users", "*", "AppData", "Local", "Programs",
                                             "Vellumry"))
            installed = set(os.listdir(folders[0])) if len(folders) == 1 else set()
            expect("the files land in the user's own programs folder", installed == SHIPPED,
                   f"folders {folders}, files {sorted(installed)}")
            expect("the folder is on the user's PATH", "\\Programs\\Vellumry" in user_path(env), user_path(env))
            status, out, err = wine(env, "cmd", "/c", "vellumry --version")
            expect("a new cmd finds vellumry on PATH", status == 0 and out.strip() == f"vellumry {version}",
                   f"status {status}: {out!r} {err[-300:]!r}")

            status, _, err = wine(env, "msiexec", "/x", windows_path(msis[0]), "/qn")
            expect("it uninstalls", status == 0, f"status {status}: {err[-400:]}")
            left = [name for folder in folders if os.path.isdir(folder) for name in os.listdir(folder)]
            expect("no file of ours is left", left == [], str(left))
            expect("no PATH entry of ours is left", "Vellumry" not in user_path(env), user_path(env))
            expect("no registry key of ours is left",
                   registry(env, "HKCU\\Software\\Vellumry") is None and uninstall_entries(env) == [],
                   str(uninstall_entries(env)))
        finally:
            subprocess.run([WINESERVER, "-k"], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
