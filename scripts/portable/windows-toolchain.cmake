# A stand-in toolchain for scripts/check-portable: CMake configures the tree as for Windows,
# and nothing is ever compiled. The host's compiler answers CMake's questions about the
# compiler (it is taken as working untried); the resource compiler is never run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_CXX_COMPILER c++)
set(CMAKE_CXX_COMPILER_WORKS TRUE)
set(CMAKE_RC_COMPILER ${CMAKE_COMMAND})
