# SPDX-License-Identifier: MIT
# The usual hardening of a distribution's build, in the optimised builds
# (Release, RelWithDebInfo, MinSizeRel) of everything compiled here:
# fortified C library calls (_FORTIFY_SOURCE, which needs the optimiser;
# any level given by the environment's flags is replaced), the strong stack
# protector, RELRO with immediate binding, and position-independent
# executables.  Not with the sanitizers or libFuzzer, whose own checks and
# run-time take that place.  -DKWGW_HARDENING=OFF leaves it out.
option(KWGW_HARDENING "Harden the optimised builds (fortified functions, stack protector, RELRO, PIE)" ON)

if(KWGW_HARDENING AND NOT KWGW_SANITIZE AND NOT KWGW_FUZZ)
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  # -fPIE rather than CMake's position-independent code, which compiles the
  # static libraries with -fPIC: that would let every function of theirs be
  # interposed, and keep the compiler from inlining it where it is defined.
  add_compile_options($<${optimised}:-U_FORTIFY_SOURCE> $<${optimised}:-D_FORTIFY_SOURCE=2>
    $<${optimised}:-fstack-protector-strong> $<${optimised}:-fPIE>)
  add_link_options($<${optimised}:-pie> $<${optimised}:LINKER:-z,relro> $<${optimised}:LINKER:-z,now>)
endif()
