# Cross-compiling Velora for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64, POSIX threads):
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64.cmake \
#     -DVELORA_WINDOWS_PREFIX="<Qt 6.4 for MinGW>;<QCoro, Boost and the other libraries built for MinGW>" \
#     -DQT_HOST_PATH=/usr -DVELORA_BUILD_TESTS=OFF -DVELORA_BUILD_BENCH=OFF
# QT_HOST_PATH names a Qt of the same version for this machine (its moc and
# other build tools); the libraries themselves come from VELORA_WINDOWS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
# The POSIX-thread variant: std::thread and std::mutex need it.
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(VELORA_WINDOWS_PREFIX "" CACHE STRING "Folders holding Qt and the other libraries built for MinGW-w64")
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${VELORA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
