# libsoxr for the Windows build: Debian has no MinGW-w64 build of it, so it is
# cross-built here from the source scripts/install-deps.sh keeps in its cache
# folder. It becomes a DLL (LGPL: a user can replace it) that ships beside
# every program linking the burn layer. OpenMP off: the converter runs one
# stream at a time and MinGW's libgomp would be one more DLL to ship.
include(ExternalProject)

if(DEFINED ENV{LYR_DEPS_CACHE})
  set(_cache $ENV{LYR_DEPS_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_cache $ENV{XDG_CACHE_HOME}/lyr-manager)
else()
  set(_cache $ENV{HOME}/.cache/lyr-manager)
endif()
set(LYR_SOXR_SOURCE ${_cache}/libsoxr_0.1.3.orig.tar.xz CACHE FILEPATH
  "libsoxr's source tarball for the Windows build (scripts/install-deps.sh fetches it)")
if(NOT EXISTS ${LYR_SOXR_SOURCE})
  message(FATAL_ERROR "${LYR_SOXR_SOURCE} is missing: run scripts/install-deps.sh, which fetches "
    "libsoxr's source for the Windows build, or set LYR_SOXR_SOURCE")
endif()

set(_prefix ${CMAKE_BINARY_DIR}/soxr)
ExternalProject_Add(soxr_build
  URL ${LYR_SOXR_SOURCE}
  URL_HASH SHA256=b111c15fdc8c029989330ff559184198c161100a59312f5dc19ddeb9b5a15889
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  PREFIX ${CMAKE_BINARY_DIR}/soxr-build
  INSTALL_DIR ${_prefix}
  CMAKE_ARGS
    -DCMAKE_SYSTEM_NAME=Windows
    -DCMAKE_SYSTEM_PROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_RC_COMPILER=${CMAKE_RC_COMPILER}
    -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
    -DCMAKE_FIND_ROOT_PATH=${CMAKE_FIND_ROOT_PATH}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    # libgcc inside the DLL, as the programs have it: no runtime DLL beside it.
    -DCMAKE_SHARED_LINKER_FLAGS=-static-libgcc
    -DBUILD_SHARED_LIBS=ON
    -DWITH_OPENMP=OFF
    -DWITH_LSR_BINDINGS=OFF
    -DBUILD_TESTS=OFF
    -DBUILD_EXAMPLES=OFF
  BUILD_BYPRODUCTS ${_prefix}/lib/libsoxr.dll.a ${_prefix}/bin/libsoxr.dll)

# The folder must exist when the imported target is declared.
file(MAKE_DIRECTORY ${_prefix}/include)
add_library(lyr_soxr SHARED IMPORTED GLOBAL)
set_target_properties(lyr_soxr PROPERTIES
  IMPORTED_LOCATION ${_prefix}/bin/libsoxr.dll
  IMPORTED_IMPLIB ${_prefix}/lib/libsoxr.dll.a
  INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include)
add_dependencies(lyr_soxr soxr_build)
set(LYR_SOXR_DLL ${_prefix}/bin/libsoxr.dll CACHE INTERNAL "")
set(LYR_SOXR_LICENCE ${CMAKE_BINARY_DIR}/soxr-build/src/soxr_build/COPYING.LGPL CACHE INTERNAL "")

# Puts the DLL beside a program that links the burn layer, so that it starts
# (Windows looks beside the program first).
function(lyr_ship_soxr target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${LYR_SOXR_DLL} $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
