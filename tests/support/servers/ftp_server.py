#!/usr/bin/python3
"""A local FTP server for the tests: plain or explicit TLS (AUTH TLS), one user, one root.

Prints "PORT <n>" once it listens on 127.0.0.1 (port 0 lets the system choose), then serves
until it is terminated.
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


class EarlyHandshakeDTPHandler(TLS_DTPHandler):
    """Clients that start the data-channel handshake before the transfer command arrives
    (libcurl does) would otherwise see the channel closed as "not yet initialised"."""

    def readable(self):
        if self._ssl_accepting:
            return True
        return super().readable()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--no-mlsd", action="store_true", help="answer MLSD and MLST as unknown commands")
    a = p.parse_args()

    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    if a.cert:
        handler = TLS_FTPHandler
        handler.dtp_handler = EarlyHandshakeDTPHandler
        handler.certfile = a.cert
        handler.keyfile = a.key
        handler.tls_control_required = True
        handler.tls_data_required = True
    else:
        handler = FTPHandler
    handler.authorizer = auth
    if a.no_mlsd:
        handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items() if k not in ("MLSD", "MLST")}
    handler.permit_foreign_addresses = True  # the data connection may come through a proxy
    handler.permit_privileged_ports = True
    server = FTPServer(("127.0.0.1", a.port), handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    main()
