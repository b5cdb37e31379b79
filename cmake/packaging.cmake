# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package on Linux, a zip from the Windows cross build.
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME hoardscanner)
set(CPACK_PACKAGE_VENDOR "The hoardscanner developers")
set(CPACK_PACKAGE_CONTACT "The hoardscanner developers <hoardscanner@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show what uses disk space; find duplicate files")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # One folder: the programs and the console launcher, a copy of the program
  # named .com that a console runs in place of the .exe.
  install(TARGETS hoardscanner hoardscanner-app RUNTIME DESTINATION .)
  # Copied from the installed program, so that it is stripped alike.
  install(CODE "file(COPY_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/hoardscanner.exe\"
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/hoardscanner.com\")")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  install(TARGETS hoardscanner hoardscanner-app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(program hoardscanner hoardscanner-app)
    configure_file(docs/man/${program}.1.in man/${program}.1 @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES completions/${program}.bash RENAME ${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endforeach()
  # zsh on Debian reads the system's completions from vendor-completions and
  # the local ones from site-functions; the prefix is known only when
  # installing (the Debian package installs to /usr).
  install(CODE "
    set(zsh_folder site-functions)
    if(CMAKE_INSTALL_PREFIX STREQUAL /usr)
      set(zsh_folder vendor-completions)
    endif()
    file(INSTALL ${PROJECT_SOURCE_DIR}/completions/_hoardscanner ${PROJECT_SOURCE_DIR}/completions/_hoardscanner-app
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${zsh_folder}\")")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # dpkg-shlibdeps names the libraries' packages: libc6, libgcc-s1,
  # libstdc++6, libxxhash0, libssl3 (libcrypto), liburing2 and zlib1g.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The window opens in the browser through xdg-open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
endif()
include(CPack)
