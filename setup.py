"""Builds the Python package ovira: CMake compiles the extension module
ovira._ovira with the engine and the companions' libraries (the build of
the programs, with their flags), setuptools packages it with python/ovira.

Nothing comes from a package index: CMake, a C++17 compiler, pybind11
(Debian pybind11-dev, python3-pybind11) and the companions' libraries
(tools/deps/companions.txt) must be installed. CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs (default: the cores, at most 8).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(ovira VERSION ([0-9.]+)", text)
    if not match:
        raise RuntimeError("CMakeLists.txt names no project version")
    return match.group(1)


class CMakeBuild(build_ext):
    """Configures and builds the target _ovira, then copies the module."""

    def build_extension(self, ext: Extension) -> None:
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
            "-DOVIRA_PYTHON=ON", "-DOVIRA_PYTHON_REQUIRED=ON", "-DOVIRA_TESTS=OFF", "-DOVIRA_BENCH=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        try:
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for it in its own places
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_ovira", "-j", jobs], check=True)
        built = sorted((build_dir / "python" / "ovira").glob("_ovira*.so"))
        if not built:
            raise RuntimeError("CMake built no module _ovira: are the companions' libraries installed "
                               "(gemmi, CLI11, nlohmann-json, pugixml; tools/deps/companions.txt)?")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    packages=["ovira"],
    package_dir={"": "python"},
    package_data={"ovira": ["py.typed"]},
    ext_modules=[Extension("ovira._ovira", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the checkout's CMake build folders, not inside build/.
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
    zip_safe=False,
)
