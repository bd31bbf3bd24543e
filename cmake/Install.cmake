# make install: the program lives in PREFIX/lib/klapo/ together with its drum kit in
# PREFIX/lib/klapo/sounds/ (the open panel starts in the folder of the running program's own file,
# so the kit must sit beside the binary), PREFIX/bin/klapo is a relative symbolic link to it, and
# the desktop entry and icon go where desktops look for them.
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

install(FILES ${CMAKE_SOURCE_DIR}/packaging/klapo.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/klapo.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/klapo-48.png DESTINATION share/icons/hicolor/48x48/apps
  RENAME klapo.png)
