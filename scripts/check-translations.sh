#!/usr/bin/env bash
# Checks that every message of the given .ts files is translated: none
# "unfinished", none empty, none kept only as obsolete. Prints the count of
# each file; exits 1 naming the first messages that are not translated.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 FILE.ts..." >&2; exit 2; }
exec python3 - "$@" <<'PY'
import sys
import xml.etree.ElementTree as ET

failed = False
for path in sys.argv[1:]:
    messages = ET.parse(path).getroot().iter("message")
    total, missing = 0, []
    for m in messages:
        source = m.findtext("source") or ""
        t = m.find("translation")
        kind = t.get("type", "") if t is not None else "missing"
        if kind in ("obsolete", "vanished"):
            continue
        total += 1
        forms = t.findall("numerusform") if t is not None else []
        text = "".join(f.text or "" for f in forms) if forms else (t.text or "" if t is not None else "")
        if kind or not text.strip():
            missing.append(source)
    if missing:
        failed = True
        print(f"{path}: {len(missing)} of {total} messages are not translated:", file=sys.stderr)
        for s in missing[:20]:
            print(f"  {s!r}", file=sys.stderr)
    else:
        print(f"{path}: {total} messages, all translated")
sys.exit(1 if failed else 0)
PY
