#!/usr/bin/env python3
"""Opens a share link the way its viewer does, independently of the engine:
the index blob and every part fetched from the share service by GET, each
decrypted with AES-GCM under the key after "#" (the nonce is the first 12
bytes; the associated data "vekra-mirror-1" for the index and site blobs,
"vekra-file-1" for a file's joined pieces), the index and site bundles
gunzipped.

  open_share.py LINK    prints one JSON object: the index, and per site the
                        bundle's crawl labels and the SHA-256 of each file
Exit status 1 with the reason when any part is missing or does not open.
"""
import base64
import gzip
import hashlib
import json
import sys
import urllib.request

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def fetch(base, bid):
    with urllib.request.urlopen(base + "/blob/" + bid, timeout=30) as r:
        return r.read()


def main():
    link = sys.argv[1]
    head, key_text = link.split("#", 1)
    base, index_id = head.rsplit("/v/", 1)
    key = base64.urlsafe_b64decode(key_text + "=" * (-len(key_text) % 4))
    aead = AESGCM(key)

    def opened(blob, tag):
        return aead.decrypt(blob[:12], blob[12:], tag)

    try:
        index = json.loads(gzip.decompress(opened(fetch(base, index_id), b"vekra-mirror-1")))
        sites = []
        for site in index["sites"]:
            bundle = json.loads(gzip.decompress(opened(fetch(base, site["blob"]), b"vekra-mirror-1")))
            files = []
            for f in site["files"]:
                joined = b"".join(fetch(base, b) for b in f["blobs"])
                files.append({"name": f["name"], "sha256": hashlib.sha256(opened(joined, b"vekra-file-1")).hexdigest()})
            sites.append({"host": site["host"], "labels": [c["label"] for c in bundle["crawls"]], "files": files})
    except Exception as e:  # any part missing or not opening
        print(f"{type(e).__name__}: {e}", file=sys.stderr)
        return 1
    print(json.dumps({"index": index, "sites": sites}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
