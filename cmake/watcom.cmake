# Open Watcom 2, for the kit's Watcom clients (16-bit DOS in every memory
# model, 32-bit under DOS extenders). Debian packages none, so it is found
# at $WATCOM, or unpacked from the provided archive into the build folder
# (KORVE_WATCOM_ARCHIVE; by default shared/toolchains/open-watcom-2.tar.xz
# beside the source tree). None of its files are in the repository; its
# licence texts stay with it (license.txt, binw/*).
#
# Sets KORVE_WATCOM_FOUND and KORVE_WATCOM (its root, with binl64/, h/).
# add_watcom_program(<target> OUTPUT <NAME.EXE|NAME.COM> DRIVER <wcl|wcl386|owcc>
#                    [FLAGS <driver flags...>] SOURCES <files...>
#                    [DEPENDS <files...>])
#   builds build/dos/<NAME> with the driver, kit/ on the include path, in a
#   folder of its own (the drivers leave their objects in the current one).

set(KORVE_WATCOM_ARCHIVE "" CACHE FILEPATH "Open Watcom 2 archive (open-watcom-2.tar.xz)")
set(KORVE_WATCOM_FOUND FALSE)
set(KORVE_WATCOM "")
if(KORVE_DIST_ONLY)
  # The programs and the release alone: no Watcom program ships, so none is
  # built and the toolchain is not looked for.
  message(STATUS "Open Watcom: not looked for (KORVE_DIST_ONLY)")
  return()
endif()
set(_ow_why "")
if(DEFINED ENV{WATCOM} AND EXISTS "$ENV{WATCOM}/binl64/wcl")
  set(KORVE_WATCOM "$ENV{WATCOM}")
else()
  set(_ow_archive "${KORVE_WATCOM_ARCHIVE}")
  if(NOT _ow_archive)
    foreach(_ow_try "${CMAKE_SOURCE_DIR}/../shared/toolchains/open-watcom-2.tar.xz"
                    "${CMAKE_SOURCE_DIR}/../../shared/toolchains/open-watcom-2.tar.xz")
      if(EXISTS "${_ow_try}")
        get_filename_component(_ow_archive "${_ow_try}" ABSOLUTE)
        break()
      endif()
    endforeach()
  endif()
  if(_ow_archive AND EXISTS "${_ow_archive}")
    set(_ow_root "${CMAKE_BINARY_DIR}/watcom")
    file(SHA256 "${_ow_archive}" _ow_sum)
    set(_ow_stamp "${_ow_root}/.unpacked-${_ow_sum}")
    if(NOT EXISTS "${_ow_stamp}")
      message(STATUS "Open Watcom: unpacking ${_ow_archive} into ${_ow_root}")
      file(REMOVE_RECURSE "${_ow_root}")
      execute_process(COMMAND ${CMAKE_COMMAND} -E tar xJf "${_ow_archive}"
                      WORKING_DIRECTORY "${CMAKE_BINARY_DIR}" RESULT_VARIABLE _ow_rc)
      if(_ow_rc EQUAL 0 AND EXISTS "${_ow_root}/binl64/wcl")
        file(TOUCH "${_ow_stamp}")
      else()
        set(_ow_why "unpacking ${_ow_archive} failed (${_ow_rc})")
      endif()
    endif()
    if(EXISTS "${_ow_stamp}")
      set(KORVE_WATCOM "${_ow_root}")
    endif()
  elseif(KORVE_WATCOM_ARCHIVE)
    set(_ow_why "$WATCOM is not set and the archive KORVE_WATCOM_ARCHIVE=${KORVE_WATCOM_ARCHIVE} does not exist")
  else()
    set(_ow_why "neither $WATCOM nor the archive shared/toolchains/open-watcom-2.tar.xz beside the source tree (or -DKORVE_WATCOM_ARCHIVE=...) was found")
  endif()
endif()

if(KORVE_WATCOM)
  set(KORVE_WATCOM_FOUND TRUE)
  message(STATUS "Open Watcom: ${KORVE_WATCOM}")
  # The drivers run with the toolchain's own environment (owsetenv.sh's),
  # its folders put before the PATH when the rule runs: a PATH taken at
  # configure would make every rule new whenever configure runs with
  # another one, and CMake then deletes their programs.
  set(KORVE_WATCOM_ENV ${CMAKE_COMMAND} -E env "WATCOM=${KORVE_WATCOM}"
      "INCLUDE=${KORVE_WATCOM}/h" --unset=LIB
      sh -c "PATH=\"\$WATCOM/binl64:\$WATCOM/binw:\$PATH\" exec \"\$@\"" sh)
elseif(DEFINED ENV{CI})
  message(FATAL_ERROR "Open Watcom: ${_ow_why}. CI runs the Watcom tests: it must have the toolchain.")
else()
  message(STATUS "Open Watcom: not found, so the Watcom clients and their tests are left out: ${_ow_why}")
endif()

# watcom_model(<T|S|C|M|L> <flags var> <ext var>): wcl's flags for a 16-bit
# memory model (tiny, small, compact, medium, large) and the extension of
# the program it makes (tiny: a .COM).
function(watcom_model m flags_var ext_var)
  if(m STREQUAL "T")
    set(${flags_var} -bcl=com PARENT_SCOPE)
    set(${ext_var} COM PARENT_SCOPE)
  else()
    string(TOLOWER "${m}" letter)
    set(${flags_var} -bcl=dos -m${letter} PARENT_SCOPE)
    set(${ext_var} EXE PARENT_SCOPE)
  endif()
endfunction()

function(add_watcom_program target)
  cmake_parse_arguments(A "" "OUTPUT;DRIVER" "FLAGS;SOURCES;DEPENDS" ${ARGN})
  set(outdir "${CMAKE_BINARY_DIR}/dos")
  set(work "${CMAKE_BINARY_DIR}/watcomobj/${target}")
  set(srcs "")
  foreach(src ${A_SOURCES})
    get_filename_component(abs "${src}" ABSOLUTE)
    list(APPEND srcs "${abs}")
  endforeach()
  if(A_DRIVER STREQUAL "owcc")
    set(out_flag -o "${outdir}/${A_OUTPUT}")
    set(inc_flag "-I${KORVE_KIT}")
  else()
    set(out_flag "-fe=${outdir}/${A_OUTPUT}")
    set(inc_flag "-i=${KORVE_KIT}")
  endif()
  # The rule runs in ${work}: it must exist before the first command.
  file(MAKE_DIRECTORY "${work}" "${outdir}")
  add_custom_command(OUTPUT "${outdir}/${A_OUTPUT}"
    COMMAND ${KORVE_WATCOM_ENV} "${KORVE_WATCOM}/binl64/${A_DRIVER}" ${A_FLAGS} ${inc_flag}
            ${out_flag} ${srcs}
    WORKING_DIRECTORY "${work}"
    DEPENDS ${srcs} "${KORVE_KIT}/korve.h" ${A_DEPENDS}
    COMMENT "watcom: ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${outdir}/${A_OUTPUT}")
  set_target_properties(${target} PROPERTIES DOS_COM "${outdir}/${A_OUTPUT}")
endfunction()
