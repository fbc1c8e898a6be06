#!/usr/bin/python3
"""Checks the built Windows module as Windows and a host see it before running it: machine,
subsystem, exports, imports, the version resource field by field and the manifest. One case per
check, run by CTest (tools/windows/CMakeLists.txt):

    pe_check.py --list
    pe_check.py --facts build-win/nuvlox-facts.json --case NAME --module PATH/Nuvlox.vst3

The identity (product, vendor, version, bundle name) comes from the build's facts; --module names
the DLL, the build's own or any copy of it (the zip's, an installed one).
Needs python3-pefile, which Debian installs for /usr/bin/python3 only."""
import functools
import os
import xml.etree.ElementTree as ET

from nuvloxtest import cases

try:
    import pefile
except ImportError:
    pefile = None

RT_VERSION, RT_MANIFEST = 16, 24
LANG_EN_US = 0x0409

# Libraries every Windows installation has; anything else would have to ship beside the module.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "d3d11.dll",
    "dbghelp.dll", "dcomp.dll", "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll",
    "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll", "rpcrt4.dll",
    "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll",
    "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
}
# What a VST3 host looks up in the module, and nothing more.
VST3_ENTRY_POINTS = ["ExitDll", "GetPluginFactory", "InitDll"]
FIXED_ZERO_FIELDS = ("FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype",
                     "FileDateMS", "FileDateLS")
MANIFEST_NS = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}


@functools.lru_cache(maxsize=None)
def module(path):
    """The parsed module: headers, exports, imports and resources only (a full parse of every
    directory takes thirty times as long and adds nothing checked here)."""
    if pefile is None:
        raise cases.Skip("python3-pefile is missing (run with /usr/bin/python3)")
    if not path:
        raise AssertionError("no module given (--module PATH)")
    try:
        pe = pefile.PE(path, fast_load=True)
    except (OSError, pefile.PEFormatError) as error:
        raise AssertionError(f"cannot read {path}: {error}") from None
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY[name] for name in ("IMAGE_DIRECTORY_ENTRY_EXPORT",
                                                  "IMAGE_DIRECTORY_ENTRY_IMPORT",
                                                  "IMAGE_DIRECTORY_ENTRY_RESOURCE")])
    return pe


