#!/usr/bin/env python3
"""The network tests' servers, on 127.0.0.1 only.

  test_servers.py start STATE_DIR   generate the test CA and certificates, start nginx,
                                    two tinyproxy instances (open, and with Basic
                                    authentication) and the fault server, write
                                    STATE_DIR/servers.json once all of them answer
  test_servers.py site STATE_DIR ROOT
                                    the same CA and certificates, and nginx alone serving
                                    the folder ROOT with the Cache-Control headers that
                                    docs/publishing.md gives for a published site (scripts/demo)
  test_servers.py stop STATE_DIR    stop them all

A supervisor process owns the servers; it stops them on `stop`, on SIGTERM, and at the
latest after LIFETIME seconds, so no server outlives a test run that was killed. The
fault server answers at most MAX_REQUESTS requests.
"""
import http.server
import json
import os
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

LIFETIME = 1800
MAX_REQUESTS = 5000
STALL_SECONDS = 8
# Far longer than any test waits for a cancel, shorter than the servers' lifetime.
HANG_SECONDS = 40
DRIP_SECONDS = 0.2
DRIP_BYTES = 300
PROXY_USER = "korvex"
PROXY_PASSWORD = "proxy-secret"
# Long before any Date the fault server sends: a strong validator.
LAST_MODIFIED = "Tue, 01 Dec 2026 10:00:00 GMT"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(*args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(d):
    """A test CA and server certificates: for localhost (trusted once the CA is in the
    Wine prefix's Root store), for another name, expired, and from a CA nobody trusts."""
    def ca(name):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key",
            "-out", f"{name}.pem", "-days", "30", "-subj", f"/CN=Korvex {name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)

    ca("test-ca")
    ca("untrusted-ca")
    run("openssl", "x509", "-in", "test-ca.pem", "-outform", "DER", "-out", "test-ca.der", cwd=d)

    def server(name, issuer, names, dates=None):
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key",
            "-out", f"{name}.csr", "-subj", f"/CN={names[0]}", cwd=d)
        with open(os.path.join(d, f"{name}.ext"), "w") as f:
            f.write("subjectAltName=" + ",".join(f"DNS:{n}" for n in names) + "\n")
            f.write("extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        if dates is None:
            run("openssl", "x509", "-req", "-in", f"{name}.csr", "-CA", f"{issuer}.pem",
                "-CAkey", f"{issuer}.key", "-CAcreateserial", "-days", "30",
                "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=d)
            return
        # An expired certificate: `openssl ca` is the tool that takes explicit dates.
        db = os.path.join(d, f"{name}-ca")
        os.makedirs(db, exist_ok=True)
        open(os.path.join(db, "index.txt"), "w").close()
        with open(os.path.join(db, "serial"), "w") as f:
            f.write("1000\n")
        with open(os.path.join(db, "ca.cnf"), "w") as f:
            f.write(f"""[ca]
default_ca = test
[test]
database = {db}/index.txt
serial = {db}/serial
new_certs_dir = {db}
default_md = sha256
policy = anything
copy_extensions = none
[anything]
commonName = supplied
""")
        run("openssl", "ca", "-batch", "-config", os.path.join(db, "ca.cnf"),
            "-cert", f"{issuer}.pem", "-keyfile", f"{issuer}.key", "-in", f"{name}.csr",
            "-startdate", dates[0], "-enddate", dates[1], "-extfile", f"{name}.ext",
            "-out", f"{name}.pem", "-notext", cwd=d)

    server("localhost", "test-ca", ["localhost", "127.0.0.1"])
    server("wrong-name", "test-ca", ["wrong-name.example"])
    server("expired", "test-ca", ["localhost", "127.0.0.1"], ("20200101000000Z", "20210101000000Z"))
    server("untrusted", "untrusted-ca", ["localhost", "127.0.0.1"])


# What the nginx configuration of docs/publishing.md sets for a site that korvex-release
# publish laid out: feeds short-lived, executables immutable.
SITE_LOCATIONS = """
    location / {
      add_header Cache-Control "public, max-age=31536000, immutable";
    }
    location ~ ^/(stable|beta)\\.json$ {
      add_header Cache-Control "public, max-age=60";
      default_type application/json;
    }
    location = /korvex-site-index.txt {
      return 404;
    }
"""

# Beside it, for the demo's dialog scene, the same site slowly below /slow/, so that a
# download takes long enough for its progress to be seen.
SITE_SLOW_LOCATION = """
    location /slow/ {{
      alias {site}/;
      limit_rate 1m;
    }}
"""

TEST_LOCATIONS = """
    location /slow/ {{
      alias {www}/;
      limit_rate 1m;
    }}
"""


def nginx_config(d, port, site=None, asks_cert_port=None):
    www = site or os.path.join(d, "www")
    locations = (SITE_LOCATIONS + SITE_SLOW_LOCATION.format(site=site) if site
                 else TEST_LOCATIONS.format(www=www))
    # A host that asks for a client certificate but does not require one.
    extra = "" if asks_cert_port is None else f"""
  server {{
    listen 127.0.0.1:{asks_cert_port} ssl;
    server_name localhost;
    ssl_certificate {d}/localhost.pem;
    ssl_certificate_key {d}/localhost.key;
    ssl_client_certificate {d}/test-ca.pem;
    ssl_verify_client optional;
    root {www};
  }}"""
    return f"""daemon off;
master_process off;
worker_processes 1;
user root;
pid {d}/nginx.pid;
error_log {d}/nginx-error.log;
events {{ worker_connections 64; }}
http {{
  access_log {d}/nginx-access.log;
  client_body_temp_path {d}/nginx-body;
  proxy_temp_path {d}/nginx-proxy;
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:{port} ssl;
    server_name localhost;
    ssl_certificate {d}/localhost.pem;
    ssl_certificate_key {d}/localhost.key;
    root {www};{locations}  }}{extra}
}}
"""


def tinyproxy_config(d, port, auth):
    text = f"""Port {port}
Listen 127.0.0.1
Timeout 60
MaxClients 20
LogLevel Error
"""
    if auth:
        text += f"BasicAuth {PROXY_USER} {PROXY_PASSWORD}\n"
    return text


# ---------------------------------------------------------------------------------------
# The fault server: what nginx will not do on request, by the first part of the path.

class FaultHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KorvexFault/1"

    def log_message(self, *args):
        pass

    def record(self):
        with self.server.state.lock:
            self.server.state.requests += 1
            if self.server.state.requests > MAX_REQUESTS:
                return False
            with open(os.path.join(self.server.state.dir, "fault-requests.log"), "a") as log:
                log.write(f"{self.path} {self.headers.get('Range', '-')}\n")
            with open(os.path.join(self.server.state.dir, "fault-headers.log"), "a") as log:
                log.write(f"{self.path}\tIf-Range: {self.headers.get('If-Range', '-')}"
                          f"\tAuthorization: {self.headers.get('Authorization', '-')}\n")
        return True

    def file_bytes(self, name):
        path = os.path.join(self.server.state.dir, "www", os.path.basename(name))
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def send_plain(self, code, body=b"", headers=(), close=False):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def send_first_half(self, data, headers, close=False):
        """200 that announces all of `data` and sends its first half; the connection ends
        when the handler returns."""
        self.send_response(200)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        if close:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data[:len(data) // 2])
        self.wfile.flush()
        self.close_connection = True

    def first_request(self, key):
        with self.server.state.lock:
            seen = self.server.state.seen.get(key, 0)
            self.server.state.seen[key] = seen + 1
        return seen == 0

    def serve_ranges(self, data, etag):
        """200, or 206 for "bytes=N-" when If-Range matches: what a good server does."""
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-") and \
                self.headers.get("If-Range") == etag:
            start = int(wanted[6:-1])
            if start >= len(data):
                return self.send_plain(416, headers=[("Content-Range", f"bytes */{len(data)}")])
            return self.send_plain(206, data[start:], [
                ("ETag", etag), ("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")])
        return self.send_plain(200, data, [("ETag", etag)])

    def do_GET(self):
        if not self.record():
            return self.send_plain(503, close=True)
        parts = self.path.split("?", 1)[0].lstrip("/").split("/", 1)
        mode, name = parts[0], parts[1] if len(parts) > 1 else ""
        etag = f'"fault-{name}"'
        state = self.server.state
        if mode == "status":
            code = int(name)
            headers = [("Retry-After", "120")] if code == 503 else []
            return self.send_plain(code, b"<html>no</html>", headers + [("Content-Type", "text/html")])
        if mode == "html":
            page = b"<html><body>Please sign in to use this network.</body></html>"
            return self.send_plain(200, page, [("Content-Type", "text/html; charset=utf-8")])
        if mode == "to-http":
            return self.send_plain(302, headers=[("Location", f"http://127.0.0.1:{state.http_port}/{name}")])
        if mode == "chain":
            # One hop more on this server, by an absolute path that resolves against it.
            return self.send_plain(302, headers=[("Location", f"/{name}")])
        if mode == "loop":
            return self.send_plain(302, headers=[("Location", f"/loop/{name}")])
        if mode == "caps-https":
            # The scheme in capitals, which is the same scheme.
            return self.send_plain(302, headers=[("Location", f"HTTPS://localhost:{state.nginx_port}/{name}")])
        if mode == "query-only" and "?" not in self.path:
            # A reference of a query alone keeps the path.
            return self.send_plain(302, headers=[("Location", "?hop=1")])
        if mode == "to-https":
            return self.send_plain(302, headers=[("Location", f"https://localhost:{state.nginx_port}/{name}")])
        if mode == "auth":
            # A server that asks for the user's Windows logon.
            self.send_response(401)
            self.send_header("WWW-Authenticate", "Negotiate")
            self.send_header("WWW-Authenticate", "NTLM")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "hang":
            # Takes the request and never answers it.
            time.sleep(HANG_SECONDS)
            self.close_connection = True
            return
        if mode == "big-feed":
            body = b" " * (200 * 1024)
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                self.wfile.write(body)
            except OSError:
                pass
            return
        if mode == "big-feed-declared":
            return self.send_plain(200, b" " * (100 * 1024))
        data = self.file_bytes(name)
        if data is None:
            return self.send_plain(404, b"not found")
        if mode in ("feed", "query-only"):
            return self.send_plain(200, data, [("Content-Type", "application/json")])
        if mode == "cut":
            if self.first_request(self.path) or not self.headers.get("Range"):
                return self.send_first_half(data, [("ETag", etag)], close=True)
            return self.serve_ranges(data, etag)
        if mode == "stall":
            if self.first_request(self.path) or not self.headers.get("Range"):
                self.send_first_half(data, [("ETag", etag)])
                time.sleep(STALL_SECONDS)
                return
            return self.serve_ranges(data, etag)
        if mode == "hang-body":
            self.send_first_half(data, [("ETag", etag)])
            time.sleep(HANG_SECONDS)
            return
        if mode == "drip":
            # A quarter at once, then a byte at a time, slowly, until the client goes.
            self.send_response(200)
            self.send_header("ETag", etag)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.close_connection = True
            try:
                self.wfile.write(data[:len(data) // 4])
                self.wfile.flush()
                for i in range(len(data) // 4, min(len(data), len(data) // 4 + DRIP_BYTES)):
                    time.sleep(DRIP_SECONDS)
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
            except OSError:
                pass
            return
        if mode == "long":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                self.wfile.write(data + b"\0" * 65536)
            except OSError:
                pass
            return
        if mode == "long-declared":
            return self.send_plain(200, data + b"\0" * 4096)
        if mode == "wrong":
            return self.send_plain(200, data[:-1] + bytes([data[-1] ^ 0xFF]), [("ETag", etag)])
        if mode == "range-200":
            return self.send_plain(200, data, [("ETag", etag)])
        if mode == "range-mismatch":
            if self.headers.get("Range"):
                return self.send_plain(206, data, [
                    ("ETag", etag), ("Content-Range", f"bytes 0-{len(data) - 1}/{len(data)}")])
            return self.send_plain(200, data, [("ETag", etag)])
        if mode == "range-416":
            if self.headers.get("Range"):
                return self.send_plain(416, headers=[("Content-Range", f"bytes */{len(data)}")])
            return self.send_plain(200, data, [("ETag", etag)])
        if mode == "etag-changed":
            if self.headers.get("Range"):
                # Answers the range for a file that has changed meanwhile.
                start = int(self.headers["Range"][6:-1])
                return self.send_plain(206, data[start:], [
                    ("ETag", '"changed"'), ("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")])
            return self.send_plain(200, data, [("ETag", etag)])
        if mode == "ranges":
            return self.serve_ranges(data, etag)
        if mode in ("dated-cut", "weak-cut"):
            # A host that validates by date only, or whose entity tag is weak: half the
            # file, then for If-Range with the date the rest, without repeating the date.
            tags = [("Last-Modified", LAST_MODIFIED)]
            if mode == "weak-cut":
                tags.append(("ETag", f'W/"weak-{name}"'))
            wanted = self.headers.get("Range")
            if wanted and wanted.startswith("bytes=") and wanted.endswith("-") and \
                    self.headers.get("If-Range") == LAST_MODIFIED:
                start = int(wanted[6:-1])
                return self.send_plain(206, data[start:], [
                    ("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")])
            if self.first_request(self.path):
                return self.send_first_half(data, tags, close=True)
            return self.send_plain(200, data, tags)
        return self.send_plain(404, b"unknown fault")


class ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class FaultState:
    def __init__(self, d, nginx_port, http_port):
        self.dir = d
        self.lock = threading.Lock()
        self.requests = 0
        self.seen = {}
        self.nginx_port = nginx_port
        self.http_port = http_port


def serve_faults(d, ports, nginx_port):
    state = FaultState(d, nginx_port, ports["http_port"])
    servers = []
    for key, cert in (("fault_port", "localhost"), ("wrong_name_port", "wrong-name"),
                      ("expired_port", "expired"), ("untrusted_port", "untrusted"),
                      ("http_port", None)):
        server = ThreadingServer(("127.0.0.1", ports[key]), FaultHandler)
        server.state = state
        if cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            chain = os.path.join(d, f"{cert}.pem")
            context.load_cert_chain(chain, os.path.join(d, f"{cert}.key"))
            server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Thread(target=serve_silence, args=(ports["silent_port"],), daemon=True).start()
    time.sleep(LIFETIME)


def serve_silence(port):
    """Accepts connections and never says a word: a host, or a proxy, that does not
    answer. Each connection is closed after HANG_SECONDS; at most MAX_REQUESTS are taken."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    held = []
    for _ in range(MAX_REQUESTS):
        connection, _ = listener.accept()
        now = time.monotonic()
        held.append((now, connection))
        while held and held[0][0] < now - HANG_SECONDS:
            held.pop(0)[1].close()


# ---------------------------------------------------------------------------------------

def wait_for_port(port, deadline):
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def supervise(d, site=None):
    children = []
    began = time.monotonic()

    def note(what):
        with open(os.path.join(d, "servers.log"), "a") as log:
            log.write(f"supervisor: {what} after {time.monotonic() - began:.2f} s\n")

    def stop(*_):
        for child in children:
            if child.poll() is None:
                child.terminate()
        for child in children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    try:
        make_certificates(d)
        note("certificates made")
        names = ("https_port",) if site else (
            "https_port", "fault_port", "wrong_name_port", "expired_port", "untrusted_port",
            "http_port", "proxy_port", "auth_proxy_port", "silent_port", "asks_cert_port")
        ports = {k: free_port() for k in names}
        for sub in ("www", "nginx-body", "nginx-proxy"):
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write(nginx_config(d, ports["https_port"], site, ports.get("asks_cert_port")))
        proxies = () if site else (("proxy_port", False), ("auth_proxy_port", True))
        for key, auth in proxies:
            with open(os.path.join(d, f"{key}.conf"), "w") as f:
                f.write(tinyproxy_config(d, ports[key], auth))
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        tinyproxy = shutil.which("tinyproxy") or "/usr/bin/tinyproxy"
        log = open(os.path.join(d, "servers.log"), "a")
        children.append(subprocess.Popen([nginx, "-p", d, "-c", os.path.join(d, "nginx.conf")],
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log))
        for key, _ in proxies:
            children.append(subprocess.Popen([tinyproxy, "-d", "-c", os.path.join(d, f"{key}.conf")],
                                             stdin=subprocess.DEVNULL, stdout=log, stderr=log))
        if not site:
            children.append(subprocess.Popen(
                [sys.executable, os.path.abspath(__file__), "faults", d, json.dumps(ports)],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log))
        deadline = time.monotonic() + 30
        for port in ports.values():
            if not wait_for_port(port, deadline):
                raise RuntimeError(f"a server did not listen on port {port}")
        note("every server listens")
        info = dict(ports)
        info.update(www=site or os.path.join(d, "www"), ca_der=os.path.join(d, "test-ca.der"),
                    proxy_user=PROXY_USER, proxy_password=PROXY_PASSWORD, dir=d)
        with open(os.path.join(d, "servers.json.tmp"), "w") as f:
            json.dump(info, f)
        os.replace(os.path.join(d, "servers.json.tmp"), os.path.join(d, "servers.json"))
        end = time.monotonic() + LIFETIME
        while time.monotonic() < end and all(c.poll() is None for c in children):
            time.sleep(0.5)
    except Exception as error:  # noqa: BLE001 - written for start to report
        with open(os.path.join(d, "supervisor-error.txt"), "w") as f:
            f.write(f"{error}\n")
    stop()


def start(d, site=None):
    stop_servers(d)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    supervisor = subprocess.Popen([sys.executable, os.path.abspath(__file__), "supervise", d]
                                  + ([site] if site else []),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
    with open(os.path.join(d, "supervisor.pid"), "w") as f:
        f.write(str(supervisor.pid))
    deadline = time.monotonic() + 150
    while time.monotonic() < deadline:
        if os.path.exists(os.path.join(d, "servers.json")):
            print(open(os.path.join(d, "servers.json")).read(), flush=True)
            return 0
        error = os.path.join(d, "supervisor-error.txt")
        if os.path.exists(error) or supervisor.poll() is not None:
            time.sleep(0.5)
            text = open(error).read() if os.path.exists(error) else "the supervisor ended"
            print(f"test servers did not start: {text}", file=sys.stderr)
            log = os.path.join(d, "servers.log")
            if os.path.exists(log):
                print(open(log).read(), file=sys.stderr)
            return 1
        time.sleep(0.2)
    print("test servers did not start within 150 s", file=sys.stderr)
    stop_servers(d)
    return 1


def stop_servers(d):
    try:
        pid = int(open(os.path.join(d, "supervisor.pid")).read())
    except (OSError, ValueError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return 0
    for _ in range(100):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.1)
    try:
        os.remove(os.path.join(d, "supervisor.pid"))
    except OSError:
        pass
    return 0


# The commands and how many arguments each takes after its name (supervise and faults are
# the supervisor's own, run by start).
ARGUMENTS = {"start": (1, 1), "site": (2, 2), "stop": (1, 1), "supervise": (1, 2),
             "faults": (2, 2)}


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0)
    fewest, most = ARGUMENTS.get(sys.argv[1] if len(sys.argv) >= 2 else "", (None, None))
    if fewest is None or not fewest <= len(sys.argv) - 2 <= most:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    command, directory = sys.argv[1], os.path.abspath(sys.argv[2])
    if command in ("start", "site"):
        # Straight out, leaving nothing for interpreter shutdown to wait on.
        status = start(directory, os.path.abspath(sys.argv[3]) if command == "site" else None)
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(status)
    if command == "stop":
        sys.exit(stop_servers(directory))
    if command == "supervise":
        supervise(directory, sys.argv[3] if len(sys.argv) > 3 else None)
    if command == "faults":
        ports = json.loads(sys.argv[3])
        serve_faults(directory, ports, ports["https_port"])
