#!/usr/bin/env python3
"""HTTPS servers for the web probe's certificate table, on OpenSSL, for
both builds: the Windows test under wine reaches them over loopback like
any other server, so WinHTTP and libcurl meet the same handshakes.

    tls_servers.py OPENSSL -- COMMAND...

Makes the certificates with the openssl tool OPENSSL in a temporary folder
(nothing checked in; fixed dates, so nothing depends on today's date,
except for two made at run time to expire in 5 days and in a year, whose
expiry goes to the test), listens on 127.0.0.1 with one free port per
server, runs COMMAND with KELVORN_TLS_SERVERS set to "name=port,..." and
KELVORN_TLS_EXPIRES to "name=unix-seconds,..." and ends with its status.

Every server answers 200 with the page title "<name>"; what differs is
the handshake:
    self-signed         a certificate nobody vouches for
    expired             valid from 2000 to 2001 only
    wrong-name          made out to wrong-name.invalid
    client-cert         asks for a client certificate, takes none
    client-cert-tls1.2  the same with TLS 1.2, where the request comes
                        inside the handshake rather than after it
    client-cert-needed  asks for a client certificate and refuses none
    five-days           self-signed, expires 5 days from the start
    one-year            expires a year from the start, signed by a fixture
                        authority named without a common name, in UTF-8
"""
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

CONFIG = """\
[ca]
default_ca = fixture
[fixture]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
[localhost]
subjectAltName = DNS:localhost, IP:127.0.0.1
[wrong]
subjectAltName = DNS:wrong-name.invalid
"""

VALID = ("20000101000000Z", "99991231235959Z")
EXPIRED = ("20000101000000Z", "20010101000000Z")


def make_certificate(openssl, folder, name, common_name, extensions, dates, issuer=None):
    """A certificate with the given dates, self-signed or signed by issuer
    (its certificate and key): `openssl req -x509` of OpenSSL 3.0 takes a
    number of days from now only, `openssl ca` takes both dates."""
    key, request, cert = (os.path.join(folder, f"{name}.{ext}") for ext in ("key", "csr", "pem"))
    run = lambda *args: subprocess.run([openssl, *args], cwd=folder, check=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    run("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", key, "-out", request, "-utf8", "-subj", f"/CN={common_name}")
    signer = ["-selfsign", "-keyfile", key] if issuer is None else [
        "-cert", issuer[0], "-keyfile", issuer[1]]
    run("ca", "-batch", "-config", "fixture.cnf", *signer, "-in", request,
        "-out", cert, "-extensions", extensions, "-startdate", dates[0], "-enddate", dates[1])
    return cert, key


def make_authority(openssl, folder):
    """A certificate authority whose name has no common name."""
    key, cert = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    subprocess.run([openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", cert, "-days",
                    "3650", "-utf8", "-subj", "/O=Kelvörn Fixture/OU=Test CA"],
                   cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return cert, key


def asn1_time(unix):
    return time.strftime("%Y%m%d%H%M%SZ", time.gmtime(unix))


def context(cert, key, ask=ssl.CERT_NONE, tls12=False):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    if ask != ssl.CERT_NONE:
        # Servers that ask list the authorities they trust.
        ctx.load_verify_locations(cert)
        ctx.verify_mode = ask
    if tls12:
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    return ctx


def answer(name, ctx, conn):
    conn.settimeout(30)
    try:
        with ctx.wrap_socket(conn, server_side=True) as tls:
            head = b""
            while b"\r\n\r\n" not in head:
                more = tls.recv(4096)
                if not more:
                    return
                head += more
            body = f"<title>{name}</title>".encode()
            tls.sendall(b"HTTP/1.1 200 OK\r\nServer: tls-servers\r\nContent-Type: text/html\r\n"
                        b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    except OSError:
        pass  # the probe's plain-HTTP attempt and refused handshakes end here
    finally:
        conn.close()


accepted = 0


def serve(name, ctx, listener):
    global accepted
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        accepted += 1
        threading.Thread(target=answer, args=(name, ctx, conn), daemon=True).start()


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit(__doc__)
    openssl, command = sys.argv[1], sys.argv[3:]
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "fixture.cnf"), "w") as f:
            f.write(CONFIG)
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "serial"), "w") as f:
            f.write("01\n")
        good = make_certificate(openssl, folder, "good", "localhost", "localhost", VALID)
        old = make_certificate(openssl, folder, "old", "localhost", "localhost", EXPIRED)
        wrong = make_certificate(openssl, folder, "wrong", "wrong-name.invalid", "wrong", VALID)
        now = int(time.time())
        expires = {"five-days": now + 5 * 86400, "one-year": now + 365 * 86400}
        since = asn1_time(now - 86400)
        five = make_certificate(openssl, folder, "five", "localhost", "localhost",
                                (since, asn1_time(expires["five-days"])))
        year = make_certificate(openssl, folder, "year", "localhost", "localhost",
                                (since, asn1_time(expires["one-year"])),
                                issuer=make_authority(openssl, folder))
        servers = {
            "self-signed": context(*good),
            "expired": context(*old),
            "wrong-name": context(*wrong),
            "client-cert": context(*good, ask=ssl.CERT_OPTIONAL),
            "client-cert-tls1.2": context(*good, ask=ssl.CERT_OPTIONAL, tls12=True),
            "client-cert-needed": context(*good, ask=ssl.CERT_REQUIRED),
            "five-days": context(*five),
            "one-year": context(*year),
        }
        ports = []
        for name, ctx in servers.items():
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(16)
            ports.append(f"{name}={listener.getsockname()[1]}")
            threading.Thread(target=serve, args=(name, ctx, listener), daemon=True).start()
        env = dict(os.environ, KELVORN_TLS_SERVERS=",".join(ports),
                   KELVORN_TLS_EXPIRES=",".join(f"{k}={v}" for k, v in expires.items()))
        status = subprocess.run(command, env=env).returncode
        if status != 0 and accepted == 0:
            # Wine's sockets belong to its wineserver: one started outside
            # this network namespace dials another loopback.
            print("tls_servers: no connection reached the servers; does the test run in"
                  " another network namespace (a wineserver started outside this one)?",
                  file=sys.stderr)
        sys.exit(status)


if __name__ == "__main__":
    main()
