# What `cmake --install` puts on a Linux system: the programs, the menu entry
# with its icons, AppStream data, the man page, the udev rules and the
# package's documentation. Included at the end of the top CMakeLists.txt, after
# every target exists.
include(GNUInstallDirs)

set(TRELLIS_APP_ID com.vireoaudio.Trellis)
set(TRELLIS_PACKAGE_NAME vireo-trellis)
set(TRELLIS_RELEASE_DATE 2026-12-13)
set(TRELLIS_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 00:00:00 +0000")
set(TRELLIS_PACKAGE_MAINTAINER "Vireo Audio <trellis@vireoaudio.com>"
    CACHE STRING "Maintainer of the Debian package")
# udev reads rules below /usr/lib/udev (and /etc/udev), never below /usr/local.
set(TRELLIS_UDEV_RULES_DIR "lib/udev/rules.d"
    CACHE STRING "Folder of udev rules, relative to the install prefix unless absolute")

set(TRELLIS_LINUX_DIR "${CMAKE_SOURCE_DIR}/resources/linux")
set(TRELLIS_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated/linux")
# Where the package puts the rules, for the man page.
if(IS_ABSOLUTE "${TRELLIS_UDEV_RULES_DIR}")
    set(TRELLIS_UDEV_RULES_FILE "${TRELLIS_UDEV_RULES_DIR}/70-vireo-trellis.rules")
else()
    set(TRELLIS_UDEV_RULES_FILE "/usr/${TRELLIS_UDEV_RULES_DIR}/70-vireo-trellis.rules")
endif()

configure_file("${TRELLIS_LINUX_DIR}/${TRELLIS_APP_ID}.metainfo.xml.in"
               "${TRELLIS_GENERATED_DIR}/${TRELLIS_APP_ID}.metainfo.xml" @ONLY)
configure_file("${TRELLIS_LINUX_DIR}/trellis.1.in" "${TRELLIS_GENERATED_DIR}/trellis.1" @ONLY)
configure_file("${TRELLIS_LINUX_DIR}/trellis-speaker-sim.1.in" "${TRELLIS_GENERATED_DIR}/trellis-speaker-sim.1" @ONLY)
configure_file("${TRELLIS_LINUX_DIR}/changelog.in" "${TRELLIS_GENERATED_DIR}/changelog" @ONLY)
set(TRELLIS_MAN_PAGES trellis.1 trellis-speaker-sim.1)
if(TARGET trellis-cli)
    configure_file("${TRELLIS_LINUX_DIR}/trellis-cli.1.in" "${TRELLIS_GENERATED_DIR}/trellis-cli.1" @ONLY)
    list(APPEND TRELLIS_MAN_PAGES trellis-cli.1)
endif()

# Debian wants manual pages and changelogs compressed, reproducibly (-n: no name or time stamp).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TRELLIS_COMPRESSED)
foreach(name ${TRELLIS_MAN_PAGES} changelog)
    add_custom_command(
        OUTPUT "${TRELLIS_GENERATED_DIR}/${name}.gz"
        COMMAND "${GZIP_PROGRAM}" -9nc "${TRELLIS_GENERATED_DIR}/${name}" > "${TRELLIS_GENERATED_DIR}/${name}.gz"
        DEPENDS "${TRELLIS_GENERATED_DIR}/${name}"
        VERBATIM)
    list(APPEND TRELLIS_COMPRESSED "${TRELLIS_GENERATED_DIR}/${name}.gz")
endforeach()
add_custom_target(trellis_install_files ALL DEPENDS ${TRELLIS_COMPRESSED})

install(TARGETS trellis RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(PROGRAMS "$<TARGET_FILE:speaker-sim>" DESTINATION "${CMAKE_INSTALL_BINDIR}"
        RENAME trellis-speaker-sim)
# install(PROGRAMS) is not stripped by `cmake --install --strip` (and CPack); do it here.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/trellis-speaker-sim\")
    endif()")
if(TARGET trellis-cli)
    install(TARGETS trellis-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(FILES "${TRELLIS_LINUX_DIR}/trellis-cli.bash-completion"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
            RENAME trellis-cli)
endif()

install(FILES "${TRELLIS_LINUX_DIR}/${TRELLIS_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size 48 128 256)
    install(FILES "${TRELLIS_LINUX_DIR}/icons/${TRELLIS_APP_ID}-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${TRELLIS_APP_ID}.png")
endforeach()
install(FILES "${TRELLIS_LINUX_DIR}/icons/${TRELLIS_APP_ID}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${TRELLIS_GENERATED_DIR}/${TRELLIS_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
list(TRANSFORM TRELLIS_MAN_PAGES APPEND ".gz" OUTPUT_VARIABLE TRELLIS_MAN_PAGE_FILES)
list(TRANSFORM TRELLIS_MAN_PAGE_FILES PREPEND "${TRELLIS_GENERATED_DIR}/")
install(FILES ${TRELLIS_MAN_PAGE_FILES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${TRELLIS_LINUX_DIR}/70-vireo-trellis.rules" DESTINATION "${TRELLIS_UDEV_RULES_DIR}")
# The example profiles and firmware package that the README, the manual pages
# and --help use.
install(FILES "${CMAKE_SOURCE_DIR}/resources/examples/example-profiles.json"
              "${CMAKE_SOURCE_DIR}/resources/examples/example-profiles.bin"
              "${CMAKE_SOURCE_DIR}/resources/examples/firmware/calix2-example.fw"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/${TRELLIS_PACKAGE_NAME}/examples")
install(FILES "${TRELLIS_LINUX_DIR}/copyright" "${TRELLIS_GENERATED_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${TRELLIS_PACKAGE_NAME}")
