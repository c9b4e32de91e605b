# What `cmake --install` puts in place, and the packages made from it:
# a .deb (CPack) on Linux; an MSI (wixl) and a portable zip for Windows.
include(GNUInstallDirs)

set(VESMIRA_MAKER "Vesmira" CACHE STRING "Maker named in the packages and the version information")
set(VESMIRA_MAINTAINER "Vesmira <info@vesmira.lt>" CACHE STRING "Maintainer of the .deb: name <address>")
set(VESMIRA_PROJECT_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX licence name for the package metadata")
set(VESMIRA_LICENSE_TEXT "All rights reserved." CACHE STRING "Licence text for the package's copyright file")
# Honours SOURCE_DATE_EPOCH, so a rebuild of a release gives the same files.
string(TIMESTAMP VESMIRA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VESMIRA_RELEASE_YEAR "%Y" UTC)
string(TIMESTAMP VESMIRA_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(VESMIRA_PACKAGES_DIR ${PROJECT_BINARY_DIR}/packages)
# The web page (web/build.sh, which ./test.sh runs before the packages are
# made): one file, the same in every package.
set(VESMIRA_WEB_PAGE ${PROJECT_SOURCE_DIR}/build/web/vesmira.html CACHE FILEPATH "The built web page the packages carry")
if(NOT EXISTS ${VESMIRA_WEB_PAGE})
  message(STATUS "No web page at ${VESMIRA_WEB_PAGE} yet: web/build.sh makes it; the packages need it")
endif()
set(_vesmira_programs)
foreach(t vesmira vesmira-convert)
  if(TARGET ${t})
    list(APPEND _vesmira_programs ${t})
  endif()
endforeach()

if(NOT WIN32)
  set(_linux ${PROJECT_SOURCE_DIR}/resources/linux)
  set(_pkg ${PROJECT_SOURCE_DIR}/packaging/linux)
  set(_gen ${PROJECT_BINARY_DIR}/packaging)
  set(_doc ${CMAKE_INSTALL_DATADIR}/doc/vesmira)

  install(TARGETS ${_vesmira_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET vesmira)
    foreach(size 16 22 24 32 48 64 128 256)
      install(FILES ${_linux}/icons/${size}x${size}/vesmira.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${_linux}/vesmira.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${_pkg}/lt.vesmira.Vesmira.metainfo.xml.in ${_gen}/lt.vesmira.Vesmira.metainfo.xml @ONLY)
    install(FILES ${_gen}/lt.vesmira.Vesmira.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${_linux}/vesmira.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${_linux}/lt/vesmira.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/lt/man1)
    # Optional for a plain `cmake --install`; the .deb's check asks for it.
    install(FILES ${VESMIRA_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/vesmira OPTIONAL)
  endif()

  configure_file(${_pkg}/copyright.in ${_gen}/copyright @ONLY)
  configure_file(${_pkg}/changelog.in ${_gen}/changelog @ONLY)
  # Debian wants the changelog compressed, without a name or time in the header.
  find_program(VESMIRA_GZIP gzip REQUIRED)
  execute_process(COMMAND ${VESMIRA_GZIP} -9nf ${_gen}/changelog RESULT_VARIABLE _gz)
  if(NOT _gz EQUAL 0)
    message(FATAL_ERROR "gzip of ${_gen}/changelog failed: ${_gz}")
  endif()
  install(FILES ${_gen}/copyright ${_gen}/changelog.gz DESTINATION ${_doc})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME vesmira)
  set(CPACK_PACKAGE_VENDOR ${VESMIRA_MAKER})
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT ${VESMIRA_MAINTAINER})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lithuanian text code page converter")
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vesmira converts plain-text files holding Lithuanian text between the DOS\n"
    "code pages 770 to 775, Windows-1257, ISO-8859-13, ISO-8859-4, ISO-8859-10,\n"
    "UTF-8 and plain ASCII, and guesses the code page of a file from its bytes.\n"
    "\n"
    "The package holds the window (vesmira, Qt) and the command-line converter\n"
    "(vesmira-convert) for scripts and batches.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_DIRECTORY ${VESMIRA_PACKAGES_DIR})
  set(CPACK_STRIP_FILES ON)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_PRE_BUILD_SCRIPTS ${_pkg}/compress-man.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VESMIRA_WEB_ADDRESS})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Qt loads its window-system plugin at run time, so shlibdeps cannot see it.
  if(TARGET vesmira)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  endif()
  # cpack installs what is built without building every test program first
  # (./test.sh builds the packaged programs alone: build preset linux-programs).
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
  include(CPack)
  return()
endif()

