#!/usr/bin/env python3
"""Fetches web pages with the Windows program under wine and with the Linux
program, from loopback servers started here, and checks that both write the
same Markdown, the same messages and end with the same status.

Usage: compare_http.py LINUX_PROGRAM WINDOWS_PROGRAM

WINEPREFIX must name a prepared prefix (scripts/build-windows makes one); the
test CA is added to that prefix's CurrentUser\\Root store, and given to the
Linux program as SSL_CERT_FILE. The servers are tests/support/http_server.py,
each stopping when this script ends. Cases: status handling, charsets,
redirects (the limit, a scheme change refused, credentials kept from another
origin), compressed bodies whole and cut short, servers that stall, a proxy
with credentials from http_proxy, HTTPS with a trusted and with an untrusted
certificate, and --download-images with remote pictures.

Where the two differ for a reason of their own, the case says so and checks
what both must still share:
- WinHTTP adds "Connection: Keep-Alive" to every request (it cannot be left
  out); every other request header is the same bytes; wine's WinHTTP also
  writes the request inside a proxy's tunnel in absolute form;
- a refused certificate is told by OpenSSL's words on Linux and by the
  system's on Windows: both name a certificate problem and fail alike;
- under wine the Windows program refuses to send a URL's credentials through
  a proxy's tunnel, since wine's WinHTTP would copy them into the CONNECT.
Prints each difference and exits with 1 on any.
"""
import binascii
import ctypes
import gzip
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.parse
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "tests", "support", "http_server.py")
WINE = "/usr/lib/wine/wine64"
PROXY_VARIABLES = ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                   "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR")
failures = []


def run(program, args, cwd, env=None):
    environment = {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}
    environment.update(env or {})
    command = [WINE, program] + args if program.endswith(".exe") else [program] + args
    done = subprocess.run(command, cwd=cwd, env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout, done.stderr


# Texts that differ between any two runs: how long a connection attempt took.
def steady(stderr):
    return re.sub(rb"after \d+ ms", b"after N ms", stderr.replace(b"\r\n", b"\n"))


# The echo of a request as Markdown shows the headers it came with; WinHTTP's
# own header is taken out of the Windows side.
def without_keep_alive(markdown):
    return markdown.replace(b', &#91;"Connection", "Keep-Alive"&#93;', b"")


def report(name, problems):
    failures.extend(f"{name}: {p}" for p in problems)
    print(f"  {'FAIL' if problems else 'ok  '} {name}")


def compare(name, linux, windows, same_messages=True, files=None):
    (status_l, out_l, err_l), (status_w, out_w, err_w) = linux, windows
    problems = []
    if status_l != status_w:
        problems.append(f"status {status_l} on Linux, {status_w} on Windows: {err_w[-300:]!r}")
    if out_l != without_keep_alive(out_w):
        problems.append(f"standard output differs: {out_l[:200]!r} and {out_w[:200]!r}")
    if same_messages and steady(err_l) != steady(err_w):
        problems.append(f"messages differ: {err_l[-300:]!r} and {err_w[-300:]!r}")
    if files:
        contents = []
        for folder in files:
            found = {}
            for base, _, names in os.walk(folder):
                for n in names:
                    with open(os.path.join(base, n), "rb") as f:
                        found[os.path.relpath(os.path.join(base, n), folder)] = f.read()
            contents.append(found)
        if not contents[0] or contents[0] != contents[1]:
            problems.append(f"written files differ: {sorted(contents[0])} and {sorted(contents[1])}")
    report(name, problems)


class Server:
    def __init__(self, work, name, cert=None):
        self.log = os.path.join(work, f"{name}.jsonl")
        command = [sys.executable, SERVER, "--log", self.log]
        if cert:
            command += ["--cert", cert[0], "--key", cert[1]]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())

    def origin(self, host="127.0.0.1", scheme="http"):
        return f"{scheme}://{host}:{self.port}"

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def stop(self):
        self.process.stdin.close()  # the server ends when its standard input closes
        self.process.wait(timeout=10)


def openssl(args, cwd):
    subprocess.run(["openssl"] + args, cwd=cwd, check=True, capture_output=True, timeout=60)


