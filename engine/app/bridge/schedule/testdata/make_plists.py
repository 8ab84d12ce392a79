#!/usr/bin/env python3
"""Writes the LaunchAgent property lists the schedule tests read, with
Python's own property-list writer: the same list in the XML and the binary
form, and binary lists damaged in the ways a hostile or cut file can be.
Run it from this folder; the files are committed."""
import plistlib
import struct

AGENT = {
    "Label": "app.vekra.scheduler",
    "ProgramArguments": ["/Applications/Vekra.app/Contents/Resources/engine/vekra-engine", "schedule", "tick",
                         "Prüfung ☃ \U0001F600"],
    "StartInterval": 600,
    "RunAtLoad": False,
    "WorkingDirectory": "/Applications/Vekra.app/Contents/Resources/engine",
}

def write(name, data):
    with open(name, "wb") as f:
        f.write(data)

xml = plistlib.dumps(AGENT, fmt=plistlib.FMT_XML)
binary = plistlib.dumps(AGENT, fmt=plistlib.FMT_BINARY)
write("agent.xml.plist", xml)
write("agent.binary.plist", binary)
write("agent-no-arguments.binary.plist", plistlib.dumps({"Label": "app.vekra.scheduler"}, fmt=plistlib.FMT_BINARY))
# Many arguments: a count past 14 takes the integer that follows the marker.
write("agent-long.binary.plist", plistlib.dumps({"ProgramArguments": [f"a{i}" for i in range(40)]},
                                                fmt=plistlib.FMT_BINARY))

trailer = binary[-32:]
off_size, ref_size, count, top, table = struct.unpack(">6xBBQQQ", trailer)

def with_trailer(body, **change):
    v = dict(off_size=off_size, ref_size=ref_size, count=count, top=top, table=table)
    v.update(change)
    return body + struct.pack(">6xBBQQQ", v["off_size"], v["ref_size"], v["count"], v["top"], v["table"])

head = binary[:-32]
write("damaged-cut.binary.plist", binary[: len(binary) // 2])
write("damaged-table-past-end.binary.plist", with_trailer(head, table=len(binary) * 4))
write("damaged-huge-count.binary.plist", with_trailer(head, count=2**63))
write("damaged-top-out-of-range.binary.plist", with_trailer(head, top=count + 5))
# Every offset of the table pointing into the trailer's neighbourhood, past the objects.
table_bytes = bytearray(head[table:])
for i in range(count):
    table_bytes[i * off_size:(i + 1) * off_size] = (len(binary) - 1).to_bytes(off_size, "big")
write("damaged-offsets.binary.plist", with_trailer(head[:table] + bytes(table_bytes)))
# A top dictionary claiming 2**62 entries through the integer after its marker.
top_at = int.from_bytes(head[table + top * off_size: table + (top + 1) * off_size], "big")
objects = bytearray(head[:table])
objects[top_at] = 0xDF
objects[top_at + 1:top_at + 1] = b"\x13" + (2**62).to_bytes(8, "big")
shift = 9
new_table = bytearray()
for i in range(count):
    o = int.from_bytes(head[table + i * off_size: table + (i + 1) * off_size], "big")
    new_table += (o + shift if o > top_at else o).to_bytes(8, "big")
write("damaged-huge-dict.binary.plist", bytes(objects) + bytes(new_table) +
      struct.pack(">6xBBQQQ", 8, ref_size, count, top, len(objects)))
