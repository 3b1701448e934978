# zorv_package([DEPS dep...] [TEST_DEPS dep...])
#
# Declares the package of the calling folder as one library target. The target
# is named after the folder relative to app/, with "/" replaced by "_"
# (app/slicer/format -> slicer_format). Sources are the folder's *.cpp files;
# a folder with headers only becomes an INTERFACE target. DEPS lists the
# packages and libraries the package uses, so the dependency graph stays
# visible. Tests in the mirrored folder under tests/ (files *_test.cpp) become
# one test program, test_<target>, registered with CTest.
function(zorv_package)
  cmake_parse_arguments(PKG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/app ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" target "${rel}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/app)
    target_link_libraries(${target} PUBLIC ${PKG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/app)
    target_link_libraries(${target} INTERFACE ${PKG_DEPS})
  endif()

  set(test_dir ${CMAKE_SOURCE_DIR}/tests/${rel})
  file(GLOB tests CONFIGURE_DEPENDS ${test_dir}/*_test.cpp)
  if(tests)
    file(GLOB test_helpers CONFIGURE_DEPENDS ${test_dir}/*_helpers.cpp)
    add_executable(test_${target} ${tests} ${test_helpers})
    target_include_directories(test_${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(test_${target} PRIVATE ${target} ${PKG_TEST_DEPS} GTest::gtest_main GTest::gmock)
    target_compile_definitions(test_${target} PRIVATE ZORV_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
    gtest_discover_tests(test_${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
