"""A loopback proxy that cuts answers short: each connection's request goes on to the
server (asked to close after its answer), and the answer comes back whole, or only up
to a number of bytes, after which both connections close. The cuts come from a list,
one a connection, in order; connections after the list's end pass whole."""
import socket
import threading

READ_SIZE = 16384
WAIT_SECONDS = 60  # bound on every read and write; a test fails long before


class CuttingProxy:
    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.cuts = []
        self.log = []  # (request line, answer bytes passed, cut) of each connection
        self.running = True
        self.threads = []
        self.acceptor = threading.Thread(target=self._accept, daemon=True)
        self.acceptor.start()

    def cut_next(self, cuts):
        """The next connections' answers end after these many bytes each."""
        with self.lock:
            self.cuts = list(cuts)
            self.log = []

    def connections(self):
        with self.lock:
            return list(self.log)

    def close(self):
        self.running = False
        self.acceptor.join(WAIT_SECONDS)
        for thread in self.threads:
            thread.join(WAIT_SECONDS)
        self.listener.close()

    def _accept(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            with self.lock:
                cut = self.cuts.pop(0) if self.cuts else None
            thread = threading.Thread(target=self._serve, args=(client, cut), daemon=True)
            self.threads.append(thread)
            thread.start()

    def _serve(self, client, cut):
        passed, request_line = 0, b""
        with client, socket.create_connection(("127.0.0.1", self.server_port), WAIT_SECONDS) as server:
            client.settimeout(WAIT_SECONDS)
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = client.recv(READ_SIZE)
                if not chunk:
                    return
                request += chunk
            head, _, rest = request.partition(b"\r\n\r\n")
            lines = head.split(b"\r\n")
            request_line = lines[0]
            kept = [line for line in lines[1:] if not line.lower().startswith(b"connection:")]
            server.sendall(b"\r\n".join([request_line, *kept, b"Connection: close"]) + b"\r\n\r\n" + rest)
            while cut is None or passed < cut:
                chunk = server.recv(READ_SIZE)
                if not chunk:
                    break
                if cut is not None:
                    chunk = chunk[:cut - passed]
                client.sendall(chunk)
                passed += len(chunk)
            try:
                client.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        with self.lock:
            self.log.append((request_line.decode("latin-1"), passed, cut is not None and passed >= cut))
