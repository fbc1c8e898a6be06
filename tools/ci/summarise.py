#!/usr/bin/python3
"""One count over the steps of ./nuvlox test, read from CTest's JUnit reports.

    summarise.py REPORTS STEP...

For each STEP the folder REPORTS holds NAME.xml (CTest's JUnit report) and NAME.rc (ctest's exit
code) for a test run, or NAME.why for a tree that could not be configured or built (one failure
under its name). A test passes, fails or is skipped (a skip CTest was told of, or a disabled test;
a test that could not run is a failure, as CTest counts it). A step that failed without a failed
test in its report counts as one failure. Prints a line per step, the failures by name, then
`all: N passed, N failed, N skipped`; exits 1 when anything failed.
"""
import os
import sys
import xml.etree.ElementTree as ET

reports, steps = sys.argv[1], sys.argv[2:]
total = {"passed": 0, "failed": 0, "skipped": 0}
failures = []

def read(path):
    with open(path) as f:
        return f.read().strip()

for step in steps:
    count = {"passed": 0, "failed": 0, "skipped": 0}
    base = os.path.join(reports, step)
    if os.path.exists(base + ".why"):
        count["failed"] += 1
        failures.append(f"{step}: {read(base + '.why')}")
    elif os.path.exists(base + ".rc"):
        rc = int(read(base + ".rc"))
        try:
            cases = ET.parse(base + ".xml").getroot().iter("testcase")
        except (OSError, ET.ParseError) as error:
            cases = []
            failures.append(f"{step}: no JUnit report ({error})")
            count["failed"] += 1
        for case in cases:
            skipped = case.find("skipped")
            if case.find("failure") is not None or (
                    skipped is not None and not skipped.get("message", "").startswith("SKIP_")):
                count["failed"] += 1
                reason = case.find("failure")
                reason = skipped.get("message") if reason is None else "failed"
                failures.append(f"{step}: {case.get('name')} ({reason})")
            elif skipped is not None or case.get("status") == "disabled":
                count["skipped"] += 1
            else:
                count["passed"] += 1
        if rc and not count["failed"]:
            count["failed"] += 1
            failures.append(f"{step}: ctest exited with {rc} and no failed test in its report")
    else:
        continue
    for key in total:
        total[key] += count[key]
    print(f"{step}: {count['passed']} passed, {count['failed']} failed, {count['skipped']} skipped")

if failures:
    print("failed:")
    for line in failures:
        print("  " + line)
print(f"all: {total['passed']} passed, {total['failed']} failed, {total['skipped']} skipped")
sys.exit(1 if total["failed"] else 0)
