# Installing and packaging: on Windows a ZIP, elsewhere a Debian package.
set(CPACK_PACKAGE_NAME zubrik)
set(CPACK_PACKAGE_VENDOR "zubrik")
# The address the project's own commits are made under; a distribution that
# packs zubrik sets its own.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zubrik developers <maintainers@users.noreply.c-seed-c3f00042.example>" CACHE STRING
  "Who answers for the packages: the Debian package's Maintainer, its changelog and copyright contact")
set(CPACK_PACKAGE_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts a Windows bitmap into a 16 x 16 pzk pixel grid")
set(CPACK_PACKAGE_DESCRIPTION "zubrik turns one Windows bitmap (BMP) into one pzk file: a headerless 16 x 16
grid of red, green, blue pixels, 768 bytes, top row first. It takes the
picture's top-left 16 x 16 pixels, centres a smaller picture and leaves the
rest black.")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # zubrik.exe and pzkview.exe, the Windows users' guide as README.txt, the
  # licence as LICENSE.txt and the licences of the runtime libraries linked
  # into both programs as LICENSE-runtime.txt, with the CR LF line ends of
  # their platform.
  install(TARGETS zubrik pzkview RUNTIME DESTINATION .)
  configure_file(doc/README-windows.txt "${CMAKE_BINARY_DIR}/doc/README.txt" @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE "${CMAKE_BINARY_DIR}/doc/LICENSE.txt" @ONLY NEWLINE_STYLE CRLF)
  configure_file(doc/runtime-licences-windows.txt "${CMAKE_BINARY_DIR}/doc/LICENSE-runtime.txt" @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_BINARY_DIR}/doc/README.txt" "${CMAKE_BINARY_DIR}/doc/LICENSE.txt"
    "${CMAKE_BINARY_DIR}/doc/LICENSE-runtime.txt" DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  # cmake --install puts what any system takes: bin/zubrik and bin/pzkview,
  # their man pages, and in share/doc/zubrik the users' guide, the licence and
  # the changelog. The Debian package carries the programs and the guide, and
  # in place of the rest what Debian's policy asks for (the "debian"
  # component, which only the package installs): the man pages compressed,
  # the machine-readable copyright file and the Debian changelog.
  include(GNUInstallDirs)
  install(TARGETS zubrik pzkview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  install(FILES doc/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md COMPONENT programs)

  set(doc "${CMAKE_BINARY_DIR}/doc")
  configure_file(doc/zubrik.1.in "${doc}/zubrik.1" @ONLY)
  configure_file(doc/pzkview.1.in "${doc}/pzkview.1" @ONLY)
  install(FILES "${doc}/zubrik.1" "${doc}/pzkview.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT upstream)
  install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT upstream)

  # The Debian changelog's first line names the version it describes.
  file(STRINGS doc/debian/changelog changelog_head LIMIT_COUNT 1)
  if(NOT changelog_head MATCHES "^zubrik \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "doc/debian/changelog does not start with version ${PROJECT_VERSION}: ${changelog_head}")
  endif()
  configure_file(doc/debian/changelog "${doc}/changelog" @ONLY)

  # Debian's machine-readable copyright file, its licence text taken from
  # LICENSE: each line indented by one space, an empty one written " .".
  file(READ LICENSE licence)
  string(FIND "${licence}" "Permission is hereby granted" permission)
  string(SUBSTRING "${licence}" ${permission} -1 licence)
  string(STRIP "${licence}" licence)
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " ZUBRIK_EXPAT_TEXT " ${licence}")
  configure_file(doc/debian/copyright.in "${doc}/copyright" @ONLY)
  install(FILES "${doc}/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

  # Man pages and the changelog go compressed, as Debian packs them: gzip -n
  # records no name and no time, so every build gives the same bytes.
  find_program(ZUBRIK_GZIP gzip REQUIRED)
  foreach(file zubrik.1 pzkview.1 changelog)
    add_custom_command(OUTPUT "${doc}/${file}.gz"
      COMMAND "${ZUBRIK_GZIP}" -9nkf "${file}"
      WORKING_DIRECTORY "${doc}"
      DEPENDS "${doc}/${file}"
      VERBATIM)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS "${doc}/zubrik.1.gz" "${doc}/pzkview.1.gz" "${doc}/changelog.gz")
  install(FILES "${doc}/zubrik.1.gz" "${doc}/pzkview.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES "${doc}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

  # One package of the components it names.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL programs debian)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link (libc6, libstdc++6, libgcc-s1), found by
  # dpkg-shlibdeps; without it cpack would declare none.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  find_program(ZUBRIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT ZUBRIK_DPKG_SHLIBDEPS)
    message(WARNING "dpkg-shlibdeps (Debian package dpkg-dev) is missing: the Debian package would declare no dependencies")
  endif()
endif()
include(CPack)
