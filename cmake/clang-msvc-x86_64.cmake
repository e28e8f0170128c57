# Cross-compiling for 64-bit Windows with the MSVC C++ ABI, which the Windows Node.js binary
# speaks: clang 14 for x86_64-pc-windows-msvc, lld-link, libc++ 14 headers over Wine's MSVC-style
# C runtime and SDK headers (Debian clang-14, lld-14, libc++-14-dev, libwine-dev). The import
# libraries of the system DLLs come from mingw-w64 (g++-mingw-w64-x86-64), which match those DLLs
# whatever the compiler.
#
# No C++ runtime library exists for this target here: libc++ is used header-only, and a program
# brings the few runtime functions it needs itself (plantbridge/src/windows_runtime). Hence no
# exceptions, no RTTI, and no default libraries at link. Static locals stay thread-safe: one with
# a dynamic initialiser needs the runtime's guard functions and so fails the link, where
# -fno-threadsafe-statics would let two threads initialise it at once.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CLANG_MSVC_TARGET x86_64-pc-windows-msvc)
set(CLANG_MSVC_LLVM_DIR /usr/lib/llvm-14 CACHE PATH "LLVM 14 installation")
set(CMAKE_C_COMPILER ${CLANG_MSVC_LLVM_DIR}/bin/clang)
set(CMAKE_CXX_COMPILER ${CLANG_MSVC_LLVM_DIR}/bin/clang++)
set(CMAKE_C_COMPILER_TARGET ${CLANG_MSVC_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${CLANG_MSVC_TARGET})
set(CMAKE_LINKER ${CLANG_MSVC_LLVM_DIR}/bin/lld-link)
set(CMAKE_AR ${CLANG_MSVC_LLVM_DIR}/bin/llvm-ar)
set(CMAKE_RANLIB ${CLANG_MSVC_LLVM_DIR}/bin/llvm-ranlib)
set(CMAKE_RC_COMPILER ${CLANG_MSVC_LLVM_DIR}/bin/llvm-rc)
set(CMAKE_MT ${CLANG_MSVC_LLVM_DIR}/bin/llvm-mt)
set(CLANG_MSVC_DLLTOOL ${CLANG_MSVC_LLVM_DIR}/bin/llvm-dlltool)

# The compiler checks cannot link a program without a C runtime library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(WINE_INCLUDE_DIR /usr/include/wine/wine CACHE PATH "Wine's msvcrt/ and windows/ headers")

# Search order: libc++, clang's own headers, our additions to Wine's C runtime headers (each
# wraps the Wine header of its name), Wine's C runtime, Wine's SDK.
file(GLOB _clang_resource_include LIST_DIRECTORIES true ${CLANG_MSVC_LLVM_DIR}/lib/clang/*/include)
set(_clang_msvc_includes
    ${CLANG_MSVC_LLVM_DIR}/include/c++/v1
    ${_clang_resource_include}
    ${CMAKE_CURRENT_LIST_DIR}/clang-msvc-x86_64/include
    ${WINE_INCLUDE_DIR}/msvcrt
    ${WINE_INCLUDE_DIR}/windows)
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${_clang_msvc_includes})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${_clang_msvc_includes})

set(_clang_msvc_flags "-nostdinc -fms-extensions -fms-compatibility -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00")
# libc++ header-only: no vcruntime underneath, no symbols expected from a built libc++.
set(_clang_msvc_cxx_flags "-fno-exceptions -fno-rtti -D_LIBCPP_NO_VCRUNTIME -D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS -D_LIBCPP_DISABLE_EXTERN_TEMPLATE")
set(CMAKE_C_FLAGS_INIT "${_clang_msvc_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_clang_msvc_flags} ${_clang_msvc_cxx_flags}")

# CMake links through the compiler driver with lld-link. Nothing is linked that is not named:
# neither the default libraries of the objects nor the platform's usual list.
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_INIT
      "-Wno-unused-command-line-argument -Xlinker /NODEFAULTLIB -Xlinker /ERRORLIMIT:0")
endforeach()
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "")

# find_library finds the import libraries of mingw-w64 there.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Threads are the platform's own. The POSIX thread checks of FindThreads would pass, since the
# checks only compile here: settle them in advance.
set(CMAKE_HAVE_LIBC_PTHREAD OFF CACHE INTERNAL "")
set(CMAKE_HAVE_PTHREADS_CREATE OFF CACHE INTERNAL "")
set(CMAKE_HAVE_PTHREAD_CREATE OFF CACHE INTERNAL "")
set(THREADS_HAVE_PTHREAD_ARG OFF CACHE INTERNAL "")
