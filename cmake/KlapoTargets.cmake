# klapo_library(NAME DIRS dir... [EXCLUDE regex...] [INCLUDE dir...] [LINK lib...]
#               [PRIVATE_LINK lib...])
# A static library from every .cpp under the given folders (re-globbed on each build), or an
# interface library while a folder has no sources yet. INCLUDE is what the library exports: its
# own folder, never another library's. LINK is what its headers need (public), PRIVATE_LINK what
# only its sources use.
function(klapo_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINK;INCLUDE;PRIVATE_LINK" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_compile_options(${name} PRIVATE ${KLAPO_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
    if(ARG_INCLUDE)
      target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
    if(ARG_INCLUDE)
      target_include_directories(${name} INTERFACE ${ARG_INCLUDE})
    endif()
  endif()
endfunction()

# klapo_backend(NAME DIRS dir... [EXCLUDE regex...] [INCLUDE dir...] [LINK lib...] [PRIVATE_LINK lib...])
# Back ends: an object library from every .cpp under the folders, compiled into the one kit
# that links it (PRIVATE), so their headers and the libraries they wrap (SDL and the like, in
# PRIVATE_LINK) stay out of sight of everything above that kit. INCLUDE are the folders of the
# kit headers they build on; LINK the lower kits they call.
function(klapo_backend name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;INCLUDE;LINK;PRIVATE_LINK" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} OBJECT ${sources})
  target_compile_options(${name} PRIVATE ${KLAPO_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/platform/backend
    PRIVATE ${ARG_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
endfunction()

# klapo_test(NAME SOURCES... LINK lib... [LABELS label...] [TIMEOUT s] [SERIAL] [PRIVATE_SHM])
# One GoogleTest executable whose tests CTest runs one by one. SERIAL runs each case alone, for
# cases that keep real time and would be stretched by a loaded machine. PRIVATE_SHM runs each
# in a /dev/shm of its own (scripts/private-shm), for cases whose servers keep machine-wide
# state there.
function(klapo_test name)
  cmake_parse_arguments(ARG "SERIAL;PRIVATE_SHM" "TIMEOUT" "SOURCES;LINK;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KLAPO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main)
  if(ARG_PRIVATE_SHM)
    # The test runner puts a target's emulator in front of it, to list the cases and to run them.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/private-shm)
  endif()
  include(GoogleTest)
  # gtest_discover_tests flattens its PROPERTIES into one list, so every value must be a single
  # non-empty word: the environment goes in as two properties, and several labels become one
  # label joined by '-' (ctest -L/-LE match labels as regular expressions, so "rtsan-nosan"
  # still answers to both).
  set(properties TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "KLAPO_DISPLAY=headless"
    ENVIRONMENT_MODIFICATION "KLAPO_AUDIO=set:offline")
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(ARG_LABELS)
    string(JOIN "-" label ${ARG_LABELS})
    list(APPEND properties LABELS ${label})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# klapo_program(NAME SOURCES... LINK lib...): a benchmark or tool, built into build/bench.
function(klapo_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KLAPO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
