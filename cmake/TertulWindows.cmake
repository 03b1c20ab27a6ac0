# Windows resources of the two programs: the icon (made from the PNG sizes
# beside ui/icons/tertul.svg), version information and a manifest declaring
# per-monitor DPI awareness and the Windows versions Tertul supports.
# Included from the top-level CMakeLists.txt when building for Windows.

set(TERTUL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
set(TERTUL_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")

enable_language(RC)

set(_tertul_win_dir ${PROJECT_SOURCE_DIR}/packaging/windows)
set(_tertul_icon_sizes 16 24 32 48 64 128 256)
set(_tertul_icon_pngs)
foreach(size IN LISTS _tertul_icon_sizes)
  list(APPEND _tertul_icon_pngs ${PROJECT_SOURCE_DIR}/ui/icons/tertul-${size}.png)
endforeach()

# One .ico holding every size, so that Explorer, the taskbar and the
# Start menu each pick a sharp one.
find_program(TERTUL_CONVERT_PROGRAM convert REQUIRED)
set(TERTUL_ICO ${CMAKE_CURRENT_BINARY_DIR}/packaging/tertul.ico)
add_custom_command(
  OUTPUT ${TERTUL_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
  COMMAND ${TERTUL_CONVERT_PROGRAM} ${_tertul_icon_pngs} ${TERTUL_ICO}
  DEPENDS ${_tertul_icon_pngs}
  COMMENT "Making tertul.ico"
  VERBATIM)
add_custom_target(tertul_icon DEPENDS ${TERTUL_ICO})

# tertul_windows_resources(<target> <description> <with icon: ON/OFF>)
function(tertul_windows_resources target description with_icon)
  set(TERTUL_PROGRAM ${target})
  set(TERTUL_DESCRIPTION "${description}")
  set(TERTUL_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/packaging/${target}.manifest)
  if(with_icon)
    set(TERTUL_ICON_LINE "1 ICON \"${TERTUL_ICO}\"")
  else()
    set(TERTUL_ICON_LINE "")
  endif()
  configure_file(${_tertul_win_dir}/tertul.manifest ${TERTUL_MANIFEST} @ONLY)
  configure_file(${_tertul_win_dir}/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/packaging/${target}.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/packaging/${target}.rc
    DIRECTORY ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/server
    PROPERTIES OBJECT_DEPENDS "${TERTUL_ICO};${TERTUL_MANIFEST}")
  add_dependencies(${target} tertul_icon)
endfunction()

# The client is a window program: no console opens beside it.
set_target_properties(tertul PROPERTIES WIN32_EXECUTABLE ON)
tertul_windows_resources(tertul "Tertul, cliente de chat" ON)
if(TARGET tertul-server)
  tertul_windows_resources(tertul-server "Servicio de chat de prueba de Tertul" ON)
endif()
