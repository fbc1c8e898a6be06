"""The facts a configured build wrote to build/nuvlox-facts.json (cmake/NuvloxFacts.cmake): the
identity, the LV2 URI, the bundles' names and build locations, the install folders and the taps."""
import json


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)
