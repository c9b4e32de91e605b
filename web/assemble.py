#!/usr/bin/env python3
"""Puts the page together: web/page.html with the style, the page's script and
the worker (web/worker.js, then the core as emscripten wrote it) inlined, and a
Content-Security-Policy that allows these inline parts by their hashes and
forbids every connection.

    assemble.py CORE_JS OUTPUT_HTML
"""
import base64
import hashlib
import pathlib
import re
import sys

LIMIT = 400 * 1024

web = pathlib.Path(__file__).resolve().parent
core_js, output = sys.argv[1], pathlib.Path(sys.argv[2])
page = (web / "page.html").read_text(encoding="utf-8")
style = (web / "style.css").read_text(encoding="utf-8")
script = (web / "page.js").read_text(encoding="utf-8")
worker = (web / "worker.js").read_text(encoding="utf-8") + "\n" + pathlib.Path(core_js).read_text(encoding="utf-8")

for name, text in (("style", style), ("script", script), ("worker", worker)):
    # Inside a script or style element these would end it early.
    if re.search(r"</(script|style)|<!--", text, re.IGNORECASE):
        sys.exit(f"assemble.py: the {name} holds a closing tag or a comment opener")


def sha256(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode() + "'"


# The worker is made from the text of a non-script element (a blob: URL); the
# WebAssembly in it is compiled from memory, which 'wasm-unsafe-eval' allows.
csp = "; ".join([
    "default-src 'none'",
    f"script-src {sha256(script)} 'wasm-unsafe-eval'",
    f"style-src {sha256(style)}",
    "worker-src blob:",
    # data: for the empty icon, so that a host is not asked for favicon.ico.
    "img-src data:",
    "font-src 'none'",
    "connect-src 'none'",
    "media-src 'none'",
    "object-src 'none'",
    "frame-src 'none'",
    "manifest-src 'none'",
    "form-action 'none'",
    "base-uri 'none'",
])
html = page
for key, value in (("@CSP@", csp), ("@STYLE@", style), ("@SCRIPT@", script), ("@WORKER@", worker)):
    if html.count(key) != 1:
        sys.exit(f"assemble.py: {key} is not in page.html once")
    html = html.replace(key, value)
data = html.encode("utf-8")
if len(data) > LIMIT:
    sys.exit(f"assemble.py: the page is {len(data)} bytes, above {LIMIT}")
output.write_bytes(data)
