# Checks the PE header of kelvorn.exe (EXE) with objdump -p (OBJDUMP): the
# DllCharacteristics must mark it aware of Remote Desktop hosts
# (IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, 0x8000), without which
# GetWindowsDirectoryW answers a per-user folder there.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE header RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p ${EXE} failed: ${status}")
endif()
if(NOT header MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "no DllCharacteristics in the header of ${EXE}")
endif()
set(flags ${CMAKE_MATCH_1})
math(EXPR aware "0x${flags} & 0x8000")
if(aware EQUAL 0)
  message(FATAL_ERROR "DllCharacteristics ${flags} lacks TERMINAL_SERVER_AWARE (0x8000)")
endif()
message(STATUS "DllCharacteristics ${flags}")
