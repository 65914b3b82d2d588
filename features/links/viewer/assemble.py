#!/usr/bin/env python3
"""Builds the shared-link page and its worker: libsodium inlined into both, and the page's one script and
one style pinned by their hashes in its content security policy.

assemble.py <source dir> <libsodium-sumo.js> <libsodium-wrappers.js> <out dir>
"""
import base64
import hashlib
import pathlib
import sys


def read(path):
    return pathlib.Path(path).read_text(encoding="utf-8")


def pin(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode() + "'"


def main():
    source, sumo, wrappers, out = sys.argv[1:5]
    source = pathlib.Path(source)
    sodium = read(sumo) + "\n" + read(wrappers) + "\n"
    for name, text in (("libsodium-sumo", read(sumo)), ("libsodium-wrappers", read(wrappers))):
        if "</script" in text.lower() or "<!--" in text:
            sys.exit(name + " cannot be inlined into a script element")
    script = read(source / "page_start.js") + sodium + read(source / "page.js")
    style = read(source / "page.css")
    csp = "; ".join([
        "default-src 'none'",
        "script-src " + pin(script) + " 'wasm-unsafe-eval'",
        "style-src " + pin(style),
        "img-src 'self' blob:",
        "media-src 'self' blob:",
        "connect-src 'self'",
        "worker-src 'self'",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    page = read(source / "page.html")
    for marker in ("@CSP@", "@STYLE@", "@SCRIPT@"):
        if page.count(marker) != 1:
            sys.exit("page.html must hold " + marker + " once")
    # The script goes in last, so nothing in it is read as a marker.
    page = page.replace("@CSP@", csp).replace("@STYLE@", style).replace("@SCRIPT@", script)
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "viewer.html").write_text(page, encoding="utf-8")
    (out / "viewer-sw.js").write_text(sodium + read(source / "worker.js"), encoding="utf-8")


if __name__ == "__main__":
    main()
