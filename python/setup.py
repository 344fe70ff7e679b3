"""Builds parallel_lines._core from the program's own C++ sources, which lie
beside this folder in ../src: the package is built from the repository."""
import re
import shutil
from pathlib import Path

import numpy
from setuptools import Extension, setup

ROOT = Path(__file__).resolve().parent.parent
CORE = ["extended.cpp", "decision.cpp", "decide.cpp", "kernel_integer.cpp", "kernel_portable.cpp", "kernel_avx2.cpp",
        "kernel_avx512.cpp", "explanation.cpp", "full_scanner.cpp", "record_reader.cpp", "batch_pipeline.cpp",
        "processor_features.cpp", "decimal_conversion.cpp", "decimal_conversion_avx2.cpp", "reading_words.cpp",
        "text_reading.cpp", "text_structure.cpp",
        "text_structure_portable.cpp", "text_structure_sse2.cpp", "text_structure_avx2.cpp",
        "text_structure_neon.cpp"]

# The version is written once, in the project's CMakeLists.txt.
VERSION = re.search(r"project\(parallel-lines VERSION (\d+\.\d+\.\d+)", (ROOT / "CMakeLists.txt").read_text()).group(1)

# The license travels in the wheel and the sdist: setuptools takes the
# LICENSE beside this file, a copy of the project's one text of it.
shutil.copyfile(ROOT / "LICENSE", Path(__file__).resolve().parent / "LICENSE")

setup(
    version=VERSION,
    ext_modules=[
        Extension(
            "parallel_lines._core",
            # Relative to this folder, as setuptools wants them.
            sources=["src/core_module.cpp"] + [f"../src/{name}" for name in CORE],
            include_dirs=["../src", "../include", numpy.get_include()],
            define_macros=[("PARALLEL_LINES_VERSION", f'"{VERSION}"')],
            # -O3, as the release build of the library: the vector kernel's
            # small loops over registers are unrolled only there, and at -O2
            # the array interface runs at about half the speed.
            extra_compile_args=["-std=c++20", "-O3", "-fvisibility=hidden", "-ffp-contract=off"],
            language="c++",
        )
    ],
)
