# Libraries that Debian packages for Linux only: the Windows builds link the
# static library that scripts/debian-cross.sh cross-built from Debian's source
# package into the cache ONDEL_DEBIAN_CROSS_DIR (scripts/install-deps.sh runs
# it); the native builds link Debian's own package.
set(ONDEL_DEBIAN_CROSS_DIR "$ENV{ONDEL_DEBIAN_CROSS_DIR}" CACHE PATH
    "Where scripts/debian-cross.sh leaves the cross-built libraries")
if(NOT ONDEL_DEBIAN_CROSS_DIR)
  set(ONDEL_DEBIAN_CROSS_DIR /var/cache/ondel/debian-cross CACHE PATH
      "Where scripts/debian-cross.sh leaves the cross-built libraries" FORCE)
endif()

# ondel_debian_library(target package library header)
#   target   the imported target to make (global)
#   package  the source package's folder in the cache (Windows)
#   library  the library's name (libNAME.a on Windows, NAME natively)
#   header   a header of it, to find the include folder natively
function(ondel_debian_library target package library header)
  if(TARGET ${target})
    return()
  endif()
  if(WIN32)
    add_library(${target} STATIC IMPORTED GLOBAL)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(tree win64)
    else()
      set(tree win32)
    endif()
    set(dir ${ONDEL_DEBIAN_CROSS_DIR}/${package}/${tree})
    if(NOT EXISTS ${dir}/lib/lib${library}.a)
      message(FATAL_ERROR "${package} for ${tree} is not built in ${dir}: run scripts/install-deps.sh")
    endif()
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${dir}/lib/lib${library}.a
      INTERFACE_INCLUDE_DIRECTORIES ${dir}/include)
  else()
    add_library(${target} UNKNOWN IMPORTED GLOBAL)
    find_library(ONDEL_${target}_LIBRARY NAMES ${library} REQUIRED)
    find_path(ONDEL_${target}_INCLUDE ${header} REQUIRED)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${ONDEL_${target}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${ONDEL_${target}_INCLUDE})
  endif()
endfunction()

# speexdsp: the soft phone's echo canceller and preprocessor.
ondel_debian_library(ondel_speexdsp speexdsp speexdsp speex/speex_echo.h)

# UnZip: the setup program's archive listing, extraction and wildcard
# matcher. Debian packages it as a program only, so the native builds (the
# setup library's native tests and its fuzzers) link the library form that
# scripts/debian-cross.sh builds from the same source with this machine's
# compiler. Windows: the Wiz_* library form (DLL, WINDLL, UNZIPLIB).
if(NOT TARGET ondel_unzip)
  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(tree win64)
    else()
      set(tree win32)
    endif()
  else()
    set(tree native)
  endif()
  set(dir ${ONDEL_DEBIAN_CROSS_DIR}/unzip/${tree})
  if(NOT EXISTS ${dir}/lib/libunzip.a)
    message(FATAL_ERROR "unzip for ${tree} is not built in ${dir}: run scripts/install-deps.sh")
  endif()
  add_library(ondel_unzip STATIC IMPORTED GLOBAL)
  set_target_properties(ondel_unzip PROPERTIES
    IMPORTED_LOCATION ${dir}/lib/libunzip.a
    INTERFACE_INCLUDE_DIRECTORIES ${dir}/include/unzip)
  # Built with USE_ZLIB: inflating and the CRC are zlib's.
  if(WIN32)
    find_library(ONDEL_UNZIP_ZLIB NAMES libz.a REQUIRED)
    set_target_properties(ondel_unzip PROPERTIES
      INTERFACE_COMPILE_DEFINITIONS "WIN32;DLL;WINDLL;UNZIPLIB;USE_ZLIB"
      INTERFACE_LINK_LIBRARIES "${ONDEL_UNZIP_ZLIB};user32;advapi32")
  else()
    set_target_properties(ondel_unzip PROPERTIES
      INTERFACE_COMPILE_DEFINITIONS "UNIX;DLL;USE_ZLIB"
      INTERFACE_LINK_LIBRARIES z)
  endif()
  set(ONDEL_UNZIP_LICENSE ${dir}/share/doc/unzip/LICENSE CACHE INTERNAL "UnZip's licence text")
endif()
