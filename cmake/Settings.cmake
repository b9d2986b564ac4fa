# morvane_settings(NAME ORIGIN KEY CA_FILE): an object library that compiles the build settings
# into the program. The product and each test build get their own, so a test origin, key or CA
# never changes the product's defaults.
function(morvane_settings name origin key ca_file)
  set(MORVANE_SETTING_ORIGIN "${origin}")
  set(MORVANE_SETTING_KEY "${key}")
  set(MORVANE_SETTING_CA_FILE "${ca_file}")
  set(dir ${CMAKE_BINARY_DIR}/settings/${name})
  configure_file(${CMAKE_SOURCE_DIR}/src/build_settings.h.in ${dir}/build_settings.h @ONLY)
  add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/src/settings.cpp)
  target_include_directories(${name} PRIVATE ${dir} ${CMAKE_SOURCE_DIR}/src)
endfunction()
