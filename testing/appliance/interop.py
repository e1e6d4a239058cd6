"""Reads and writes XML-RPC texts with Python's own xmlrpc.client, for the codec tests.

  interop.py loads DIR        each DIR/*.xml read with loads; one JSON line per file
  interop.py dumps CASES DIR  each case of the JSON file CASES written with dumps as
                              DIR/<name>.xml (a methodResponse, or a fault)

Values travel as tagged JSON (tagged.py).
"""
import json
import os
import sys
import xmlrpc.client

from tagged import tagged, untagged


def main():
    if sys.argv[1] == "loads":
        folder = sys.argv[2]
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
            try:
                params, method = xmlrpc.client.loads(body)
                out = {"file": name, "method": method, "params": tagged(list(params))}
            except Exception as e:  # reported to the test, which fails on it
                out = {"file": name, "error": repr(e)}
            print(json.dumps(out))
    else:
        with open(sys.argv[2]) as f:
            cases = json.load(f)
        for case in cases:
            if "fault" in case:
                text = xmlrpc.client.dumps(xmlrpc.client.Fault(*case["fault"]), methodresponse=True)
            else:
                text = xmlrpc.client.dumps((untagged(case["value"]),), methodresponse=True)
            with open(os.path.join(sys.argv[3], case["name"] + ".xml"), "wb") as f:
                f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
