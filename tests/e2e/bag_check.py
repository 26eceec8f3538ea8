#!/usr/bin/env python3
"""Checks an ingest archive from the outside, by RFC 8493 and the custody
log's own rules, without any of lyr-manager's code.

Usage: bag_check.py ARCHIVE
Prints one JSON object: every finished bag (a folder not starting with a
dot) with its External-Identifier, payload files and the faults found, and
the custody log's lines with their faults. Exit 0 when it could look.
"""
import hashlib
import json
import os
import re
import sys

TAG_FILES = ("bagit.txt", "bag-info.txt")


def digests(path):
    h1, h256 = hashlib.sha1(), hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            h1.update(piece)
            h256.update(piece)
    return {"sha1": h1.hexdigest(), "sha256": h256.hexdigest()}


def decode_path(text):
    # Section 2.1.3: CR, LF and % are percent-encoded in manifest paths.
    return text.replace("%0D", "\r").replace("%0A", "\n").replace("%0d", "\r").replace(
        "%0a", "\n").replace("%25", "%")


def read_manifest(path, algorithm, faults):
    entries = {}
    with open(path, "rb") as f:
        raw = f.read()
    if raw and not raw.endswith(b"\n"):
        faults.append(f"{os.path.basename(path)}: last line has no end")
    for number, line in enumerate(raw.decode("utf-8").splitlines(), 1):
        m = re.fullmatch(r"([0-9a-fA-F]+)[ \t]+(.+)", line)
        want = 64 if algorithm == "sha256" else 40
        if not m or len(m.group(1)) != want:
            faults.append(f"{os.path.basename(path)}:{number}: not a manifest line: {line!r}")
            continue
        name = decode_path(m.group(2).lstrip("*"))
        if name in entries:
            faults.append(f"{os.path.basename(path)}: {name} listed twice")
        entries[name] = m.group(1).lower()
    return entries


def read_bag_info(path, faults):
    fields = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line[:1] in (" ", "\t") and fields:
                fields[-1][1] += " " + line.strip()
                continue
            if ":" not in line:
                faults.append(f"bag-info.txt: not a field: {line!r}")
                continue
            label, value = line.split(":", 1)
            fields.append([label.strip(), value.strip()])
    return fields


def check_bag(bag):
    faults = []
    top = sorted(os.listdir(bag))
    with open(os.path.join(bag, "bagit.txt"), "rb") as f:
        if f.read() != b"BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n":
            faults.append("bagit.txt is not the BagIt 1.0 declaration")
    payload = {}
    for root, dirs, files in os.walk(os.path.join(bag, "data")):
        for name in files:
            full = os.path.join(root, name)
            payload[os.path.relpath(full, bag).replace(os.sep, "/")] = full
    manifests = {}
    for algorithm in ("sha256", "sha1"):
        name = f"manifest-{algorithm}.txt"
        if name not in top:
            faults.append(f"{name} missing")
            continue
        manifests[algorithm] = read_manifest(os.path.join(bag, name), algorithm, faults)
    computed = {rel: digests(full) for rel, full in payload.items()}
    for algorithm, entries in manifests.items():
        for rel in entries:
            if rel not in payload:
                faults.append(f"manifest-{algorithm}.txt names a missing file: {rel}")
            elif entries[rel] != computed[rel][algorithm]:
                faults.append(f"{rel}: {algorithm} does not match")
        for rel in payload:
            if rel not in entries:
                faults.append(f"{rel}: not in manifest-{algorithm}.txt")
    info = read_bag_info(os.path.join(bag, "bag-info.txt"), faults)
    fields = {}
    for label, value in info:
        fields.setdefault(label, value)
    oxum = f"{sum(os.path.getsize(p) for p in payload.values())}.{len(payload)}"
    if fields.get("Payload-Oxum") != oxum:
        faults.append(f"Payload-Oxum {fields.get('Payload-Oxum')} but the payload is {oxum}")
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", fields.get("Bagging-Date", "")):
        faults.append("Bagging-Date missing or not YYYY-MM-DD")
    tag_names = [n for n in top if n != "data" and not n.startswith("tagmanifest-")]
    if "tagmanifest-sha256.txt" not in top:
        faults.append("tagmanifest-sha256.txt missing")
    else:
        tags = read_manifest(os.path.join(bag, "tagmanifest-sha256.txt"), "sha256", faults)
        for name in tag_names:
            if name not in tags:
                faults.append(f"{name}: not in tagmanifest-sha256.txt")
            elif tags[name] != digests(os.path.join(bag, name))["sha256"]:
                faults.append(f"{name}: tag digest does not match")
        for name in tags:
            if name not in tag_names:
                faults.append(f"tagmanifest-sha256.txt names {name}, not a tag file here")
    for name in top:
        known = name == "data" or name in TAG_FILES or re.fullmatch(r"(tag)?manifest-\w+\.txt", name)
        if not known:
            faults.append(f"extra file at the top of the bag: {name}")
    return {"fields": fields, "files": sorted(payload), "faults": faults}


CUSTODY_FIELDS = {"time": str, "host": str, "user": str, "program_version": str, "recorder_serial": str,
                  "firmware": str, "recording_name": str, "recording_time": str, "file": str,
                  "size": int, "sha256": str, "sha1": str, "second_read": str, "deleted": bool}


def check_custody(archive):
    path = os.path.join(archive, "custody.log")
    lines, faults = [], []
    if not os.path.exists(path):
        return {"lines": lines, "faults": ["custody.log missing"]}
    with open(path, "rb") as f:
        raw = f.read()
    if raw and not raw.endswith(b"\n"):
        faults.append("custody.log: last line has no end")
    for number, text in enumerate(raw.decode("utf-8").splitlines(), 1):
        try:
            line = json.loads(text)
        except ValueError as e:
            faults.append(f"custody.log:{number}: not JSON: {e}")
            continue
        for field, kind in CUSTODY_FIELDS.items():
            if not isinstance(line.get(field), kind):
                faults.append(f"custody.log:{number}: {field} missing or not {kind.__name__}")
        if not re.fullmatch(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z", str(line.get("time"))):
            faults.append(f"custody.log:{number}: time is not UTC ISO 8601")
        file = os.path.join(archive, str(line.get("file")))
        if not os.path.isfile(file):
            faults.append(f"custody.log:{number}: {line.get('file')} is not in the archive")
        else:
            d = digests(file)
            if os.path.getsize(file) != line.get("size"):
                faults.append(f"custody.log:{number}: size does not match the file")
            for algorithm in ("sha1", "sha256"):
                if d[algorithm] != line.get(algorithm):
                    faults.append(f"custody.log:{number}: {algorithm} does not match the file")
        if line.get("deleted") and line.get("second_read") != "match":
            faults.append(f"custody.log:{number}: deleted without a matching second read")
        lines.append(line)
    return {"lines": lines, "faults": faults}


def main():
    archive = sys.argv[1]
    bags = {}
    for name in sorted(os.listdir(archive)):
        full = os.path.join(archive, name)
        if os.path.isdir(full) and not name.startswith("."):
            if not os.path.exists(os.path.join(full, "bagit.txt")):
                bags[name] = {"fields": {}, "files": [], "faults": ["a folder in the archive that is no bag"]}
            else:
                bags[name] = check_bag(full)
    print(json.dumps({"bags": bags, "custody": check_custody(archive)}))


if __name__ == "__main__":
    main()
