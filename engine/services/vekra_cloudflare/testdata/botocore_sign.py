#!/usr/bin/env python3
"""Signs requests with botocore's S3 signer, an independent check of the
engine's own: one JSON case per input line ({"method", "url", "key_id",
"secret", "now", "headers": [[name, value], ...], "payload", and "path",
the canonical path where it differs from the URL's: botocore signs the path
as it stands)), one line of
output per case holding the authorization header botocore makes."""
import datetime
import json
import sys
from urllib.parse import parse_qsl, urlsplit, urlunsplit

import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

for raw in sys.stdin:
    case = json.loads(raw)
    moment = datetime.datetime.fromtimestamp(case["now"], tz=datetime.timezone.utc).replace(tzinfo=None)
    botocore.auth.get_current_datetime = lambda moment=moment: moment
    parts = urlsplit(case["url"])
    params = parse_qsl(parts.query, keep_blank_values=True)
    url = urlunsplit((parts.scheme, parts.netloc, case.get("path", parts.path), "", ""))
    request = AWSRequest(method=case["method"], url=url, data=case.get("payload", "").encode(),
                         params=params)
    for name, value in case.get("headers", []):
        request.headers[name] = value
    if params:
        request.params = params
    signer = botocore.auth.S3SigV4Auth(Credentials(case["key_id"], case["secret"]), "s3", "auto")
    signer.add_auth(request)
    print(request.headers["Authorization"])