# Windows: the programs for `cmake --install`; the packages are made straight
# from the build (one folder, no DLLs).
install(TARGETS ${_vesmira_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT TARGET vesmira OR NOT TARGET vesmira-convert)
  vesmira_left_out("the MSI and the zip" "they hold both programs, and this build makes only vesmira-convert")
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VESMIRA_ZIP_ARCH win64)
else()
  set(VESMIRA_ZIP_ARCH win32)
endif()
set(_win ${PROJECT_SOURCE_DIR}/packaging/windows)
set(_zipname Vesmira-${PROJECT_VERSION}-${VESMIRA_ZIP_ARCH})
set(_stage ${VESMIRA_PACKAGES_DIR}/${_zipname})
file(MAKE_DIRECTORY ${VESMIRA_PACKAGES_DIR})
set(_readme ${PROJECT_BINARY_DIR}/packaging/README.txt)
configure_file(${_win}/README.txt.in ${_readme} @ONLY NEWLINE_STYLE WIN32)

# Portable copy: the empty vesmira.ini beside the programs keeps the settings there.
add_custom_command(OUTPUT ${VESMIRA_PACKAGES_DIR}/${_zipname}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage} ${_zipname}.zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vesmira> $<TARGET_FILE:vesmira-convert> ${_readme} ${VESMIRA_WEB_PAGE} ${_stage}/
  COMMAND ${CMAKE_COMMAND} -E touch ${_stage}/vesmira.ini
  COMMAND ${CMAKE_COMMAND} -E tar cf ${_zipname}.zip --format=zip ${_zipname}
  WORKING_DIRECTORY ${VESMIRA_PACKAGES_DIR}
  DEPENDS vesmira vesmira-convert ${_readme} ${VESMIRA_WEB_PAGE}
  COMMENT "Portable zip ${_zipname}.zip"
  VERBATIM)
set(_packages ${VESMIRA_PACKAGES_DIR}/${_zipname}.zip)

# The MSI holds the 64-bit programs, the ones we ship and test.
find_program(VESMIRA_WIXL wixl)
find_program(VESMIRA_MSIBUILD msibuild)
if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND VESMIRA_WIXL AND VESMIRA_MSIBUILD)
  set(VESMIRA_MSI_VERSION ${PROJECT_VERSION})
  # wixl takes only paths relative to the .wxs.
  set(_wxsdir ${PROJECT_BINARY_DIR}/packaging)
  file(RELATIVE_PATH VESMIRA_ICO ${_wxsdir} ${PROJECT_SOURCE_DIR}/resources/windows/vesmira.ico)
  file(RELATIVE_PATH _bin ${_wxsdir} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set(VESMIRA_EXE "${_bin}/$<TARGET_FILE_NAME:vesmira>")
  set(VESMIRA_CONVERT_EXE "${_bin}/$<TARGET_FILE_NAME:vesmira-convert>")
  file(RELATIVE_PATH VESMIRA_WEB_HTML ${_wxsdir} ${VESMIRA_WEB_PAGE})
  configure_file(${_win}/vesmira.wxs.in ${_wxsdir}/vesmira.wxs.gen @ONLY)
  file(GENERATE OUTPUT ${_wxsdir}/vesmira.wxs INPUT ${_wxsdir}/vesmira.wxs.gen)
  configure_file(${_win}/upgrade.idt.in ${_wxsdir}/Upgrade.idt @ONLY)
  set(_msi ${VESMIRA_PACKAGES_DIR}/Vesmira-${PROJECT_VERSION}-x64.msi)
  # wixl knows no Environment element and no same-version upgrade, so the
  # PATH entry, its two actions and an inclusive upgrade range (attributes
  # 1 + 512: a rebuild of the same version replaces the installed one instead
  # of sitting beside it) are written into its MSI with msibuild.
  add_custom_command(OUTPUT ${_msi}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VESMIRA_PACKAGES_DIR}
    COMMAND ${VESMIRA_WIXL} --arch x64 --output ${_msi}.tmp vesmira.wxs
    COMMAND ${VESMIRA_MSIBUILD} ${_msi}.tmp -i ${_win}/environment.idt
      -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
      -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
      -i ${_wxsdir}/Upgrade.idt
    COMMAND ${CMAKE_COMMAND} -E rename ${_msi}.tmp ${_msi}
    DEPENDS vesmira vesmira-convert ${VESMIRA_WEB_PAGE} ${_win}/vesmira.wxs.in ${_win}/environment.idt ${_win}/upgrade.idt.in
      ${PROJECT_SOURCE_DIR}/resources/windows/vesmira.ico
    WORKING_DIRECTORY ${_wxsdir}
    COMMENT "Installer Vesmira-${PROJECT_VERSION}-x64.msi"
    VERBATIM)
  list(APPEND _packages ${_msi})
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  message(STATUS "wixl or msibuild not found: no MSI (Debian packages wixl, msitools)")
endif()
add_custom_target(vesmira_packages ALL DEPENDS ${_packages})
