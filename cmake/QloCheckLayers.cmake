# Checks that the engine's folders include only downward:
#   run -> net, files -> model
# (net and files don't include each other), and the journal list (Jrn_Db.h)
# sits on top: entries and their threads reach it through the owner
# interface, so no engine file but its own includes it. Every .h and .cpp of
# a folder is read; an #include "..." against these rules is reported, and
# the script fails.
#   cmake -DENGINE_DIR=<engine folder> -P QloCheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ENGINE_DIR)
  message(FATAL_ERROR "QloCheckLayers: ENGINE_DIR is not set")
endif()

set(_layers model files net run)
set(_reach_model model)
set(_reach_files model files)
set(_reach_net model net)
set(_reach_run model files net run)

foreach(_layer IN LISTS _layers)
  file(GLOB _headers ${ENGINE_DIR}/${_layer}/*.h)
  foreach(_header IN LISTS _headers)
    get_filename_component(_name ${_header} NAME)
    set(_home_${_name} ${_layer})
  endforeach()
endforeach()

set(_faults)
set(_checked 0)
foreach(_layer IN LISTS _layers)
  file(GLOB _sources ${ENGINE_DIR}/${_layer}/*.h ${ENGINE_DIR}/${_layer}/*.cpp)
  foreach(_source IN LISTS _sources)
    math(EXPR _checked "${_checked} + 1")
    file(STRINGS ${_source} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" _included "${_line}")
      get_filename_component(_name "${_included}" NAME)
      set(_home "${_home_${_name}}")
      file(RELATIVE_PATH _rel ${ENGINE_DIR} ${_source})
      if(_home AND NOT _home IN_LIST _reach_${_layer})
        list(APPEND _faults "${_rel} includes ${_name} of ${_home}/")
      elseif(_name STREQUAL "Jrn_Db.h" AND NOT _rel STREQUAL "run/Jrn_Db.cpp")
        list(APPEND _faults "${_rel} includes Jrn_Db.h (use the owner interface)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_checked EQUAL 0)
  message(FATAL_ERROR "QloCheckLayers: no sources under ${ENGINE_DIR}")
endif()
if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "Includes against the engine's layers (run -> net, files -> model):\n  ${_text}")
endif()
message(STATUS "${_checked} engine files include only downward")
