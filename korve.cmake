# KORVE.COM: platform services and entry stubs, resident handlers and block,
# installer. Laid out by platform/korve.ld.
set(KORVE_GENERATED ${CMAKE_BINARY_DIR}/generated)
# The numbers that C++ defines and the assembly and the linker script use:
# asm_offsets.inc (.equ lines) and asm_offsets.ld (the same as assignments).
add_custom_command(OUTPUT ${KORVE_GENERATED}/asm_offsets.inc ${KORVE_GENERATED}/asm_offsets.ld
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVE_GENERATED}
  COMMAND sh -c "{ echo '/* Generated from platform/asm_offsets.cpp by the build: do not edit. */'; \"$0\" \"$@\" | grep -E '^[[:space:]]*\\.equ'; } > '${KORVE_GENERATED}/asm_offsets.inc'"
          ${DOS_CXX} ${DOS_CXXFLAGS} -I${CMAKE_SOURCE_DIR}/platform -I${CMAKE_SOURCE_DIR}/kit
          -I${CMAKE_SOURCE_DIR}/resident -I${CMAKE_SOURCE_DIR}/installer
          -MD -MF ${KORVE_GENERATED}/asm_offsets.d -MT ${KORVE_GENERATED}/asm_offsets.inc
          -S -o - ${CMAKE_SOURCE_DIR}/platform/asm_offsets.cpp
  COMMAND sh -c "sed -E -e 's/^[[:space:]]*\\.equ[[:space:]]+([A-Za-z_0-9]+),[[:space:]]*(.*)$/\\1 = \\2;/' '${KORVE_GENERATED}/asm_offsets.inc' > '${KORVE_GENERATED}/asm_offsets.ld'"
  DEPENDS platform/asm_offsets.cpp
  DEPFILE ${KORVE_GENERATED}/asm_offsets.d
  COMMENT "dos: asm_offsets.inc, asm_offsets.ld"
  VERBATIM)

add_dos_com(korve OUTPUT KORVE.COM
  LDSCRIPT platform/korve.ld
  # code and data are addressed from different segments, so their offsets overlap
  LDFLAGS --no-check-sections -L ${KORVE_GENERATED}
  SOURCES
    platform/startup.S
    platform/handler_stubs.S
    platform/process_start.cpp
    platform/dos.cpp
    platform/console.S
    resident/resident_block.cpp
    resident/console_texts.cpp
    resident/timer_handler.cpp
    resident/timer_ratio.cpp
    resident/keyboard_handler.cpp
    resident/service_handler.cpp
    resident/mouse_event_handler.cpp
    installer/run_installer.cpp
    installer/processor_class.S
    installer/program_timer.cpp
    installer/mouse_setup.cpp
  INCLUDES
    ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/resident ${CMAKE_SOURCE_DIR}/installer
    ${CMAKE_SOURCE_DIR}/kit ${KORVE_GENERATED}
  DEPENDS ${KORVE_GENERATED}/asm_offsets.inc ${KORVE_GENERATED}/asm_offsets.ld
  CHECK sh ${CMAKE_SOURCE_DIR}/platform/check_resident_code.sh ${DOS_OBJDUMP} ${DOS_NM})
