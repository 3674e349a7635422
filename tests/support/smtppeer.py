#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 for tests: prints its port, then one JSON line per mail received.

Usage: smtppeer.py MODE [--cert FILE --key FILE] [--user NAME --password TEXT]
MODE: plain (no TLS offered), starttls (STARTTLS required before mail) or tls (implicit TLS).
Recipients beginning with "refused" are refused with 550.
"""
import argparse
import asyncio
import json
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, implicit_tls):
        self.implicit_tls = implicit_tls

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 5.1.1 recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        login = None
        if isinstance(session.auth_data, LoginPassword):
            login = session.auth_data.login.decode("utf-8", "replace")
        print(json.dumps({
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            # aiosmtpd records only STARTTLS in the session; implicit TLS wraps the whole connection.
            "tls": self.implicit_tls or session.ssl is not None,
            "auth": login,
            "data": envelope.original_content.decode("latin-1"),
        }), flush=True)
        return "250 OK"


def main():
    # AUTH without TLS is a case under test, not a mistake here.
    warnings.filterwarnings("ignore")
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["plain", "starttls", "tls"])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    args = parser.parse_args()

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        return AuthResult(success=ok, auth_data=auth_data if ok else None)

    def factory():
        options = {"hostname": "peer.test", "auth_require_tls": False}
        if args.user is not None:
            options["authenticator"] = authenticator
            options["auth_required"] = True
        if args.mode == "starttls":
            options["tls_context"] = context
            options["require_starttls"] = True
        return SMTP(Handler(args.mode == "tls"), **options)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=context if args.mode == "tls" else None))
    print(server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
