#!/usr/bin/env python3
"""Checks the winget and Scoop manifests of a release for the fields their
package managers require, and that they agree with the release itself.

  check_manifests.py RELEASE_DIR VERSION   the zip, SHA256SUMS and packaging/
  check_manifests.py --make CMAKE VERSION  makes a set from a made-up hash first
"""
import hashlib
import json
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import yaml

IDENTIFIER = "Orvane.Kelvorn"
SHA256 = re.compile(r"^[0-9A-Fa-f]{64}$")
# winget: each file's own required fields, beside those all three share.
WINGET_SHARED = ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"]
WINGET_REQUIRED = {
    "version": ["DefaultLocale"],
    "installer": ["Installers"],
    "defaultLocale": ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"],
}
SCOOP_REQUIRED = ["version", "description", "homepage", "license", "bin"]

problems = []


def expect(ok, what):
    if not ok:
        problems.append(what)


def check_winget(folder, version, zip_hash, zip_names):
    files = sorted(folder.glob("*.yaml"))
    expect(len(files) == 3, f"winget: {len(files)} files in {folder}, want 3")
    by_type = {}
    for f in files:
        doc = yaml.safe_load(f.read_text(encoding="utf-8"))
        kind = doc.get("ManifestType")
        by_type[kind] = doc
        for field in WINGET_SHARED + WINGET_REQUIRED.get(kind, ["?"]):
            expect(doc.get(field) not in (None, "", []), f"winget {f.name}: no {field}")
        expect(doc.get("PackageIdentifier") == IDENTIFIER, f"winget {f.name}: identifier")
        expect(str(doc.get("PackageVersion")) == version, f"winget {f.name}: version")
        expect(f.name == IDENTIFIER + {"version": "", "installer": ".installer",
                                       "defaultLocale": ".locale.en-US"}.get(kind, "?") + ".yaml",
               f"winget {f.name}: named for its type {kind}")
    expect(sorted(by_type) == ["defaultLocale", "installer", "version"], "winget: the three types")
    expect(len({str(d.get("ManifestVersion")) for d in by_type.values()}) == 1,
           "winget: one ManifestVersion")
    if "version" in by_type and "defaultLocale" in by_type:
        expect(by_type["version"]["DefaultLocale"] == by_type["defaultLocale"]["PackageLocale"],
               "winget: the default locale has its file")
    inst = by_type.get("installer", {})
    expect(inst.get("InstallerType") == "zip", "winget: a zip installer")
    expect(inst.get("NestedInstallerType") == "portable", "winget: a portable program inside")
    nested = inst.get("NestedInstallerFiles") or []
    expect(len(nested) == 1 and nested[0].get("RelativeFilePath") == "kelvorn.exe",
           "winget: the nested file is kelvorn.exe")
    if zip_names is not None:
        expect(all(n.get("RelativeFilePath") in zip_names for n in nested),
               "winget: the nested file is in the zip")
    for i in inst.get("Installers") or []:
        for field in ["Architecture", "InstallerUrl", "InstallerSha256"]:
            expect(i.get(field), f"winget installer: no {field}")
        expect(i.get("Architecture") == "x64", "winget installer: x64")
        expect(SHA256.match(str(i.get("InstallerSha256", ""))), "winget installer: a SHA-256")
        expect(str(i.get("InstallerSha256", "")).lower() == zip_hash, "winget installer: the hash")
        expect(str(i.get("InstallerUrl", "")).startswith("https://"), "winget installer: https")
        expect(str(i.get("InstallerUrl", "")).endswith(f"kelvorn-{version}-windows-x64.zip"),
               "winget installer: the zip's address")
    desc = by_type.get("defaultLocale", {}).get("ShortDescription", "")
    expect(3 <= len(desc) <= 256, "winget: ShortDescription of 3 to 256 characters")


def check_scoop(path, version, zip_hash, zip_names):
    doc = json.loads(path.read_text(encoding="utf-8"))
    for field in SCOOP_REQUIRED:
        expect(doc.get(field), f"scoop: no {field}")
    expect(doc.get("version") == version, "scoop: version")
    arch = (doc.get("architecture") or {}).get("64bit") or doc
    expect(str(arch.get("url", "")).startswith("https://"), "scoop: an https url")
    expect(str(arch.get("url", "")).endswith(f"kelvorn-{version}-windows-x64.zip"),
           "scoop: the zip's address")
    expect(str(arch.get("hash", "")).lower() == zip_hash, "scoop: the hash")
    if zip_names is not None:
        expect(doc.get("bin") in zip_names, "scoop: bin is in the zip")


def check(release, version, zip_hash=None):
    zips = sorted(release.glob("kelvorn-*-windows-x64.zip"))
    zip_names = None
    if zips:
        expect(len(zips) == 1, "one zip")
        expect(zips[0].name == f"kelvorn-{version}-windows-x64.zip", "the zip's name")
        zip_hash = hashlib.sha256(zips[0].read_bytes()).hexdigest()
        sums = (release / "SHA256SUMS").read_text(encoding="ascii")
        expect(sums == f"{zip_hash}  {zips[0].name}\n", "SHA256SUMS names the zip and its hash")
        zip_names = set(zipfile.ZipFile(zips[0]).namelist())
    check_winget(release / "packaging" / "winget" / IDENTIFIER / version, version, zip_hash,
                 zip_names)
    check_scoop(release / "packaging" / "scoop" / "kelvorn.json", version, zip_hash, zip_names)


def main(argv):
    if len(argv) == 4 and argv[1] == "--make":
        cmake, version = argv[2], argv[3]
        zip_hash = hashlib.sha256(b"not a zip").hexdigest()
        here = Path(__file__).resolve().parent
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([cmake, f"-DVERSION={version}",
                            f"-DZIP_URL=https://example.invalid/kelvorn-{version}-windows-x64.zip",
                            f"-DZIP_SHA256={zip_hash}", "-DHOMEPAGE=https://example.invalid/",
                            f"-DOUT={tmp}/packaging", "-P", str(here / "manifests.cmake")],
                           check=True)
            check(Path(tmp), version, zip_hash)
    elif len(argv) == 3:
        check(Path(argv[1]), argv[2])
    else:
        sys.exit(__doc__)
    for p in problems:
        print("FAIL:", p)
    print("manifests:", "ok" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
