# Runs in CPack after the staged install, before the package is built.
find_program(strip_tool NAMES strip REQUIRED)
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
# The modules: a folder in the middle of a recursive pattern matches nothing.
file(GLOB_RECURSE modules LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.so")
list(FILTER modules INCLUDE REGEX "/tarmuno/[^/]+\\.so$")
if(NOT modules)
    message(FATAL_ERROR "no module found to strip under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
list(APPEND programs ${modules})
foreach(program IN LISTS programs)
    execute_process(COMMAND ${strip_tool} --remove-section=.comment --remove-section=.note ${program}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT programs)
    message(FATAL_ERROR "no program found to strip under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
