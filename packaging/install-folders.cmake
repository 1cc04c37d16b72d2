# Run first by `cmake --install`: notes every folder the install is about to
# make, so that the undo can remove them once they are empty and never touch
# one that was there before. The list (deepest first, DESTDIR included, as in
# install_manifest.txt) is kept in the build folder as install_folders.txt,
# together with those of earlier installs from the same build.
#
# The destinations are read from the install scripts CMake generated.
function(tarmuno_destinations script out)
    file(READ "${script}" text)
    string(REGEX MATCHALL "DESTINATION \"[^\"]+\"" found "${text}")
    string(REGEX MATCHALL "include\\(\"[^\"]+/cmake_install\\.cmake\"\\)" included "${text}")
    foreach(line IN LISTS included)
        string(REGEX REPLACE "^include\\(\"(.*)\"\\)$" "\\1" sub "${line}")
        tarmuno_destinations("${sub}" more)
        list(APPEND found ${more})
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

tarmuno_destinations("${TARMUNO_BINARY_DIR}/cmake_install.cmake" destinations)
set(list_file "${TARMUNO_BINARY_DIR}/install_folders.txt")
set(made "")
if(EXISTS "${list_file}")
    # What an earlier install made and no undo has removed yet.
    file(STRINGS "${list_file}" earlier)
    foreach(folder IN LISTS earlier)
        if(IS_DIRECTORY "${folder}")
            list(APPEND made "${folder}")
        endif()
    endforeach()
endif()
foreach(destination IN LISTS destinations)
    string(REGEX REPLACE "^DESTINATION \"(.*)\"$" "\\1" folder "${destination}")
    string(CONFIGURE "${folder}" folder)
    if(NOT IS_ABSOLUTE "${folder}")
        set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
    cmake_path(NORMAL_PATH folder)
    string(REGEX REPLACE "(.)/+$" "\\1" folder "$ENV{DESTDIR}${folder}")
    while(NOT EXISTS "${folder}" AND NOT folder STREQUAL "/")
        list(APPEND made "${folder}")
        cmake_path(GET folder PARENT_PATH folder)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
# A folder sorts before what it holds: reversed, the deepest come first.
list(SORT made)
list(REVERSE made)
list(JOIN made "\n" text)
if(made)
    string(APPEND text "\n")
endif()
file(WRITE "${list_file}" "${text}")
