# Shared settings for every target of the project.

add_compile_definitions(
  QT_NO_CAST_TO_ASCII
  QT_NO_FOREACH
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_KEYWORDS
  _GLIBCXX_ASSERTIONS)

add_compile_options(-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual)
if(DEFINED ENV{CI} OR QLO_WERROR)
  add_compile_options(-Werror)
endif()

if(QLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QLO_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  # Every library gets the coverage hooks; only the fuzz programs link
  # libFuzzer's main (-fsanitize=fuzzer, see fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(QLO_SANITIZE)
  string(REPLACE ";" "," _qlo_san "${QLO_SANITIZE}")
  add_compile_options(-fsanitize=${_qlo_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_qlo_san})
endif()

# qlo_add_library(name DIRS dir... LIBS lib...): a static library from every
# .cpp in the given folders (relative to the calling CMakeLists).
function(qlo_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(_sources)
  foreach(_dir IN LISTS ARG_DIRS)
    file(GLOB _found CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.h)
    list(APPEND _sources ${_found})
  endforeach()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${ARG_DIRS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  qlo_automoc(${name} "${_sources}")
endfunction()

# qlo_automoc(target sources): AUTOMOC, run again whenever the globbed source
# list changes. With Ninja, automoc only watches the files its last run saw,
# so a header with Q_OBJECT added to an existing build folder would never be
# moc'ed (undefined vtables at link time); dropping its timestamp when the
# list changes makes the next build run it.
function(qlo_automoc target sources)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(_old "")
  if(EXISTS ${_list})
    file(READ ${_list} _old)
  endif()
  if(NOT _old STREQUAL "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${_list} "${sources}")
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()

# qlo_add_test(name DIR dir LIBS lib... [MAIN main_lib] [XVFB]): one GoogleTest
# program from every .cpp in tests/<dir>, with the shared main() (MAIN picks
# another one, for instance the QApplication main of the window tests);
# registered with CTest test by test, or as one test under a virtual X server
# (xvfb-run) with XVFB.
function(qlo_add_test name)
  cmake_parse_arguments(ARG "XVFB" "DIR;MAIN" "LIBS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN qlo_testmain)
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp
                                       ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.h)
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${ARG_MAIN} ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    QLO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/data")
  qlo_automoc(${name} "${_sources}")
  if(ARG_XVFB)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  endif()
endfunction()

# Copies a data folder of the source tree beside the programs.
function(qlo_copy_data_folder dir)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*)
  set(_outputs)
  foreach(_file IN LISTS _files)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_file})
    set(_out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_rel})
    add_custom_command(OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_file} ${_out}
      DEPENDS ${_file})
    list(APPEND _outputs ${_out})
  endforeach()
  add_custom_target(copy_${dir} ALL DEPENDS ${_outputs})
endfunction()
