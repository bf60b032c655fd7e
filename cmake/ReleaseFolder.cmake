# `release_folder`: the folder a user receives, in build/<preset>/release.
# The launcher sits at the top; the programs and libraries go where its PATH
# prefix and variables point (dll, runtimes/n64, runtimes/gb). The client and
# the other GB runtimes are not built here; the launcher reports the missing
# client until one is put in client/.
set(release_dir ${PROJECT_BINARY_DIR}/release)
set(release_commands
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${release_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}/dll ${release_dir}/client
          ${release_dir}/runtimes/n64 ${release_dir}/runtimes/gb
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tessarin_launcher> ${release_dir}/)
set(release_targets tessarin_launcher)
if(TARGET tessarin_n64_runtime_frontend)
  list(APPEND release_commands
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tessarin_n64_runtime_frontend> ${release_dir}/runtimes/n64/)
  list(APPEND release_targets tessarin_n64_runtime_frontend)
endif()
if(TARGET tessarin_gb_runtime_menu)
  list(APPEND release_commands
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tessarin_gb_runtime_menu> ${release_dir}/runtimes/gb/)
  list(APPEND release_targets tessarin_gb_runtime_menu)
endif()
if(WIN32 AND TARGET SDL2::SDL2)
  # SDL2.dll in dll/, found through the launcher's PATH, and beside each
  # program that imports it: Windows looks in the program's own folder
  # first, so a runtime started on its own, from any working folder, starts.
  list(APPEND release_commands
    COMMAND ${CMAKE_COMMAND} -E copy ${sdl2_dll} ${release_dir}/dll/
    COMMAND ${CMAKE_COMMAND} -E copy ${sdl2_dll} ${release_dir}/runtimes/n64/
    COMMAND ${CMAKE_COMMAND} -E copy ${sdl2_dll} ${release_dir}/runtimes/gb/)
endif()
if(WIN32)
  # Licence notices of what ships inside the programs and beside them: the
  # MinGW-w64 runtime and winpthreads, GCC's runtime libraries (both linked
  # statically), and SDL2 (zlib licence, from its source).
  set(notices ${release_dir}/licenses)
  list(APPEND release_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${notices}
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/mingw-w64-common/copyright ${notices}/mingw-w64-runtime.txt
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/gcc-mingw-w64-base/copyright ${notices}/gcc-runtime-libraries.txt)
  if(TARGET SDL2::SDL2)
    get_filename_component(sdl2_prefix ${sdl2_dll} DIRECTORY)
    list(APPEND release_commands
      COMMAND ${CMAKE_COMMAND} -E copy ${sdl2_prefix}/../share/licenses/SDL2/LICENSE.txt ${notices}/SDL2.txt)
  endif()
endif()
add_custom_target(release_folder ${release_commands}
  DEPENDS ${release_targets}
  COMMENT "Release folder in ${release_dir}"
  VERBATIM)
