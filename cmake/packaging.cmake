# The install rules, the compressed manual page and changelog, and the Debian
# package (cmake --build build --target deb).

# Installing puts the programs in bin/, their manual pages in share/man/man1/
# and the copyright file and changelog in share/doc/quilta/. The page and
# the changelog are shipped compressed, as Debian ships them; -n keeps the
# name and time out of the gzip header, so every build holds the same bytes.
include(GNUInstallDirs)
foreach(doc quilta.1 quilta-split.1 packaging/changelog)
  get_filename_component(doc_name ${doc} NAME)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${doc_name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${doc} ${CMAKE_BINARY_DIR}/${doc_name}
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/${doc_name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${doc}
    VERBATIM)
endforeach()
add_custom_target(man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/quilta.1.gz ${CMAKE_BINARY_DIR}/quilta-split.1.gz
                                       ${CMAKE_BINARY_DIR}/changelog.gz)
# Directories get the same modes whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS quilta quilta-split RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and every package) keeps no
# symbol the loader does not need, nor the compiler's .comment and .note.
foreach(program quilta quilta-split)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                              --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/quilta.1.gz ${CMAKE_BINARY_DIR}/quilta-split.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package of the three: cmake --build build --target deb builds
# the program again with Debian's flags in build/deb-build/ and leaves
# quilta_<version>_<arch>.deb in build/. cpack in a tree configured with
# -DQUILTA_DEB_FLAGS=ON does the same in that tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilta)
set(CPACK_PACKAGE_VENDOR "Quilta authors")
# There is no mailbox behind the project: the .invalid domain can never
# receive mail, and says so, where a made-up working-looking address would
# mislead. Debian's tools need an address of the mailbox form here.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quilta authors <no-mailbox@quilta.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "join and decode a uuencoded or xxencoded file sent in pieces")
set(CPACK_PACKAGE_DESCRIPTION
    "Quilta rebuilds a file that was sent as several text pieces, PART.001,
PART.002 and so on, carrying one uuencoded or xxencoded file among mail or
news headers. It joins the encoded lines of all pieces into temp.uue,
decodes that into the file named on its begin line, and deletes the pieces.
quilta-split makes those pieces of saved articles or a mailbox, in the
order of the part marks in their subjects.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library dependencies come from what the binary links, not from a list
# that could go stale.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Read by cpack when it runs: dates every file of the package by the last
# commit, so that two builds of one commit give the same bytes.
configure_file(cmake/cpack_project_config.cmake.in ${CMAKE_BINARY_DIR}/cpack_project_config.cmake
               @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_project_config.cmake)
include(CPack)
add_custom_target(deb
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBUILD_DIR=${CMAKE_BINARY_DIR}/deb-build
          -DOUT_DIR=${CMAKE_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/build_package.cmake
  USES_TERMINAL VERBATIM)
