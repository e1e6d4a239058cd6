"""Reads and writes XML-RPC texts with Python's own xmlrpc.client, for the codec tests.

  interop.py loads DIR        each DIR/*.xml read with loads; one JSON line per file
  interop.py dumps CASES DIR  each case of the JSON file CASES written with dumps as
                              DIR/<name>.xml (a methodResponse, or a fault)

Values travel as tagged JSON: ["int", 1], ["bool", true], ["double", 2.5], ["str", "x"],
["date", "20080102T03:04:05"], ["bytes", base64], ["list", [...]], ["dict", {...}].
"""
import base64
import json
import os
import sys
import xmlrpc.client


def tagged(value):
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, int):
        return ["int", value]
    if isinstance(value, float):
        return ["double", value]
    if isinstance(value, str):
        return ["str", value]
    if isinstance(value, xmlrpc.client.DateTime):
        return ["date", value.value]
    if isinstance(value, xmlrpc.client.Binary):
        return ["bytes", base64.b64encode(value.data).decode("ascii")]
    if isinstance(value, (list, tuple)):
        return ["list", [tagged(v) for v in value]]
    if isinstance(value, dict):
        return ["dict", {k: tagged(v) for k, v in value.items()}]
    if value is None:
        return ["none"]
    raise TypeError(type(value))


def untagged(item):
    kind = item[0]
    if kind in ("bool", "int", "double", "str"):
        return item[1]
    if kind == "date":
        return xmlrpc.client.DateTime(item[1])
    if kind == "bytes":
        return xmlrpc.client.Binary(base64.b64decode(item[1]))
    if kind == "list":
        return [untagged(v) for v in item[1]]
    if kind == "dict":
        return {k: untagged(v) for k, v in item[1].items()}
    raise TypeError(kind)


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
