# Read by CMake once it knows the C++ compiler and before it tries one: the
# build's flags are GCC's and Clang's, and Microsoft's compilers (cl, and
# clang-cl, which takes cl's command line) take none of them, so configure
# stops at once with what works instead.
if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC" OR
   CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  message(FATAL_ERROR "Not with cl or clang-cl: use MinGW-w64 (MSYS2 UCRT64) or the released .zip")
endif()
