# SPDX-License-Identifier: MIT
# The product's layers built over the scripted port driver
# (tests/support/script_port.cpp) in place of the termios one, for the fuzz
# targets and for the tests where the cut between two reads must be exact.
#   kwgw_scripted_layers(<library> <folder>...)    e.g. line frame receiver
# Each folder's *.cpp go in, except the port drivers (line/port_*.cpp) and a
# program's main.cpp.
function(kwgw_scripted_layers name)
  set(sources ${PROJECT_SOURCE_DIR}/tests/support/script_port.cpp)
  foreach(folder ${ARGN})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/line/port_[^/]*\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(NOT "common" IN_LIST ARGN)
    target_link_libraries(${name} PUBLIC kwgw_common)
  endif()
  target_compile_options(${name} PRIVATE ${KWGW_PRODUCT_FLAGS})
endfunction()