# A CA and a certificate for localhost signed by it, in folder/.
def make_certificates(folder, ca_name):
    os.makedirs(folder)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc"]
    openssl(["req", "-x509"] + key + ["-days", "2", "-subj", f"/CN={ca_name}", "-keyout", "ca.key", "-out", "ca.pem",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
            folder)
    openssl(["req"] + key + ["-subj", "/CN=localhost", "-keyout", "server.key", "-out", "server.csr"], folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    openssl(["x509", "-req", "-days", "2", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial",
             "1", "-extfile", "server.ext", "-out", "server.pem"], folder)
    return os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")


# The CA joins the prefix's CurrentUser\Root store the way the system keeps
# it: a registry key named by the certificate's SHA-1 holding the encoded
# certificate as its one property.
def trust_in_prefix(ca_pem, work):
    der_path = os.path.join(work, "ca.der")
    openssl(["x509", "-in", ca_pem, "-outform", "DER", "-out", der_path], work)
    with open(der_path, "rb") as f:
        der = f.read()
    blob = (32).to_bytes(4, "little") + (1).to_bytes(4, "little") + len(der).to_bytes(4, "little") + der
    key = "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + hashlib.sha1(der).hexdigest().upper()
    subprocess.run([WINE, "reg", "add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", binascii.hexlify(blob).decode(),
                    "/f"], check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return key


def forget_in_prefix(key):
    subprocess.run([WINE, "reg", "delete", key, "/f"], stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def brotli_compress(data):
    try:
        library = ctypes.CDLL("libbrotlienc.so.1")
    except OSError:
        return None
    size = ctypes.c_size_t(len(data) + 1024)
    out = ctypes.create_string_buffer(size.value)
    library.BrotliEncoderCompress.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_size_t,
                                              ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t), ctypes.c_char_p]
    if not library.BrotliEncoderCompress(11, 22, 0, len(data), data, ctypes.byref(size), out):
        return None
    return out.raw[:size.value]


def fixed(body=b"", status=200, content_type="text/html", headers=(), cut=None):
    query = [("status", str(status)), ("body_hex", body.hex())]
    if content_type:
        query.append(("type", content_type))
    query += [("header", h) for h in headers]
    if cut is not None:
        query.append(("cut", str(cut)))
    return "/fixed?" + urllib.parse.urlencode(query)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    linux, windows = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    subprocess.run([WINE, "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    work = tempfile.mkdtemp(prefix="vellumry-windows-http-")
    servers = []
    trusted_key = None
    try:
        trusted = make_certificates(os.path.join(work, "trusted"), "Vellumry test CA")
        untrusted = make_certificates(os.path.join(work, "untrusted"), "Vellumry unknown CA")
        ca_file = os.path.join(work, "trusted", "ca.pem")
        trusted_key = trust_in_prefix(ca_file, work)
        plain, other, proxy = (Server(work, n) for n in ("plain", "other", "proxy"))
        secure = Server(work, "secure", trusted)
        rogue = Server(work, "rogue", untrusted)
        servers = [plain, other, proxy, secure, rogue]
        base = plain.origin()

        def both(name, args, env=None, **options):
            compare(name, run(linux, args, work, env), run(windows, args, work, env), **options)

        def page(name, path, *extra, env=None, **options):
            both(name, ["-q", "-i", base + path, *extra], env, **options)

        html = "<h1>Title</h1><p>Some <b>bold</b> text, <a href='/x'>a link</a> and café.</p>".encode()
        # Status handling.
        page("status 200", fixed(html))
        page("status 404", fixed(b"missing", 404))
        page("status 500", fixed(b"broken", 500))
        page("status without a phrase", fixed(b"odd", 599))
        page("status 204, no body", fixed(b"", 204))
        # Charsets: from the header, from the page, and neither.
        latin = "<p>Café “quoted” €</p>".encode("cp1252")
        page("charset from the header", fixed(latin, content_type="text/html; charset=windows-1252"))
        page("charset from the page", fixed(b"<meta charset=windows-1252>" + latin, content_type="text/html"))
        page("charset shift_jis", fixed("<p>日本語のページ</p>".encode("shift_jis"),
                                        content_type="text/html;charset=Shift_JIS"))
        page("no charset anywhere", fixed("<p>ünïcode</p>".encode(), content_type=None))
        page("utf-16 declared, no byte-order mark", fixed("<p>Wide € text</p>".encode("utf-16-le"),
                                                        content_type="text/html; charset=utf-16"))
        page("not html", fixed(b"\x89PNG\r\n", content_type="image/png"))
        # Redirects.
        page("redirects followed", "/redirect/4")
        page("more than ten redirects", "/redirect/11")
        page("a redirect loop", "/loop")
        page("redirect to ftp refused", "/redirect-to?location=ftp://127.0.0.1/file")
        page("redirect to file refused", "/redirect-to?location=file:///etc/passwd&status=301")
        page("redirect to a bad location", "/redirect-to?location=http://[oops")
        with_credentials = f"http://alice:s3cret@127.0.0.1:{plain.port}"
        both("credentials kept within the origin", ["-q", "-i", with_credentials + "/redirect-to?location=/auth"])
        both("credentials not taken to another origin",
             ["-q", "-i", with_credentials + "/redirect-to?location=" + urllib.parse.quote(other.origin() + "/auth")])
        both("a password never shown", ["-q", "-i", with_credentials.replace("s3cret", "hunter2") +
                                        "/redirect-to?location=http://u:hunter2@127.0.0.1:1/"])
        # Compressed bodies, whole, cut short, and not what they claim.
        body = html * 40
        encodings = {"gzip": gzip.compress(body), "deflate": zlib.compress(body),
                     "raw deflate": zlib.compress(body, wbits=-15)}
        if brotli := brotli_compress(body):
            encodings["br"] = brotli
        else:
            print("  skipped br bodies: libbrotlienc.so.1 is missing")
        for coding, data in encodings.items():
            header = "Content-Encoding: " + coding.split()[-1]
            page(f"{coding} body", fixed(data, headers=[header]))
            page(f"{coding} body cut short", fixed(data, headers=[header], cut=len(data) // 2))
            page(f"{coding} stream truncated", fixed(data[:len(data) // 2], headers=[header]))
        page("gzip then more", fixed(gzip.compress(body) + b"tail", headers=["Content-Encoding: gzip"]))
        page("an unknown coding", fixed(body, headers=["Content-Encoding: zstd"]))
        page("a body cut short", "/drop-body")
        # Servers that stall, with a short bound; one that trickles within it.
        page("a head that never comes", "/stall-head?seconds=4", "--timeout", "1")
        page("a body that stops", "/stall-body?seconds=4", "--timeout", "1")
        page("a slow but steady body", "/trickle?count=12&every=0.2", "--timeout", "1")
        page("stall after a redirect", "/redirect-to?location=/stall-head%3Fseconds%3D4", "--timeout", "1")
        both("nothing listening", ["-q", "-i", "http://127.0.0.1:1/"])
        both("no such host", ["-q", "-i", "http://host.invalid/"])
        for text in ("http://", "http://[::1", "http://[::1]x/", "http://:80/", "http://127.0.0.1:99999/",
                     "https://user:pass@/", "http://a b/"):
            both(f"bad URL {text}", ["-q", "-i", text])

        # The request headers: the same bytes, but for WinHTTP's own.
        seen = []
        for program in (linux, windows):
            run(program, ["-q", "-i", base + "/echo?from=headers"], work)
            seen.append([r for r in plain.requests() if r["target"] == "/echo?from=headers"][-1])
        windows_headers = [h for h in seen[1]["headers"] if h != ["Connection", "Keep-Alive"]]
        report("request headers", [] if seen[0]["headers"] == windows_headers and
               seen[0]["request_line"] == seen[1]["request_line"] else [f"{seen[0]} and {seen[1]}"])

        # A proxy from http_proxy, with credentials; no_proxy past it; a
        # proxy setting that cannot be used.
        proxied = {"http_proxy": f"http://pu:Proxy%50w@127.0.0.1:{proxy.port}"}
        seen = []
        for program in (linux, windows):
            before = len(proxy.requests())
            status, out, err = run(program, ["-q", "-i", "http://example.invalid/page"], work, proxied)
            seen.append((status, out, err, proxy.requests()[before:]))
        problems = []
        if len(seen[0][3]) != 1 or len(seen[1][3]) != 1:
            problems.append(f"the proxy saw {len(seen[0][3])} and {len(seen[1][3])} requests")
        else:
            linux_request, windows_request = seen[0][3][0], seen[1][3][0]
            windows_request["headers"] = [h for h in windows_request["headers"] if h != ["Connection", "Keep-Alive"]]
            if linux_request != windows_request:
                problems.append(f"the proxy saw {linux_request} and {windows_request}")
            if ["Proxy-Authorization", "Basic cHU6UHJveHlQdw=="] not in linux_request["headers"]:
                problems.append(f"no proxy credentials in {linux_request}")
        if seen[0][0] != seen[1][0] or seen[0][2] != seen[1][2]:
            problems.append(f"status or messages differ: {seen[0][:3:2]} and {seen[1][:3:2]}")
        report("a proxy with credentials", problems)
        page("no_proxy past the proxy", fixed(html), env={**proxied, "no_proxy": "localhost,127.0.0.0/8"})
        # no_proxy as curl reads it; a host sent past the proxy cannot be resolved.
        for no_proxy in ("*", "invalid", ".example.invalid", "ample.invalid", "other.invalid, example.invalid",
                         "10.0.0.0/8", "EXAMPLE.INVALID"):
            both(f"no_proxy={no_proxy}", ["-q", "-i", "http://example.invalid/page?" + no_proxy], {**proxied, "no_proxy": no_proxy})
        both("an unusable proxy", ["-q", "-i", "http://127.0.0.1:1/"], {"http_proxy": "bogus://pu:ProxyPw@x"})
        both("a proxy of bad syntax", ["-q", "-i", "http://127.0.0.1:1/"], {"http_proxy": "http://pu:pw@x:99999"})
        both("a proxy that is not there", ["-q", "-i", "http://127.0.0.1:1/"],
             {"http_proxy": f"http://127.0.0.1:1"})

        # HTTPS: trusted through the store (Windows) and SSL_CERT_FILE (Linux).
        trust = {"SSL_CERT_FILE": ca_file}
        secure_base = secure.origin("localhost", "https")
        both("https with a trusted certificate", ["-q", "-i", secure_base + fixed(html)], trust)
        both("https redirect to http", ["-q", "-i", secure_base + "/redirect-to?location=" +
                                        urllib.parse.quote(base + fixed(html))], trust)
        for name, url in (("https with an untrusted certificate", rogue.origin("localhost", "https") + "/"),
                          ("https with a certificate for another name", secure.origin("127.0.0.1", "https") + "/")):
            linux_run, windows_run = run(linux, ["-q", "-i", url], work, trust), run(windows, ["-q", "-i", url], work)
            compare(name, linux_run, windows_run, same_messages=False)
            for side, done in (("Linux", linux_run), ("Windows", windows_run)):
                print(f"       {side}: {done[2].decode(errors='replace').strip()}")
            if b"certificate" not in windows_run[2] or b"certificate" not in linux_run[2]:
                report(name + " (message)", [f"{linux_run[2]!r} and {windows_run[2]!r}"])

        # An https URL through the proxy's tunnel, with the proxy's credentials.
        # Wine's WinHTTP writes the request in the tunnel in absolute form
        # (which the test server answers with an echo): the path, the headers
        # and the proxy's view are compared.
        tunnelled = {"https_proxy": f"http://pu:Proxy%50w@127.0.0.1:{proxy.port}", "SSL_CERT_FILE": ca_file}
        seen = []
        for program in (linux, windows):
            before_proxy, before_secure = len(proxy.requests()), len(secure.requests())
            status, _, err = run(program, ["-q", "-i", secure_base + "/echo?through=tunnel"], work, tunnelled)
            seen.append((status, steady(err), [r["request_line"] for r in proxy.requests()[before_proxy:]],
                         secure.requests()[before_secure:]))
        problems = []
        if seen[0][:3] != seen[1][:3] or not seen[0][2] or not seen[0][2][0].startswith("CONNECT localhost:"):
            problems.append(f"status, messages or the proxy's requests differ: {seen[0][:3]} and {seen[1][:3]}")
        elif len(seen[0][3]) != 1 or len(seen[1][3]) != 1:
            problems.append(f"the server saw {len(seen[0][3])} and {len(seen[1][3])} requests")
        else:
            linux_request, windows_request = seen[0][3][0], seen[1][3][0]
            if not windows_request["target"].endswith(linux_request["target"]) or linux_request["headers"] != [
                    h for h in windows_request["headers"] if h != ["Connection", "Keep-Alive"]]:
                problems.append(f"the server saw {linux_request} and {windows_request}")
        report("https through a proxy", problems)
        # The URL's own credentials never reach the proxy. Wine's WinHTTP
        # would copy them into the CONNECT: there the Windows program refuses.
        before = len(proxy.requests())
        url = secure_base.replace("https://", "https://alice:s3cret@") + "/auth"
        linux_run, windows_run = run(linux, ["-q", "-i", url], work, tunnelled), run(windows, ["-q", "-i", url], work,
                                                                                       tunnelled)
        leaked = [r for r in proxy.requests()[before:] if any(h[0] == "Authorization" for h in r["headers"])]
        refused = b"refused to send the URL's credentials through the proxy's tunnel" in windows_run[2]
        report("credentials kept from a proxy's tunnel",
               ([f"the proxy saw them: {leaked}"] if leaked else []) +
               ([] if linux_run[0] == 0 and (refused or windows_run[:2] == linux_run[:2]) else
                [f"{linux_run} and {windows_run}"]))

        # Remote pictures downloaded beside the Markdown.
        png = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                            "1f15c4890000000d49444154789c63f8ffff3f0005fe02fea7d6a4f60000000049454e44ae426082")
        picture = base + "/files/pics/dot.png?" + urllib.parse.urlencode({"type": "image/png", "body_hex": png.hex()})
        album = (f"<p><img src='{picture}' alt='dot'> <img src='{base}/files/missing.png?type=text/html' alt='not a"
                 f" picture'> <img src='{base}/nothing-here.png' alt='gone'> <img src='http://127.0.0.1:1/x.png'"
                 f" alt='unreachable'></p>").encode()
        outputs = [os.path.join(work, "images-linux"), os.path.join(work, "images-windows")]
        for folder in outputs:
            os.makedirs(folder)
        compare("--download-images",
                run(linux, ["-i", base + fixed(album), "-o", "images-linux/page.md", "--download-images"], work),
                run(windows, ["-i", base + fixed(album), "-o", "images-windows/page.md", "--download-images"], work),
                files=outputs)

        # A page from a public address (the test hook counts the plain
        # server as one) gets no pictures from loopback addresses, however
        # written or reached; the other server must see none of them.
        hook = {"VELLUMRY_TEST_HOOK_PUBLIC_PORT": str(plain.port)}
        private = other.origin()
        sources = [private + "/pictures/a.png", f"http://0x7f.1:{other.port}/pictures/b.png",
                   f"http://2130706433:{other.port}/pictures/c.png",
                   f"http://[::ffff:127.0.0.1]:{other.port}/pictures/d.png",
                   f"http://localhost:{other.port}/pictures/e.png",
                   base + "/redirect-to?" + urllib.parse.urlencode({"location": private + "/pictures/f.png"}),
                   base + "/pictures/public.png"]
        # A name known to lead to 127.0.0.1 alone: checked once resolved.
        name = socket.gethostname()
        try:
            loopback_name = name and {a[4][0] for a in socket.getaddrinfo(name, None)} == {"127.0.0.1"}
        except OSError:
            loopback_name = False
        if loopback_name:
            sources.append(f"http://{name}:{other.port}/pictures/g.png")
        guarded = "".join(f"<img src='{s}'>" for s in sources).encode()
        outputs = [os.path.join(work, "guarded-linux"), os.path.join(work, "guarded-windows")]
        for folder in outputs:
            os.makedirs(folder)
        before = len(other.requests())
        compare("pictures of a public page kept from loopback addresses",
                run(linux, ["-q", "-i", base + fixed(guarded), "-o", "guarded-linux/page.md", "--download-images"],
                    work, hook),
                run(windows, ["-q", "-i", base + fixed(guarded), "-o", "guarded-windows/page.md",
                              "--download-images"], work, hook),
                files=outputs)
        reached = other.requests()[before:]
        report("no request reached the loopback service", [f"it saw {reached}"] if reached else [])
    finally:
        for server in servers:
            server.stop()
        if trusted_key:
            forget_in_prefix(trusted_key)  # each run makes a CA of its own
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
