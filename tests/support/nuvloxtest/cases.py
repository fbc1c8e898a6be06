"""The runner of the Python test scripts: each script is a table of named cases, and CTest runs
one case per test (cmake/NuvloxScriptTests.cmake lists them with --list at configure time).

    script.py --list                       the case names, one a line
    script.py --facts FACTS --case NAME [script options]
                                           runs one case; exit 0 passed, 1 failed, 77 skipped

A case is a function taking (facts, options); it fails by raising (an AssertionError's message, or
any other error's traceback, is what CTest shows) and skips by raising Skip. With NUVLOX_NO_SKIPS=1
in the environment (./nuvlox test sets it) a skip fails: on a machine set up for the whole suite,
nothing may go unchecked quietly.
"""
import argparse
import os
import sys
import traceback

from . import facts as facts_module

SKIP = 77


class Skip(Exception):
    """The case cannot run here (say why); CTest reports it as skipped."""


def main(cases, add_options=None, description=None):
    """cases: a dict of name -> function(facts, options), in the order they should be listed.
    add_options: a function that adds the script's own options to an argparse parser."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    parser.add_argument("--facts", help="the build's nuvlox-facts.json")
    parser.add_argument("--case", help="the case to run")
    if add_options:
        add_options(parser)
    options = parser.parse_args()
    if options.list:
        print("\n".join(cases))
        return 0
    if not options.facts or not options.case:
        parser.error("--facts and --case are needed (or --list)")
    if options.case not in cases:
        parser.error(f"no case {options.case!r}; the cases: {', '.join(cases)}")
    try:
        cases[options.case](facts_module.load(options.facts), options)
    except Skip as skip:
        if os.environ.get("NUVLOX_NO_SKIPS", "0") not in ("", "0"):
            print(f"FAIL {options.case}: it would be skipped ({skip}), and NUVLOX_NO_SKIPS is set")
            return 1
        print(f"skipped: {skip}")
        return SKIP
    except AssertionError as failure:
        print(f"FAIL {options.case}: {failure}" if str(failure) else f"FAIL {options.case}")
        traceback.print_exc(limit=-2)
        return 1
    except Exception:  # noqa: BLE001 - any error is this case's failure, shown in full
        traceback.print_exc()
        return 1
    return 0


def run(cases, **kwargs):
    sys.exit(main(cases, **kwargs))


def check(cond, what):
    """Fails the case with what (a sentence saying what differed) unless cond holds."""
    if not cond:
        raise AssertionError(what)


def need_programs(*programs):
    """Skips the case unless every (program, Debian package) is on PATH (or at its path)."""
    import shutil

    missing = [package for program, package in programs if not shutil.which(program)]
    if missing:
        raise Skip("not installed: " + ", ".join(f"package {p}" for p in dict.fromkeys(missing)))


def need_modules(*modules):
    """Skips the case unless every (module, Debian package) imports on this python."""
    import importlib

    missing = []
    for module, package in modules:
        try:
            importlib.import_module(module)
        except ImportError:
            missing.append(package)
    if missing:
        raise Skip("not importable here: " + ", ".join(f"package {p}" for p in dict.fromkeys(missing)))
