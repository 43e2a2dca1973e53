# Programs for users, built on the client start-up (included by CMakeLists.txt).
add_client_com(korvemon KORVEMON.COM ${CMAKE_CURRENT_LIST_DIR}/korvemon.cpp)
add_client_com(example EXAMPLE.COM ${KORVE_KIT}/example.cpp)
add_client_com(demo DEMO.COM ${KORVE_KIT}/demo.c)
# The kit's example of a tick hook (KIT\HOOK.C; HOOKBC.COM by bcc below).
add_client_com(hook_example HOOK.COM ${KORVE_KIT}/hook.c)
