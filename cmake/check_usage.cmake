# Runs a tool and checks its exit code and what it printed (ctest's pass pattern alone
# would not look at the exit code):
#   cmake "-DCOMMAND=<emulator>;<tool>;<args>" -DCODE=0 [-DOUT=<regex>] [-DERR=<regex>] -P check_usage.cmake
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL "${CODE}")
  message(FATAL_ERROR "exit code ${code}, not ${CODE}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED OUT AND NOT out MATCHES "${OUT}")
  message(FATAL_ERROR "stdout does not match \"${OUT}\":\n${out}")
endif()
if(DEFINED ERR AND NOT err MATCHES "${ERR}")
  message(FATAL_ERROR "stderr does not match \"${ERR}\":\n${err}")
endif()
