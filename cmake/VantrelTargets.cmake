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
#   One GoogleTest executable per library, each case registered with CTest.
#   WIDGETS: the test main creates a QApplication instead of a QGuiApplication.
function(vantrel_add_test name)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_WIDGETS)
        target_link_libraries(${name} PRIVATE vt_test_main_widgets)
    else()
        target_link_libraries(${name} PRIVATE vt_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} vt_test_support GTest::gtest GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
