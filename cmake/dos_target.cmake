# Target toolchain: freestanding C++ and GNU as for 16-bit real mode, linked by a
# bare ld into a flat DOS .COM. No libgcc and no C++ library are linked, so a
# stray helper call (64-bit division, implicit memcpy) fails the link.

set(DOS_CXX "${CMAKE_CXX_COMPILER}" CACHE FILEPATH "g++ used for the real-mode target")
find_program(DOS_LD ld REQUIRED)
find_program(DOS_OBJCOPY objcopy REQUIRED)
find_program(DOS_NM nm REQUIRED)
find_program(DOS_OBJDUMP objdump REQUIRED)

set(DOS_CXXFLAGS
  -m16 -march=i386 -std=c++20 -Os
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-common
  -fno-pic -fno-pie -fno-stack-protector -fcf-protection=none
  -fno-asynchronous-unwind-tables -fno-unwind-tables -mno-mmx -mno-sse
  -fno-delete-null-pointer-checks -fomit-frame-pointer
  -ffunction-sections -fdata-sections -malign-data=abi
  -Wall -Wextra -Werror)
# C sources (.c): strict C89, the same code generation.
set(DOS_CFLAGS
  -x c -m16 -march=i386 -std=c89 -pedantic-errors -Os
  -ffreestanding -fno-common
  -fno-pic -fno-pie -fno-stack-protector -fcf-protection=none
  -fno-asynchronous-unwind-tables -fno-unwind-tables -mno-mmx -mno-sse
  -fno-delete-null-pointer-checks -fomit-frame-pointer
  -ffunction-sections -fdata-sections -malign-data=abi
  -Wall -Wextra -Werror)
set(DOS_ASFLAGS -m16 -march=i386)

# add_dos_com(<target> OUTPUT <NAME.COM> LDSCRIPT <script>
#             SOURCES <files...> [INCLUDES <dirs...>] [DEPENDS <generated files...>]
#             [LDFLAGS <flags...>] [CHECK <command...>])
# CHECK runs after the link with the ELF's path appended.
# Builds <NAME.COM> in CMAKE_BINARY_DIR/dos, with <NAME>.elf and <NAME>.sym
# (the symbol table by address, "hex-address [hex-size] type name" per line,
# the size where the symbol has one) beside it for tools and tests.
function(add_dos_com target)
  cmake_parse_arguments(A "" "OUTPUT;LDSCRIPT" "SOURCES;INCLUDES;CHECK;DEPENDS;LDFLAGS" ${ARGN})
  set(outdir "${CMAKE_BINARY_DIR}/dos")
  get_filename_component(stem "${A_OUTPUT}" NAME_WE)
  set(incflags "")
  foreach(d ${A_INCLUDES})
    list(APPEND incflags "-I${d}")
  endforeach()
  set(objs "")
  foreach(src ${A_SOURCES})
    get_filename_component(abs "${src}" ABSOLUTE)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${abs}")
    set(obj "${CMAKE_BINARY_DIR}/dosobj/${target}/${rel}.o")
    get_filename_component(objdir "${obj}" DIRECTORY)
    set(depfile DEPFILE "${obj}.d")
    if(abs MATCHES "\\.S$")
      set(cmd ${DOS_CXX} ${DOS_ASFLAGS} ${incflags} -MD -MF "${obj}.d" -c "${abs}" -o "${obj}")
    elseif(abs MATCHES "\\.s$")
      # plain GNU as (the kit's start-up): no preprocessor, so no dependency file
      set(cmd ${DOS_CXX} ${DOS_ASFLAGS} -c "${abs}" -o "${obj}")
      set(depfile "")
    elseif(abs MATCHES "\\.c$")
      set(cmd ${DOS_CXX} ${DOS_CFLAGS} ${incflags} -MD -MF "${obj}.d" -c "${abs}" -o "${obj}")
    else()
      set(cmd ${DOS_CXX} ${DOS_CXXFLAGS} ${incflags} -MD -MF "${obj}.d" -c "${abs}" -o "${obj}")
    endif()
    add_custom_command(OUTPUT "${obj}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${objdir}"
      COMMAND ${cmd}
      DEPENDS "${abs}" ${A_DEPENDS}
      ${depfile}
      COMMENT "dos: ${rel}"
      VERBATIM)
    list(APPEND objs "${obj}")
  endforeach()
  get_filename_component(script "${A_LDSCRIPT}" ABSOLUTE)
  set(elf "${outdir}/${stem}.elf")
  set(com "${outdir}/${A_OUTPUT}")
  set(sym "${outdir}/${stem}.sym")
  set(post "")
  if(A_CHECK)
    set(post COMMAND ${A_CHECK} "${elf}")
  endif()
  add_custom_command(OUTPUT "${com}" "${elf}" "${sym}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${outdir}"
    COMMAND ${DOS_LD} -m elf_i386 -nostdlib -z noexecstack --no-warn-rwx-segments ${A_LDFLAGS} -T "${script}" -Map "${outdir}/${stem}.map" -o "${elf}" ${objs}
    COMMAND ${DOS_OBJCOPY} -O binary "${elf}" "${com}"
    COMMAND sh -c "\"$0\" -n -S \"$1\" > \"$2\"" ${DOS_NM} "${elf}" "${sym}"
    ${post}
    DEPENDS ${objs} "${script}"
    COMMENT "dos: link ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${com}")
  set_target_properties(${target} PROPERTIES DOS_COM "${com}" DOS_SYM "${sym}")
endfunction()
