# The hardening Debian builds its packages with, as the default of a plain
# build: fortified libc calls, the stack protector, a position-independent
# executable and, where the linker is an ELF one, full RELRO with BINDNOW.
# Each piece steps aside where the builder's own flags (a distribution's, in
# CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS) or the compiler itself already
# settle it, so that the builder's choice stands and nothing is defined twice.
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

# Hardens `target`.
function(bankstitcher_harden target)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(compile_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  set(link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}}")

  # Fortification needs optimisation and clashes with the sanitizers. Asked
  # of the compiler with the builder's flags, as it will compile: some
  # compilers (Ubuntu's) define a level of their own.
  set(CMAKE_REQUIRED_FLAGS -O2)
  set(CMAKE_REQUIRED_QUIET ON)
  unset(BANKSTITCHER_FORTIFIED_ALREADY CACHE)  # asked anew, for the flags of this configure
  check_cxx_source_compiles("#include <cstdio>
    #ifndef _FORTIFY_SOURCE
    #error not fortified
    #endif
    int main() { return 0; }" BANKSTITCHER_FORTIFIED_ALREADY)
  if(NOT BANKSTITCHER_FORTIFIED_ALREADY AND NOT BANKSTITCHER_SANITIZE)
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  if(NOT compile_flags MATCHES "-f(no-)?stack-protector")
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
  endif()
  if(NOT compile_flags MATCHES "-f(no-)?(pie|PIE|pic|PIC)( |$)")
    check_pie_supported()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  # The format is asked of the compiler's own output: a linker check can
  # pass under a driver that ignores the flag.
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    if(NOT link_flags MATCHES "(norelro|relro)")
      target_link_options(${target} PRIVATE -Wl,-z,relro)
    endif()
    if(NOT link_flags MATCHES "-z,(now|lazy)")
      target_link_options(${target} PRIVATE -Wl,-z,now)
    endif()
  endif()
endfunction()