def resources(pe):
    """{(type, id): [(language, bytes)]} for every resource in the module."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for type_entry in directory.entries if directory else []:
        for name_entry in type_entry.directory.entries:
            for lang_entry in name_entry.directory.entries:
                data = lang_entry.data.struct
                blob = pe.get_data(data.OffsetToData, data.Size)
                found.setdefault((type_entry.id, name_entry.id), []).append((lang_entry.id, blob))
    return found


def fixed_info(pe):
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    assert fixed, "no fixed file info"
    return fixed[0]


def quad(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def string_tables(pe):
    tables, translations = [], []
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            tables += info.StringTable
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations += list(var.entry.items())
    return tables, translations


def manifest(pe):
    entries = resources(pe).get((RT_MANIFEST, 2), [])
    assert len(entries) == 1, f"{len(entries)} MANIFEST resources with id 2"
    text = entries[0][1].decode("utf-8")
    print("manifest: " + " ".join(text.split()))
    return ET.fromstring(text)


# ---------------------------------------------------------------------------------------------
# Headers and location

def machine(facts, options):
    pe = module(options.module)
    assert pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], \
        "machine 0x%04x, not x86-64" % pe.FILE_HEADER.Machine


def pe32_plus(facts, options):
    assert module(options.module).OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS, \
        "not a PE32+ (64-bit) image"


def dll(facts, options):
    assert module(options.module).FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"], \
        "not a DLL"


def gui_subsystem(facts, options):
    subsystem = module(options.module).OPTIONAL_HEADER.Subsystem
    assert subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"], f"subsystem {subsystem}, not GUI (2)"


def location(facts, options):
    path = os.path.abspath(options.module)
    parts = path.split(os.sep)[-3:]
    want = ["Contents", "x86_64-win", facts["bundle_names"]["vst3"]]
    assert parts == want, f"the module is at .../{'/'.join(parts)}, not .../{'/'.join(want)}"


# ---------------------------------------------------------------------------------------------
# Exports and imports

def exports(pe):
    found = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    assert found is not None, "no export directory"
    return found


def export_directory(facts, options):
    exports(module(options.module))


def exported_names(facts, options):
    names = sorted(s.name.decode() if s.name else "#%d" % s.ordinal for s in exports(module(options.module)).symbols)
    assert names == VST3_ENTRY_POINTS, "exports " + ", ".join(names)


def export_module_name(facts, options):
    name = exports(module(options.module)).name
    assert name == facts["bundle_names"]["vst3"].encode(), f"export module name {name!r}"


def imports_only_system_dlls(facts, options):
    imported = sorted(i.dll.decode().lower() for i in getattr(module(options.module), "DIRECTORY_ENTRY_IMPORT", []))
    print("imports " + ", ".join(imported))
    foreign = [d for d in imported if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-")]
    assert not foreign, "not system DLLs: " + ", ".join(foreign)


def nothing_beside(facts, options):
    beside = sorted(os.listdir(os.path.dirname(os.path.abspath(options.module))))
    assert beside == [os.path.basename(options.module)], "beside the module: " + ", ".join(beside)


# ---------------------------------------------------------------------------------------------
# The version resource

def version_resource(facts, options):
    entries = resources(module(options.module)).get((RT_VERSION, 1), [])
    languages = [lang for lang, _ in entries]
    assert languages == [LANG_EN_US], "VERSION resource 1 in language(s) " + ", ".join("0x%04x" % lang for lang in languages)


def one_version_resource(facts, options):
    found = [key for key in resources(module(options.module)) if key[0] == RT_VERSION]
    assert len(found) == 1, f"{len(found)} VERSION resources"


def has_fixed_info(facts, options):
    fixed_info(module(options.module))


def fixed_file_version(facts, options):
    fixed = fixed_info(module(options.module))
    got = quad(fixed.FileVersionMS, fixed.FileVersionLS)
    assert got == facts["version"] + ".0", f"fixed file version {got}, not {facts['version']}.0"


def fixed_product_version(facts, options):
    fixed = fixed_info(module(options.module))
    got = quad(fixed.ProductVersionMS, fixed.ProductVersionLS)
    assert got == "0.0.0.0", f"fixed product version {got}"


def fixed_field_is_zero(field):
    def case(facts, options):
        value = getattr(fixed_info(module(options.module)), field)
        assert value == 0, f"{field} {value}"
    return case


def string_table(facts, options):
    tables, _ = string_tables(module(options.module))
    blocks = [t.LangID.decode() for t in tables]
    assert blocks == ["040904E4"], "string table block(s) " + ", ".join(blocks)


def strings(facts, options):
    tables, _ = string_tables(module(options.module))
    got = {k.decode(): v.decode() for t in tables for k, v in t.entries.items()}
    want = {
        "CompanyName": facts["vendor"],
        "FileDescription": facts["product"],
        "FileVersion": facts["version"],
        "ProductName": facts["product"],
        "ProductVersion": facts["version"],
    }
    assert got == want, "strings " + ", ".join('%s "%s"' % item for item in sorted(got.items()))


def translation(facts, options):
    _, translations = string_tables(module(options.module))
    pairs = [(k.decode(), v) for k, v in translations]
    assert pairs == [("Translation", "0x0409 0x04e4")], "translation " + ", ".join("%s %s" % pair for pair in pairs)


# ---------------------------------------------------------------------------------------------
# The manifest

def manifest_resource(facts, options):
    manifest(module(options.module))


def one_manifest(facts, options):
    found = [key for key in resources(module(options.module)) if key[0] == RT_MANIFEST]
    assert len(found) == 1, f"{len(found)} MANIFEST resources"


def execution_level(facts, options):
    root = manifest(module(options.module))
    levels = root.findall(".//v3:requestedExecutionLevel", MANIFEST_NS) + root.findall(".//v1:requestedExecutionLevel", MANIFEST_NS)
    got = [(e.get("level"), e.get("uiAccess")) for e in levels]
    assert got == [("asInvoker", "false")], f"execution levels {got}"


def common_controls(facts, options):
    root = manifest(module(options.module))
    controls = [e for e in root.findall(".//v1:dependentAssembly/v1:assemblyIdentity", MANIFEST_NS)
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    got = [(e.get("version"), e.get("type"), e.get("publicKeyToken")) for e in controls]
    assert got == [("6.0.0.0", "win32", "6595b64144ccf1df")], f"Common-Controls dependencies {got}"


CASES = {
    "machine-x86-64": machine,
    "pe32-plus": pe32_plus,
    "dll": dll,
    "gui-subsystem": gui_subsystem,
    "location": location,
    "export-directory": export_directory,
    "exports": exported_names,
    "export-module-name": export_module_name,
    "imports-only-system-dlls": imports_only_system_dlls,
    "nothing-beside": nothing_beside,
    "version-resource": version_resource,
    "one-version-resource": one_version_resource,
    "fixed-file-info": has_fixed_info,
    "fixed-file-version": fixed_file_version,
    "fixed-product-version": fixed_product_version,
    **{"fixed-" + field: fixed_field_is_zero(field) for field in FIXED_ZERO_FIELDS},
    "string-table": string_table,
    "strings": strings,
    "translation": translation,
    "manifest-resource": manifest_resource,
    "one-manifest": one_manifest,
    "execution-level": execution_level,
    "common-controls": common_controls,
}


def add_options(parser):
    parser.add_argument("--module", help="the module (DLL) to check")


if __name__ == "__main__":
    cases.run(CASES, add_options=add_options, description=__doc__.split("\n\n")[0])
