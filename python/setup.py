"""Builds parallel_lines._core from the program's own C++ sources, which lie
beside this folder in ../src: the package is built from the repository."""
import re
import shutil
from pathlib import Path

import numpy
from setuptools import Extension, setup

ROOT = Path(__file__).resolve().parent.parent
CORE = [
    "decision/extended.cpp", "decision/decision.cpp", "kernels/decide.cpp", "kernels/kernel_integer.cpp",
    "kernels/kernel_portable.cpp", "kernels/kernel_avx2.cpp", "kernels/kernel_avx512.cpp",
    "decision/explanation.cpp", "reader/full_scanner.cpp", "reader/record_reader.cpp",
    "pipeline/batch_pipeline.cpp", "writer/answer_text.cpp", "common/processor_features.cpp", "reader/conversion/decimal_conversion.cpp",
    "reader/conversion/decimal_conversion_avx2.cpp", "reader/loops/reading_words.cpp", "reader/text_reading.cpp",
    "reader/structure/text_structure.cpp", "reader/structure/text_structure_portable.cpp",
    "reader/structure/text_structure_sse2.cpp", "reader/structure/text_structure_avx2.cpp",
    "reader/structure/text_structure_neon.cpp",
]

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
