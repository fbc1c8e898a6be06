#!/usr/bin/python3
"""Checks the built Windows module as Windows and a host see it before running it: machine,
subsystem, exports, imports, the version resource field by field and the manifest.

    pe_check.py MODULE --product NAME --company NAME --version X.Y.Z

The identity comes from the build (tools/windows/build.sh reads it from the configured cache).
Needs python3-pefile, which Debian installs for /usr/bin/python3 only."""
import argparse
import os
import sys
import xml.etree.ElementTree as ET

try:
    import pefile
except ImportError:
    sys.exit("pe_check: python3-pefile is missing (run with /usr/bin/python3)")

RT_VERSION, RT_MANIFEST = 16, 24
LANG_EN_US = 0x0409

# Libraries every Windows installation has; anything else would have to ship beside the module.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "d3d11.dll",
    "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll", "rpcrt4.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll", "wininet.dll",
    "winmm.dll", "ws2_32.dll", "wsock32.dll",
}

results = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    results.append(bool(ok))
    return ok


def resources(pe):
    """{(type, id): [(language, bytes)]} for every resource in the module."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name_entry in type_entry.directory.entries:
            for lang_entry in name_entry.directory.entries:
                data = lang_entry.data.struct
                blob = pe.get_data(data.OffsetToData, data.Size)
                found.setdefault((type_entry.id, name_entry.id), []).append((lang_entry.id, blob))
    return found


def expected_strings(identity):
    return {
        "CompanyName": identity.company,
        "FileDescription": identity.product,
        "FileVersion": identity.version,
        "ProductName": identity.product,
        "ProductVersion": identity.version,
    }


def check_headers(pe, path):
    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"],
          "machine x86-64 (0x%04x)" % pe.FILE_HEADER.Machine)
    check(pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS, "PE32+ (64-bit) image")
    check(pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"], "a DLL")
    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          "GUI subsystem (%d)" % pe.OPTIONAL_HEADER.Subsystem)
    check(os.path.basename(path) == "Nuvlox.vst3"
          and os.path.basename(os.path.dirname(path)) == "x86_64-win"
          and os.path.basename(os.path.dirname(os.path.dirname(path))) == "Contents",
          "file Nuvlox.vst3 in Contents/x86_64-win")


def check_exports(pe):
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if not check(exports is not None, "has an export directory"):
        return
    names = sorted(s.name.decode() if s.name else "#%d" % s.ordinal for s in exports.symbols)
    check(names == ["ExitDll", "GetPluginFactory", "InitDll"], "exports exactly " + ", ".join(names))
    check(exports.name == b"Nuvlox.vst3", "export module name %s" % exports.name.decode())


def check_imports(pe, path):
    imported = sorted(i.dll.decode().lower() for i in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    foreign = [d for d in imported if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-")]
    check(not foreign, "imports only system DLLs: " + ", ".join(imported)
          + ("" if not foreign else "; not system: " + ", ".join(foreign)))
    beside = sorted(os.listdir(os.path.dirname(path)))
    check(beside == ["Nuvlox.vst3"], "nothing beside the module: " + ", ".join(beside))


def check_version(pe, found, identity):
    entries = found.get((RT_VERSION, 1), [])
    check([lang for lang, _ in entries] == [LANG_EN_US],
          "VERSION resource 1, language(s) %s" % ", ".join("0x%04x" % lang for lang, _ in entries))
    check(len([key for key in found if key[0] == RT_VERSION]) == 1, "exactly one VERSION resource")

    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    if not check(fixed is not None, "has fixed file info"):
        return

    def quad(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    file_version = quad(fixed.FileVersionMS, fixed.FileVersionLS)
    product_version = quad(fixed.ProductVersionMS, fixed.ProductVersionLS)
    check(file_version == identity.version + ".0", "fixed file version " + file_version)
    check(product_version == "0.0.0.0", "fixed product version " + product_version)
    for field in ("FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype", "FileDateMS", "FileDateLS"):
        value = getattr(fixed, field)
        check(value == 0, "%s %d" % (field, value))

    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables += info.StringTable
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations += list(var.entry.items())
    check([t.LangID for t in tables] == [b"040904E4"],
          "string table block(s) " + ", ".join(t.LangID.decode() for t in tables))
    strings = {k.decode(): v.decode() for t in tables for k, v in t.entries.items()}
    check(strings == expected_strings(identity),
          "strings " + ", ".join('%s "%s"' % item for item in sorted(strings.items())))
    pairs = [(k.decode(), v) for k, v in translations]
    check(pairs == [("Translation", "0x0409 0x04e4")],
          "translation " + ", ".join("%s %s" % pair for pair in pairs))


def check_manifest(found):
    entries = found.get((RT_MANIFEST, 2), [])
    if not check(len(entries) == 1, "MANIFEST resource 2"):
        return
    check(len([key for key in found if key[0] == RT_MANIFEST]) == 1, "exactly one MANIFEST resource")
    text = entries[0][1].decode("utf-8")
    print("     manifest: " + " ".join(text.split()))
    root = ET.fromstring(text)
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
    levels = root.findall(".//v3:requestedExecutionLevel", ns) + root.findall(".//v1:requestedExecutionLevel", ns)
    check([(e.get("level"), e.get("uiAccess")) for e in levels] == [("asInvoker", "false")],
          "execution level asInvoker, no UI access")
    controls = [e for e in root.findall(".//v1:dependentAssembly/v1:assemblyIdentity", ns)
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    check([(e.get("version"), e.get("type"), e.get("publicKeyToken")) for e in controls]
          == [("6.0.0.0", "win32", "6595b64144ccf1df")],
          "depends on Common-Controls 6.0.0.0")


def main():
    parser = argparse.ArgumentParser(description="Checks the built Windows module.")
    parser.add_argument("module")
    parser.add_argument("--product", required=True)
    parser.add_argument("--company", required=True)
    parser.add_argument("--version", required=True)
    identity = parser.parse_args()
    path = identity.module
    try:
        pe = pefile.PE(path)
    except (OSError, pefile.PEFormatError) as error:
        sys.exit("pe_check: cannot read %s: %s" % (path, error))

    check_headers(pe, path)
    check_exports(pe)
    check_imports(pe, path)
    found = resources(pe)
    check_version(pe, found, identity)
    check_manifest(found)

    failed = results.count(False)
    print("pe-check: %d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
