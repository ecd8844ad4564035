# Runs the built program for its manual page (also gzipped, as Debian installs
# manual pages) and its bash completion.
# cmake -DPROGRAM=... -DMAN_PAGE=... -DCOMPLETION=... -P generate_docs.cmake
foreach(pair "help-man;${MAN_PAGE}" "help-completion;${COMPLETION}")
  list(GET pair 0 command)
  list(GET pair 1 output)
  execute_process(COMMAND ${PROGRAM} ${command} OUTPUT_FILE ${output} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} failed: ${status}")
  endif()
endforeach()
execute_process(COMMAND gzip -9 -n -c ${MAN_PAGE} OUTPUT_FILE ${MAN_PAGE}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${MAN_PAGE} failed: ${status}")
endif()
