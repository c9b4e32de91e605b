# Windows resources: include() this file from any CMakeLists.txt; it sets, in
# the caller's scope,
#   VESMIRA_WINDOWS_RC   the .rc of the windowed program (icon, manifest, version)
#   VESMIRA_CONVERT_RC   the .rc of vesmira-convert (icon, console manifest, version)
# Add the one you need to the sources of an executable (WIN32 only).
if(NOT WIN32)
  return()
endif()
enable_language(RC)

set(VESMIRA_WINDOWS_RES_DIR "${CMAKE_CURRENT_LIST_DIR}")
if(NOT DEFINED VESMIRA_MAKER)
  set(VESMIRA_MAKER "Vesmira")
endif()
if(NOT DEFINED VESMIRA_COPYRIGHT)
  set(VESMIRA_COPYRIGHT "Copyright (C) ${VESMIRA_MAKER}")
endif()
set(_vesmira_v "${PROJECT_VERSION_MAJOR}" "${PROJECT_VERSION_MINOR}" "${PROJECT_VERSION_PATCH}" "${PROJECT_VERSION_TWEAK}")
list(TRANSFORM _vesmira_v REPLACE "^$" "0")
list(JOIN _vesmira_v "," VESMIRA_RC_VERSION_BINARY)
list(JOIN _vesmira_v "." VESMIRA_RC_VERSION_TEXT)

set(_vesmira_rc_out "${PROJECT_BINARY_DIR}/resources/windows")
configure_file("${VESMIRA_WINDOWS_RES_DIR}/vesmira.rc.in" "${_vesmira_rc_out}/vesmira.rc" @ONLY)
configure_file("${VESMIRA_WINDOWS_RES_DIR}/vesmira-convert.rc.in" "${_vesmira_rc_out}/vesmira-convert.rc" @ONLY)
set(VESMIRA_WINDOWS_RC "${_vesmira_rc_out}/vesmira.rc")
set(VESMIRA_CONVERT_RC "${_vesmira_rc_out}/vesmira-convert.rc")

# The resource compiler reads these files itself; rebuild when they change
# (for targets made in the including folder).
set(_vesmira_rc_inputs
  "${VESMIRA_WINDOWS_RES_DIR}/resource_ids.h" "${VESMIRA_WINDOWS_RES_DIR}/version.rci"
  "${VESMIRA_WINDOWS_RES_DIR}/vesmira.ico")
set_source_files_properties("${VESMIRA_WINDOWS_RC}" PROPERTIES OBJECT_DEPENDS "${_vesmira_rc_inputs};${VESMIRA_WINDOWS_RES_DIR}/vesmira.manifest")
set_source_files_properties("${VESMIRA_CONVERT_RC}" PROPERTIES OBJECT_DEPENDS "${_vesmira_rc_inputs};${VESMIRA_WINDOWS_RES_DIR}/vesmira-convert.manifest")
unset(_vesmira_v)
unset(_vesmira_rc_out)
unset(_vesmira_rc_inputs)
