# Build settings and helper functions shared by every target of the project.

set(TAMBERLUX_WARNINGS -Wall -Wextra)
if(TAMBERLUX_WERROR)
    list(APPEND TAMBERLUX_WARNINGS -Werror)
endif()
# The system's texts are code page 1252; clang only knows UTF-8 as execution
# character set, so the fuzz build (which holds no German text) goes without.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND TAMBERLUX_WARNINGS -fexec-charset=CP1252)
endif()

if(WIN32)
    # No mingw DLL travels with the programs.
    add_link_options(-static)
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Tests run under Wine in a prefix private to this build folder.
    set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/cmake/wine.sh;run;${CMAKE_BINARY_DIR}")
endif()

function(tamberlux_options target)
    target_compile_options(${target} PRIVATE ${TAMBERLUX_WARNINGS})
endfunction()

# Sources of a folder for this platform: names with _win32 only on Windows, with _posix only elsewhere.
function(tamberlux_sources out dir)
    file(GLOB src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    if(WIN32)
        list(FILTER src EXCLUDE REGEX "_posix[^/]*\\.cpp$")
    else()
        list(FILTER src EXCLUDE REGEX "_win32[^/]*\\.cpp$")
    endif()
    set(${out} ${src} PARENT_SCOPE)
endfunction()

# A layer's static library from the sources of its folder; ARGN are the layers it uses.
function(tamberlux_library name dir)
    tamberlux_sources(src ${dir})
    if(src)
        add_library(${name} STATIC ${src})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/lib)
        target_link_libraries(${name} PUBLIC ${ARGN})
        tamberlux_options(${name})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/lib)
        target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
endfunction()

function(tamberlux_add_googletest)
    if(CMAKE_CROSSCOMPILING)
        # Debian's googletest package ships the sources; build them with the cross compiler.
        set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    else()
        find_package(GTest REQUIRED)
    endif()
endfunction()

# One GoogleTest executable per folder of tests/, registered once with CTest.
function(tamberlux_tests name)
    tamberlux_sources(src tests/${name})
    if(NOT src)
        return()
    endif()
    add_executable(tests_${name} ${src})
    target_link_libraries(tests_${name} PRIVATE ${ARGN} GTest::gtest_main)
    target_include_directories(tests_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    tamberlux_options(tests_${name})
    add_test(NAME ${name} COMMAND tests_${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
    if(CMAKE_CROSSCOMPILING)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
endfunction()

# Under Wine one server and one virtual display serve the whole test run and
# are stopped at its end, so that no process is left behind.
function(tamberlux_wine_fixtures)
    if(NOT CMAKE_CROSSCOMPILING)
        return()
    endif()
    add_test(NAME wine_start COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine.sh start ${CMAKE_BINARY_DIR})
    add_test(NAME wine_stop COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine.sh stop ${CMAKE_BINARY_DIR})
    set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
    set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
endfunction()

# A Windows program's version resource: the project's version, the product
# name and the given German file description, shown in the file's properties.
# The calling folder enables the RC language (CMake allows that at file scope only).
function(tamberlux_version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    set(TL_TARGET ${target})
    set(TL_FILE_NAME ${target}${CMAKE_EXECUTABLE_SUFFIX})
    set(TL_FILE_DESCRIPTION "${description}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()

# A test program that saves screenshots: TAMBERLUX_SCREENSHOTS is the build's
# screenshot folder relative to the program's folder. The BMP files that the
# tests write become PNG once they have run (tamberlux_screenshot_conversion).
function(tamberlux_screenshots target test)
    get_target_property(dir ${target} BINARY_DIR)
    file(RELATIVE_PATH relative ${dir} ${CMAKE_BINARY_DIR}/screenshots)
    if(relative STREQUAL "")
        set(relative ".")
    endif()
    string(REPLACE "/" "\\\\" relative "${relative}")
    target_compile_definitions(${target} PRIVATE "TAMBERLUX_SCREENSHOTS=\"${relative}\"")
    set_property(GLOBAL APPEND PROPERTY TAMBERLUX_SCREENSHOT_TESTS ${test})
endfunction()

function(tamberlux_screenshot_conversion)
    get_property(tests GLOBAL PROPERTY TAMBERLUX_SCREENSHOT_TESTS)
    find_program(TAMBERLUX_CONVERT convert)
    if(NOT tests OR NOT TAMBERLUX_CONVERT)
        return()
    endif()
    add_test(NAME screenshots
             COMMAND sh -c "for f in \"$1\"/*.bmp; do [ -e \"$f\" ] || continue; \"$2\" \"$f\" \"\${f%.bmp}.png\" && rm \"$f\"; done"
                     sh ${CMAKE_BINARY_DIR}/screenshots ${TAMBERLUX_CONVERT})
    set_tests_properties(screenshots PROPERTIES DEPENDS "${tests}")
endfunction()
