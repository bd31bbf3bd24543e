# make install: the program lives in PREFIX/lib/klapo/ together with its drum kit in
# PREFIX/lib/klapo/sounds/ (the open panel starts in the folder of the running program's own file,
# so the kit must sit beside the binary), PREFIX/bin/klapo is a relative symbolic link to it, and
# the man page, the desktop entry, the icon and the AppStream file go where their readers look.
# `make install` strips the program (cmake --install --strip).
set(KLAPO_INSTALL_DIR lib/klapo)

if(TARGET klapo)
  install(TARGETS klapo RUNTIME DESTINATION ${KLAPO_INSTALL_DIR})
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(REMOVE \"\${bindir}/klapo\")
    execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink ../${KLAPO_INSTALL_DIR}/klapo \"\${bindir}/klapo\")
    message(STATUS \"Installing: \${bindir}/klapo -> ../${KLAPO_INSTALL_DIR}/klapo\")
  ")
endif()

if(KLAPO_KIT_FILES)
  install(FILES ${KLAPO_KIT_FILES} DESTINATION ${KLAPO_INSTALL_DIR}/sounds)
endif()

# The man page carries the version.
configure_file(${CMAKE_SOURCE_DIR}/packaging/klapo.1.in ${CMAKE_BINARY_DIR}/packaging/klapo.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/klapo.1 DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.klapo.Klapo.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/klapo.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/klapo.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/klapo-48.png DESTINATION share/icons/hicolor/48x48/apps
  RENAME klapo.png)
