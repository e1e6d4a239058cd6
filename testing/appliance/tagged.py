"""XML-RPC values as tagged JSON, the form the C++ tests read and write:
["int", 1], ["bool", true], ["double", 2.5], ["str", "x"], ["date", "20080102T03:04:05"],
["bytes", base64], ["list", [...]], ["dict", {...}], ["none"]."""
import base64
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
    if isinstance(value, (bytes, bytearray)):
        return ["bytes", base64.b64encode(value).decode("ascii")]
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
