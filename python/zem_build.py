"""The build backend of the zem binding (PEP 517), standard library only.

The wheel is the module zem/ with libzem.so.1 beside it and the project's
version in zem/_version.py. The library is compiled with CMake from the
project this folder belongs to: the target zem_shared of a release build in
a temporary folder (Ninja when it is installed), so that pip needs nothing
but what builds zem itself, and the project may be read-only or another
user's.
ZEM_SOURCE_DIR names the project when this folder is not inside it (as when
building from the source archive); with no project at all the wheel carries
no library, and the module uses the system's libzem.so.1 (the Debian
package's, for one).
"""

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile
from pathlib import Path

NAME = "zem"
SUMMARY = "forum code (bracket tags and emoticons) converted into HTML pages, through libzem"
HERE = Path(__file__).resolve().parent
LIBRARY = "libzem.so.1"


def _project():
    given = os.environ.get("ZEM_SOURCE_DIR")
    root = Path(given).resolve() if given else HERE.parent
    if (root / "library" / "zem.cpp").is_file() and (root / "CMakeLists.txt").is_file():
        return root
    if given:
        raise RuntimeError(f"ZEM_SOURCE_DIR={given} is not the zem project")
    return None


def _version():
    root = _project()
    if root is not None:
        text = (root / "CMakeLists.txt").read_text(encoding="utf-8")
        found = re.search(r"project\(zem VERSION ([0-9]+\.[0-9]+\.[0-9]+)", text)
    else:
        # A source archive: its PKG-INFO names the version it was made from.
        info = HERE / "PKG-INFO"
        text = info.read_text(encoding="utf-8") if info.is_file() else ""
        found = re.search(r"^Version: (\S+)$", text, re.MULTILINE)
    if found is None:
        raise RuntimeError("the version of zem is not found")
    return found.group(1)


def _metadata(version):
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {version}\nSummary: {SUMMARY}\n"
            "Requires-Python: >=3.8\n")


def _tag():
    # ctypes only: any Python 3 on this platform.
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"py3-none-{platform}"


def _wheel_file():
    return (f"Wheel-Version: 1.0\nGenerator: {NAME} zem_build\nRoot-Is-Purelib: false\n"
            f"Tag: {_tag()}\n")


def _build_library(root, build):
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building libzem needs cmake (and a C++ compiler)")
    configure = [cmake, "-S", str(root), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                 "-DZEM_BUILD_TESTS=OFF"]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    compile_ = [cmake, "--build", str(build), "--target", "zem_shared"]
    if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
        compile_ += ["--parallel", str(os.cpu_count() or 1)]
    # pip shows a backend's output when the build fails; its own output
    # stream stays free of the compiler's.
    for command in (configure, compile_):
        subprocess.run(command, check=True, stdout=sys.stderr)
    return (build / "library" / LIBRARY).resolve().read_bytes()


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def _write_zip_entry(wheel, name, data, executable=False):
    info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
    info.external_attr = (0o755 if executable else 0o644) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    wheel.writestr(info, data)


# The hooks pip calls.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = f"{NAME}-{_version()}.dist-info"
    target = Path(metadata_directory) / dist_info
    target.mkdir(parents=True, exist_ok=True)
    (target / "METADATA").write_text(_metadata(_version()), encoding="utf-8")
    (target / "WHEEL").write_text(_wheel_file(), encoding="utf-8")
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    files = {}
    for source in sorted((HERE / NAME).glob("*.py")):
        files[f"{NAME}/{source.name}"] = (source.read_bytes(), False)
    root = _project()
    if root is None:
        print("zem_build: no zem project here (ZEM_SOURCE_DIR names one): the wheel carries no "
              "library and the module loads the system's libzem.so.1", file=sys.stderr)
    else:
        with tempfile.TemporaryDirectory(prefix="zem-build-") as build:
            files[f"{NAME}/{LIBRARY}"] = (_build_library(root, Path(build)), True)
    files[f"{NAME}/_version.py"] = (f'__version__ = "{version}"\n'.encode(), False)
    dist_info = f"{NAME}-{version}.dist-info"
    files[f"{dist_info}/METADATA"] = (_metadata(version).encode(), False)
    files[f"{dist_info}/WHEEL"] = (_wheel_file().encode(), False)
    files[f"{dist_info}/top_level.txt"] = (f"{NAME}\n".encode(), False)

    wheel_name = f"{NAME}-{version}-{_tag()}.whl"
    record = "".join(_record_line(name, data) for name, (data, _) in files.items())
    record += f"{dist_info}/RECORD,,\n"
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w") as wheel:
        for name, (data, executable) in files.items():
            _write_zip_entry(wheel, name, data, executable)
        _write_zip_entry(wheel, f"{dist_info}/RECORD", record.encode())
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    # This folder alone: a wheel built from it needs ZEM_SOURCE_DIR or the
    # system's library (see the top of this file).
    version = _version()
    base = f"{NAME}-{version}"
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for path in sorted(HERE.rglob("*")):
            relative = path.relative_to(HERE)
            if path.is_file() and "__pycache__" not in relative.parts:
                archive.add(path, arcname=f"{base}/{relative.as_posix()}")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata(version).encode()
        info.size = len(data)
        info.mode = 0o644
        archive.addfile(info, io.BytesIO(data))
    return name
