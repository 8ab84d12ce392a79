# Writes a pax tar from a JSON list of members, for tests of hostile and odd
# share files: make_tar.py MEMBERS.json OUT.tar
#   {"name": N, "data": TEXT}            a file (or "bytes": COUNT of "x",
#                                        "noise": COUNT bytes that do not compress,
#                                        or "base64": the file's bytes)
#   {"name": N, "type": "dir"}           a folder
#   {"name": N, "type": "sym", "target": T}   a symbolic link
#   {"name": N, "type": "link", "target": T}  a hard link
import base64
import io
import json
import random
import sys
import tarfile

members = json.load(open(sys.argv[1], encoding="utf-8"))
with tarfile.open(sys.argv[2], "w", format=tarfile.PAX_FORMAT) as t:
    for m in members:
        ti = tarfile.TarInfo(m["name"])
        kind = m.get("type", "file")
        if kind == "file":
            if "data" in m:
                data = m["data"].encode("utf-8")
            elif "base64" in m:
                data = base64.b64decode(m["base64"])
            elif "noise" in m:
                data = random.Random(7).randbytes(m["noise"])
            else:
                data = b"x" * m["bytes"]
            ti.size = len(data)
            t.addfile(ti, io.BytesIO(data))
        else:
            ti.type = {"dir": tarfile.DIRTYPE, "sym": tarfile.SYMTYPE, "link": tarfile.LNKTYPE}[kind]
            ti.linkname = m.get("target", "")
            t.addfile(ti)
