#!/usr/bin/env python3
"""Makes the release zip from a Windows build twice and checks it: the same
bytes both times, kelvorn.exe and README.txt inside, no link time in the
executable, every entry dated SOURCE_DATE_EPOCH, and SHA256SUMS and the
package manifests that agree with it.

  check_release.py CPACK BUILD_DIR VERSION
"""
import filecmp
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
from datetime import datetime, timezone
from pathlib import Path

import check_manifests

EPOCH = 1767225600  # 2026-01-01 00:00:00 UTC


def package(cpack, build, out):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH), TZ="UTC")
    subprocess.run([cpack, "-G", "ZIP", "-B", str(out)], cwd=build, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return out


def link_time(exe):
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
    return struct.unpack_from("<I", data, pe + 8)[0]


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    cpack, build, version = argv[1], Path(argv[2]), argv[3]
    problems = check_manifests.problems
    name = f"kelvorn-{version}-windows-x64.zip"
    with tempfile.TemporaryDirectory() as tmp:
        first = package(cpack, build, Path(tmp) / "first")
        second = package(cpack, build, Path(tmp) / "second")
        zip_path = first / name
        if not zip_path.exists():
            print("no", name, "in", sorted(p.name for p in first.iterdir()))
            return 1
        if not filecmp.cmp(zip_path, second / name, shallow=False):
            problems.append("two packagings of one build differ")
        with zipfile.ZipFile(zip_path) as z:
            names = sorted(z.namelist())
            if names != ["README.txt", "kelvorn.exe"]:
                problems.append(f"the zip holds {names}")
            want = datetime.fromtimestamp(EPOCH, timezone.utc).timetuple()[:6]
            for info in z.infolist():
                if info.date_time != want:
                    problems.append(f"{info.filename} is dated {info.date_time}, not {want}")
            readme = z.read("README.txt").decode("utf-8")
            if f"Kelvorn {version}" not in readme or "\r\n" not in readme:
                problems.append("README.txt: the version, in CR LF lines")
            exe = Path(tmp) / "kelvorn.exe"
            exe.write_bytes(z.read("kelvorn.exe"))
            if link_time(exe) != 0:
                problems.append(f"kelvorn.exe carries a link time: {link_time(exe)}")
        check_manifests.check(first, version)
    for p in problems:
        print("FAIL:", p)
    print("release:", "ok" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
