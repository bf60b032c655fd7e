# The folder a user receives, laid out by the install rules below:
# `release_folder` installs it into build/<preset>/release, and on Windows
# `package` (CPack) puts it into one ZIP archive. The launcher sits at the
# top; the programs and libraries go where its PATH prefix and variables
# point (dll, runtimes/n64, runtimes/gb). The client and the other GB
# runtimes are not built here; the launcher reports the missing client until
# one is put in client/.
set(release_dir ${PROJECT_BINARY_DIR}/release)
set(release_targets tessarin_launcher)

install(PROGRAMS $<TARGET_FILE:tessarin_launcher> DESTINATION .)
install(DIRECTORY DESTINATION dll)
install(DIRECTORY DESTINATION client)
install(DIRECTORY DESTINATION runtimes/n64)
install(DIRECTORY DESTINATION runtimes/gb)
if(TARGET tessarin_n64_runtime_frontend)
  install(PROGRAMS $<TARGET_FILE:tessarin_n64_runtime_frontend> DESTINATION runtimes/n64)
  list(APPEND release_targets tessarin_n64_runtime_frontend)
endif()
if(TARGET tessarin_gb_runtime_menu)
  install(PROGRAMS $<TARGET_FILE:tessarin_gb_runtime_menu> DESTINATION runtimes/gb)
  list(APPEND release_targets tessarin_gb_runtime_menu)
endif()

