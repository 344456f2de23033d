#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that delays every packet by a fixed time each way,
to time the programs against a server on this machine as over a network.

    latency-proxy.py LISTEN_PORT TARGET_PORT DELAY_MS

The proxy's own work adds about 0.2 ms a round trip; a delay of 0.25 ms each
way gives about 1 ms. Measure the round trip it gives with, for example,
pgbench -n -f <(echo 'select 1;') -T 3 -h 127.0.0.1 -p LISTEN_PORT ...
"""
import queue
import socket
import sys
import threading
import time


def pump(src, dst, delay):
    pending = queue.Queue()

    def writer():
        while True:
            due, data = pending.get()
            if data is None:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            wait = due - time.perf_counter()
            if wait > 0:
                time.sleep(wait)
            try:
                dst.sendall(data)
            except OSError:
                return

    threading.Thread(target=writer, daemon=True).start()
    while True:
        try:
            data = src.recv(65536)
        except OSError:
            data = b""
        pending.put((time.perf_counter() + delay, data or None))
        if not data:
            return


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    listen, target, delay = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000.0
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen))
    server.listen(64)
    while True:
        client, _ = server.accept()
        upstream = socket.create_connection(("127.0.0.1", target))
        for s in (client, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=pump, args=(client, upstream, delay), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, client, delay), daemon=True).start()


if __name__ == "__main__":
    main()
