# Stages an installation for the installer: cmake -DTREE=<build tree> -DSTAGE=<folder> -P Stage.cmake
# The components go to STAGE/program (the program folder), STAGE/tork3 (the update front-end's
# folder) and STAGE/data (the databases); programs are stripped of their debugging information.
file(REMOVE_RECURSE ${STAGE})
foreach(part runtime:program:--strip tork3:tork3:--strip databases:data)
  string(REPLACE ":" ";" fields "${part}")
  list(GET fields 0 component)
  list(GET fields 1 folder)
  set(strip "")
  list(LENGTH fields count)
  if(count GREATER 2)
    list(GET fields 2 strip)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${TREE} --component ${component} --prefix ${STAGE}/${folder} ${strip}
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Staging the component ${component} failed")
  endif()
endforeach()
