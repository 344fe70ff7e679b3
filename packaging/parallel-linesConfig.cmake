# find_package(parallel-lines 1 CONFIG REQUIRED) gives the targets
# parallel-lines::parallel-lines (the shared library) and
# parallel-lines::static.
include("${CMAKE_CURRENT_LIST_DIR}/parallel-linesTargets.cmake")
