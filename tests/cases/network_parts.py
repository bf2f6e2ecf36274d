"""The real parts the network cases run against, each on 127.0.0.1 and made for the run:
Debian's tinyproxy (plain, or asking for Basic credentials), a proxy that takes
connections and never answers, a port nobody listens on, openssl s_server with
certificates made here by the openssl command (self-signed, expired, for another name,
and a good one), and the two ways a program is run apart from the machine: with a test
authority as the only trusted one (a private mount namespace over /etc/ssl/certs, so
that nothing of the machine's changes), and without any network (a network namespace
of its own, so that a name lookup fails at once and no query leaves the machine)."""
import os
import shutil
import socket
import subprocess
import time

START_SECONDS = 20  # bound on a part's start
PROXY_USER, PROXY_PASSWORD = "quarn", "s3cret-pass"
CA_NAME = "Quarn Test Authority"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, what):
    """Waits until something accepts on the port, at most START_SECONDS."""
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"{what} ended at start with status {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"{what} did not listen on 127.0.0.1:{port} within {START_SECONDS} s")


def require(tool, package):
    if shutil.which(tool) is None:
        raise RuntimeError(f"{tool} is missing: scripts/install-deps.sh installs {package}")


class Process:
    """A part that runs as a process of its own, always ended."""

    def __init__(self, argv, cwd=None):
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class TinyProxy(Process):
    """tinyproxy on 127.0.0.1 with a configuration written for the run."""

    def __init__(self, work, name, basic_auth):
        require("tinyproxy", "tinyproxy-bin")
        self.port = free_port()
        config = os.path.join(work, f"tinyproxy-{name}.conf")
        with open(config, "w") as f:
            f.write(f"Port {self.port}\nListen 127.0.0.1\nBind 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                    "LogLevel Critical\nDisableViaHeader Yes\n")
            if basic_auth:
                f.write(f"BasicAuth {PROXY_USER} {PROXY_PASSWORD}\n")
        super().__init__(["tinyproxy", "-d", "-c", config])
        try:
            wait_for_port(self.port, self.proc, "tinyproxy")
        except RuntimeError:
            self.stop()
            raise


class SilentProxy:
    """A proxy that takes the connection and never answers: a listening socket that
    nobody accepts from (the system completes the connection and keeps the request)."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]

    def stop(self):
        self.sock.close()


def openssl(*args, cwd):
    require("openssl", "openssl")
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=60)


class Certificates:
    """A test authority and the servers' certificates, made by the openssl command:
    good (by the authority, for 127.0.0.1, valid now), expired (the same, its dates
    in 2001), other-name (by the authority, for another name), other-name-expired (both
    faults) and self-signed."""

    KINDS = ("good", "expired", "other-name", "other-name-expired", "self-signed")

    def __init__(self, work):
        self.dir = os.path.join(work, "certificates")
        os.makedirs(self.dir, exist_ok=True)
        d = self.dir
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", f"/CN={CA_NAME}",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign", cwd=d)
        openssl("req", "-x509", *key, "-keyout", "self-signed.key", "-out", "self-signed.pem", "-days", "2",
                "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", cwd=d)
        for name, alt in (("good", "IP:127.0.0.1"), ("expired", "IP:127.0.0.1"), ("other-name", "DNS:other.test"),
                          ("other-name-expired", "DNS:other.test")):
            openssl("req", "-new", *key, "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj",
                    "/CN=" + alt.split(":", 1)[1], cwd=d)
            with open(os.path.join(d, f"{name}.ext"), "w") as f:
                f.write(f"subjectAltName={alt}\nbasicConstraints=CA:FALSE\n")
        openssl("x509", "-req", "-in", "good.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
                "-extfile", "good.ext", "-out", "good.pem", cwd=d)
        openssl("x509", "-req", "-in", "other-name.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-days", "2", "-extfile", "other-name.ext", "-out", "other-name.pem", cwd=d)
        self._sign_expired("expired", "leaf")
        self._sign_expired("other-name-expired", "other")
        # The only authority a program run apart trusts, where the system keeps its bundle.
        self.trust_dir = os.path.join(d, "trust")
        os.makedirs(self.trust_dir, exist_ok=True)
        shutil.copy(os.path.join(d, "ca.pem"), os.path.join(self.trust_dir, "ca-certificates.crt"))

    def _sign_expired(self, name, extensions):
        """openssl x509 takes no start date: openssl ca with a database of its own does."""
        d = self.dir
        db = os.path.join(d, "ca-db")
        if not os.path.isdir(db):
            os.makedirs(db)
            open(os.path.join(db, "index.txt"), "w").close()
            with open(os.path.join(db, "serial"), "w") as f:
                f.write("1000\n")
            with open(os.path.join(d, "ca.conf"), "w") as f:
                f.write("[ca]\ndefault_ca = test\n[test]\n"
                        f"database = {db}/index.txt\nserial = {db}/serial\nnew_certs_dir = {db}\n"
                        "default_md = sha256\npolicy = any\ncopy_extensions = none\nunique_subject = no\n"
                        "[any]\ncommonName = supplied\n"
                        "[leaf]\nsubjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\n"
                        "[other]\nsubjectAltName = DNS:other.test\nbasicConstraints = CA:FALSE\n")
        openssl("ca", "-batch", "-config", "ca.conf", "-extensions", extensions, "-in", f"{name}.csr", "-cert",
                "ca.pem", "-keyfile", "ca.key", "-startdate", "20010101000000Z", "-enddate", "20010201000000Z",
                "-out", f"{name}.pem", "-notext", cwd=d)

    def pair(self, kind):
        return os.path.join(self.dir, f"{kind}.pem"), os.path.join(self.dir, f"{kind}.key")


class TlsServer(Process):
    """openssl s_server on 127.0.0.1 serving the files of a folder (-WWW) with one of
    the certificates."""

    def __init__(self, certificates, kind, www):
        cert, key = certificates.pair(kind)
        self.port = free_port()
        super().__init__(["openssl", "s_server", "-quiet", "-accept", f"127.0.0.1:{self.port}", "-WWW",
                          "-cert", cert, "-key", key], cwd=www)
        try:
            wait_for_port(self.port, self.proc, "openssl s_server")
        except RuntimeError:
            self.stop()
            raise


def apart(command, trust_dir=None, no_network=False):
    """The command run in namespaces of its own: trusting only the authorities in
    trust_dir (a bind mount over /etc/ssl/certs that only this command sees), or with
    no network at all."""
    if trust_dir is None and not no_network:
        return command
    require("unshare", "util-linux")
    options = ["--mount"] if trust_dir else []
    options += ["--net"] if no_network else []
    if os.geteuid() != 0:
        options.append("--map-root-user")
    if not trust_dir:
        return ["unshare", *options, *command]
    script = 'mount --bind "$0" /etc/ssl/certs && exec "$@"'
    return ["unshare", *options, "sh", "-c", script, trust_dir, *command]


def check_apart():
    """Raises, saying why, when this machine cannot run a program apart."""
    try:
        subprocess.run(apart(["true"], trust_dir="/etc/ssl/certs", no_network=True), check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
    except (subprocess.CalledProcessError, OSError) as e:
        detail = getattr(e, "stderr", b"") or b""
        raise RuntimeError("cannot run a program in namespaces of its own (unshare --mount --net): "
                           + (detail.decode(errors="replace").strip() or str(e)))