if(WIN32)
  if(TARGET SDL2::SDL2)
    # SDL2.dll in dll/, found through the launcher's PATH, and beside each
    # program that imports it: Windows looks in the program's own folder
    # first, so a runtime started on its own, from any working folder, starts.
    install(PROGRAMS ${sdl2_dll} DESTINATION dll)
    install(PROGRAMS ${sdl2_dll} DESTINATION runtimes/n64)
    install(PROGRAMS ${sdl2_dll} DESTINATION runtimes/gb)
  endif()

  # The N64 runtime's Mupen64Plus, one flat folder beside it as Windows
  # Mupen64Plus builds ship: the core, the input and audio stand-ins (they
  # read the runtime's key maps) over the plugins of Mupen64Plus for Windows,
  # the DLLs those import and the data files the core and rice read
  # (--data-dir runtimes/n64). The core shipped as mupen64plus.dll is the
  # product's own core once scripts/setup_product_core.sh windows has built
  # it, else stock Mupen64Plus for Windows with the core stand-in over it
  # (-DTESSARIN_PACKAGE_N64_CORE= names another core). Over the product core
  # the core stand-in would take TessarinSetTransferPakMemory for itself and
  # serve no cart, so it ships only beside a core without that entry point.
  if(NOT DEFINED TESSARIN_PACKAGE_N64_CORE)
    if(EXISTS "${TESSARIN_PRODUCT_CORE_DIR}/mupen64plus.dll")
      set(TESSARIN_PACKAGE_N64_CORE "${TESSARIN_PRODUCT_CORE_DIR}/mupen64plus.dll")
    else()
      set(TESSARIN_PACKAGE_N64_CORE "${TESSARIN_MUPEN64PLUS_WINDOWS_DIR}/mupen64plus.dll")
    endif()
  endif()
  set(package_product_core FALSE)
  if(EXISTS "${TESSARIN_PACKAGE_N64_CORE}")
    file(STRINGS "${TESSARIN_PACKAGE_N64_CORE}" product_entry LIMIT_COUNT 1 REGEX "TessarinSetTransferPakMemory")
    if(product_entry)
      set(package_product_core TRUE)
    endif()
  endif()
  set(m64p ${TESSARIN_MUPEN64PLUS_WINDOWS_DIR})
  if(TARGET tessarin_standin_core)
    set(package_standins tessarin_standin_input tessarin_standin_audio)
    if(NOT package_product_core)
      list(APPEND package_standins tessarin_standin_core)
    endif()
    foreach(standin ${package_standins})
      install(PROGRAMS $<TARGET_FILE:${standin}> DESTINATION runtimes/n64)
      list(APPEND release_targets ${standin})
    endforeach()
  endif()
  # The core the package's README names on the runtime's command line.
  if(package_product_core)
    set(PACKAGE_CORE_FILE mupen64plus.dll)
  else()
    set(PACKAGE_CORE_FILE tessarin_standin_core.dll)
  endif()
  install(PROGRAMS ${TESSARIN_PACKAGE_N64_CORE} DESTINATION runtimes/n64 RENAME mupen64plus.dll)
  install(PROGRAMS ${m64p}/mupen64plus-video-rice.dll ${m64p}/mupen64plus-rsp-hle.dll
    ${m64p}/mupen64plus-input-sdl.dll ${m64p}/mupen64plus-audio-sdl.dll ${m64p}/zlib1.dll ${m64p}/libpng16.dll
    DESTINATION runtimes/n64)
  install(FILES ${m64p}/mupen64plus.ini ${m64p}/RiceVideoLinux.ini ${m64p}/InputAutoCfg.ini DESTINATION runtimes/n64)

  # Licence notices of what ships inside the programs and beside them: the
  # MinGW-w64 runtime and winpthreads and GCC's runtime libraries (linked
  # statically), SDL2 (zlib licence, from its source), and Mupen64Plus with
  # zlib and libpng, built from Debian's source versions (Debian's notices
  # of those sources, the licence texts they refer to, and where each
  # source came from).
  set(doc /usr/share/doc)
  install(FILES ${doc}/mingw-w64-common/copyright DESTINATION licenses RENAME mingw-w64-runtime.txt)
  install(FILES ${doc}/gcc-mingw-w64-base/copyright DESTINATION licenses RENAME gcc-runtime-libraries.txt)
  if(TARGET SDL2::SDL2)
    get_filename_component(sdl2_prefix ${sdl2_dll} DIRECTORY)
    install(FILES ${sdl2_prefix}/../share/licenses/SDL2/LICENSE.txt DESTINATION licenses RENAME SDL2.txt)
  endif()
  foreach(notice libmupen64plus2:mupen64plus-core mupen64plus-video-rice:mupen64plus-video-rice
                 mupen64plus-rsp-hle:mupen64plus-rsp-hle mupen64plus-input-sdl:mupen64plus-input-sdl
                 mupen64plus-audio-sdl:mupen64plus-audio-sdl zlib1g:zlib libpng16-16:libpng)
    string(REPLACE ":" ";" pair ${notice})
    list(GET pair 0 package)
    list(GET pair 1 name)
    install(FILES ${doc}/${package}/copyright DESTINATION licenses RENAME ${name}.txt)
  endforeach()
  foreach(text GPL-2 LGPL-2.1 Apache-2.0)
    install(FILES /usr/share/common-licenses/${text} DESTINATION licenses RENAME ${text}.txt)
  endforeach()
  # Where each source came from; for the product core, its own line and
  # where our change to it is.
  file(READ ${m64p}/SOURCES m64p_sources)
  if(package_product_core)
    get_filename_component(product_dir "${TESSARIN_PACKAGE_N64_CORE}" DIRECTORY)
    file(READ ${product_dir}/SOURCES product_source)
    string(REGEX REPLACE "mupen64plus-core [^\n]*\n" "" m64p_sources "${m64p_sources}")
    string(APPEND m64p_sources "${product_source}"
      "mupen64plus.dll is the product's own build of that core: our change (core_ext/ of the Tessarin sources, "
      "GPL-2.0-or-later) adds TessarinSetTransferPakMemory and the settings the runtime writes\n")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/package_files/mupen64plus-sources.txt "${m64p_sources}")
  install(FILES ${PROJECT_BINARY_DIR}/package_files/mupen64plus-sources.txt DESTINATION licenses)

  # How to start each program, with Windows line ends.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README.txt ${PROJECT_BINARY_DIR}/package_files/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/package_files/README.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME "Tessarin")
  set(CPACK_PACKAGE_VENDOR "Tessarin")
  set(CPACK_PACKAGE_VERSION "1.0.0")
  set(CPACK_PACKAGE_FILE_NAME "Tessarin-1.0.0-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
  set(CPACK_VERBATIM_VARIABLES ON)
  include(CPack)
endif()

add_custom_target(release_folder
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${release_dir}
  COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${release_dir}
  DEPENDS ${release_targets}
  COMMENT "Release folder in ${release_dir}"
  VERBATIM)
