# Shared compile settings and helpers for every target of the tree.

add_library(tessarin_settings INTERFACE)
target_include_directories(tessarin_settings INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_features(tessarin_settings INTERFACE cxx_std_20)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(tessarin_settings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wformat=2 -Wundef -Wcast-qual)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports std::string copies inlined at -O3 as overlapping (bug 105651).
    target_compile_options(tessarin_settings INTERFACE -Wno-restrict)
  endif()
  if(TESSARIN_WERROR)
    target_compile_options(tessarin_settings INTERFACE -Werror)
  endif()
endif()
if(WIN32)
  target_compile_definitions(tessarin_settings INTERFACE
    WIN32_LEAN_AND_MEAN NOMINMAX _CRT_SECURE_NO_WARNINGS)
endif()

if(TESSARIN_SANITIZERS)
  add_compile_options(-fsanitize=${TESSARIN_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${TESSARIN_SANITIZERS})
endif()

# tessarin_add_library(name SOURCES ... [SDL_SOURCES ...] LIBS ...)
# One static library per system folder; SDL_SOURCES join only when SDL2 is there.
function(tessarin_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;SDL_SOURCES;LIBS;SDL_LIBS" ${ARGN})
  set(srcs ${ARG_SOURCES})
  set(libs ${ARG_LIBS})
  if(TESSARIN_WITH_SDL)
    list(APPEND srcs ${ARG_SDL_SOURCES})
    if(ARG_SDL_SOURCES)
      list(APPEND libs ${ARG_SDL_LIBS} SDL2::SDL2)
    endif()
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC tessarin_settings ${libs})
endfunction()

# tessarin_add_test(name SOURCES ... LIBS ... [SDL] [SERIAL] [LABELS ...])
# SERIAL: its cases run with no other test beside them (timing-sensitive
# end-to-end runs on a two-core machine).
# A GoogleTest executable registered with CTest, one CTest entry per case.
# The build and source folders and the leak suppressions are compiled into
# every test program (tests/support/sanitizer_defaults.cpp): CTest's
# discovery drops all but the first entry of a list-valued ENVIRONMENT.
function(tessarin_add_test name)
  cmake_parse_arguments(ARG "SDL;SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_SDL AND NOT TESSARIN_WITH_SDL)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp)
  target_link_libraries(${name} PRIVATE tessarin_settings tessarin_test_support ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tessarin_add_benchmark(name SOURCES ... LIBS ...)
function(tessarin_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tessarin_settings ${ARG_LIBS} benchmark::benchmark)
endfunction()

# tessarin_add_fuzzer(name SOURCES ... LIBS ...)
function(tessarin_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE tessarin_settings ${ARG_LIBS})
endfunction()

# tessarin_windows_resources(target DESCRIPTION): on Windows, the program's
# icon (drawn by cmake/windows/make_icon.py), its application manifest
# (per-monitor DPI awareness v2, long paths) and version information,
# compiled by windres into the program.
function(tessarin_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(icon ${PROJECT_BINARY_DIR}/resources/tessarin.ico)
  if(NOT TARGET tessarin_icon)
    add_custom_command(OUTPUT ${icon}
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/windows/make_icon.py ${icon}
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/make_icon.py
      COMMENT "Program icon"
      VERBATIM)
    add_custom_target(tessarin_icon DEPENDS ${icon})
  endif()
  set(TESSARIN_RC_NAME ${target})
  set(TESSARIN_RC_FILE ${target}.exe)
  set(TESSARIN_RC_DESCRIPTION "${description}")
  set(TESSARIN_RC_ICON ${icon})
  set(TESSARIN_RC_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/app.manifest)
  set(TESSARIN_RC_VERSION 1.0.0.0)
  set(TESSARIN_RC_VERSION_COMMAS 1,0,0,0)
  set(rc ${PROJECT_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${icon};${TESSARIN_RC_MANIFEST}")
  add_dependencies(${target} tessarin_icon)
endfunction()
