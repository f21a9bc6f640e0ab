# Two interface targets: kol::wxbase (no GUI) for the reader layer and the
# port kit, kol::wxgui for the windows. FindwxWidgets keeps one result at a
# time, so it is asked twice and each answer is captured in a target.
function(kol_wx_target name)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(defs ${wxWidgets_DEFINITIONS})
  if(wxWidgets_DEFINITIONS_DEBUG AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(APPEND defs ${wxWidgets_DEFINITIONS_DEBUG})
  endif()
  target_compile_definitions(${name} INTERFACE ${defs})
  target_include_directories(${name} SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_options(${name} INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(${name} INTERFACE ${wxWidgets_LIBRARIES})
endfunction()

kol_wx_target(kol_wxbase base)
kol_wx_target(kol_wxgui richtext html xml adv core base)
add_library(kol::wxbase ALIAS kol_wxbase)
add_library(kol::wxgui ALIAS kol_wxgui)
