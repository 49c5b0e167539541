# vantrel_add_library(NAME SOURCES ... DEPENDS ...)
#   A static library of one area. Its folder's parent ("src", "src/vantrel") is on the include
#   path, so code includes "shared/GzipCodec.h", "show/OSCManager.h".
function(vantrel_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
    target_include_directories(${name} PUBLIC ${parent})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# vantrel_add_test(NAME SOURCES ... DEPENDS ... [WIDGETS])
#   One GoogleTest executable per library, each suite registered with CTest (GTestSuites.cmake).
#   WIDGETS: the test main creates a QApplication instead of a QGuiApplication.
set(VANTREL_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake")

function(vantrel_add_test name)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_WIDGETS)
        target_link_libraries(${name} PRIVATE vt_test_main_widgets)
    else()
        target_link_libraries(${name} PRIVATE vt_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} vt_test_support GTest::gtest GTest::gmock)
    # VANTREL_UNITY_TESTS (make test) compiles the test sources merged, eight files a unit, so a
    # clean build parses Qt's and GoogleTest's headers once a unit instead of once a file.
    # Merged files share one scope: two files that each define the same name in an anonymous
    # namespace (a helper, a constant, a fixture) no longer compile, and the error names both.
    # Give one of them a name of its own; a file that cannot be merged is left out with
    # set_source_files_properties(File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON).
    # GCC takes the merged files for headers and warns of fixtures in anonymous namespaces
    # (-Wsubobject-linkage), which only matters in real headers.
    if(VANTREL_UNITY_TESTS)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
        # Once the folder's CMakeLists has given the test all its sources and flags (a deferred
        # call reads its arguments when it runs, hence the name written into its code now).
        cmake_language(EVAL CODE "cmake_language(DEFER CALL vantrel_add_standalone_check ${name})")
    endif()
    set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D "TEST_EXECUTABLE=$<TARGET_FILE:${name}>" -D "TEST_TARGET=${name}"
            -D "CTEST_FILE=${ctest_file}" -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -P "${VANTREL_GTEST_SUITES_SCRIPT}"
        BYPRODUCTS ${ctest_file}
        VERBATIM)
    # CTest reads this before the executable exists too (a partial build): say so, don't fail.
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
    file(WRITE ${include_file}
        "if(EXISTS [==[${ctest_file}]==])\n"
        "    include([==[${ctest_file}]==])\n"
        "else()\n"
        "    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# vantrel_add_standalone_check(TEST)
#   Merged test sources hide a missing include: a file compiles when an earlier file of its unit
#   included what it uses. This checks each source of the test executable on its own, with the
#   executable's own flags, include paths and libraries, in a syntax-only pass (no code, nothing
#   linked), so a build that does not merge them cannot fail where the merged one passed. Part of
#   the default target: `make test` fails on such a source and names it. A source checked once is
#   checked again only when it or a header it includes changes: the launcher leaves an empty file
#   where the object would be, and the compiler's dependency file names the headers.
set(VANTREL_SYNTAX_CHECK_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/syntax-check-launcher.sh")

function(vantrel_add_standalone_check name)
    get_target_property(sources ${name} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    set(check ${name}_standalone)
    add_library(${check} OBJECT ${sources})
    foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
        get_target_property(value ${name} ${property})
        if(value)
            set_property(TARGET ${check} PROPERTY ${property} ${value})
        endif()
    endforeach()
    # The compiler writes the dependency file but no object: the launcher stands one in.
    target_compile_options(${check} PRIVATE -fsyntax-only)
    set_target_properties(${check} PROPERTIES UNITY_BUILD OFF
        CXX_COMPILER_LAUNCHER "${VANTREL_SYNTAX_CHECK_LAUNCHER}")
endfunction()
