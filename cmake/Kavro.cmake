# Sources of a component: every .cpp below the given folders, tests/ folders excluded.
function(kavro_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(FILTER found EXCLUDE REGEX "/tests/")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Registers each test of a GoogleTest program with ctest, one process each, with a time limit
# in seconds, widened in the sanitizer builds by KAVRO_TEST_TIMEOUT_SCALE as the tests' own
# waits are (the limit catches a test that hangs; a slow build must not reach it). A program
# whose tests run longer sets KAVRO_TEST_TIMEOUT_<target>.
function(kavro_discover_tests target seconds)
  # Without GoogleTest a test program is defined but never built.
  if(NOT KAVRO_TESTS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(DEFINED KAVRO_TEST_TIMEOUT_${target})
    set(seconds ${KAVRO_TEST_TIMEOUT_${target}})
  endif()
  math(EXPR timeout "${seconds} * ${KAVRO_TEST_TIMEOUT_SCALE}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout})
endfunction()

# One test program per tests/ folder below this directory, named after its path
# (core/util/tests gives core_util_tests). Every test runs in a process of its own. EXCLUDE
# leaves out the folders whose path matches a regular expression.
function(kavro_add_test_folders)
  cmake_parse_arguments(ARG "" "EXCLUDE" "LIBS" ${ARGN})
  file(GLOB_RECURSE testfiles CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER testfiles INCLUDE REGEX "/tests/[^/]+\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER testfiles EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(folders)
  foreach(f IN LISTS testfiles)
    get_filename_component(d ${f} DIRECTORY)
    list(APPEND folders ${d})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(d IN LISTS folders)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${d})
    string(REPLACE "/" "_" name ${rel})
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h)
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE KavroTesting ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE
      KAVRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KAVRO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    kavro_discover_tests(${name} 180)
  endforeach()
endfunction()

# Compiles a .ts of texts (relative to this directory) with Qt's lrelease (qt6-l10n-tools) and
# puts the .qm into the target's resources as <prefix>/<name>.qm, in a resource file of the
# given name (the name Q_INIT_RESOURCE takes).
function(kavro_add_compiled_texts target ts prefix resource)
  find_program(KAVRO_LRELEASE lrelease HINTS /usr/lib/qt6/bin REQUIRED)
  get_filename_component(name ${ts} NAME_WE)
  set(qm ${CMAKE_CURRENT_BINARY_DIR}/${name}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${KAVRO_LRELEASE} -silent ${CMAKE_CURRENT_SOURCE_DIR}/${ts} -qm ${qm}
    DEPENDS ${ts})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${resource}.qrc
    "<RCC><qresource prefix=\"${prefix}\"><file>${name}.qm</file></qresource></RCC>\n")
  target_sources(${target} PRIVATE ${qm} ${CMAKE_CURRENT_BINARY_DIR}/${resource}.qrc)
  set_target_properties(${target} PROPERTIES AUTORCC ON)
endfunction()
