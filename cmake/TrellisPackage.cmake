# `make package` (the `package` target): the Debian package
# build/vireo-trellis_<version>_<arch>.deb from the install rules of
# TrellisInstall.cmake.
find_program(DPKG_PROGRAM dpkg)
if(DPKG_PROGRAM)
    execute_process(COMMAND "${DPKG_PROGRAM}" --print-architecture
                    OUTPUT_VARIABLE TRELLIS_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
    set(TRELLIS_DEB_ARCHITECTURE amd64)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${TRELLIS_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vireo Audio")
set(CPACK_PACKAGE_CONTACT "${TRELLIS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure Vireo Audio Calix 2 loudspeakers over USB")

set(CPACK_DEBIAN_PACKAGE_NAME "${TRELLIS_PACKAGE_NAME}")
set(CPACK_DEBIAN_FILE_NAME "${TRELLIS_PACKAGE_NAME}_${PROJECT_VERSION}_${TRELLIS_DEB_ARCHITECTURE}.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${TRELLIS_DEB_ARCHITECTURE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRELLIS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Trellis finds the Calix 2 DSP studio loudspeakers that are plugged in over
USB and shows one row per loudspeaker: rename it, switch, store and clear
its profile slots, mute it, switch its Zizozor mode and link loudspeakers
into a group that follows a master. It uploads Sonarworks room-correction
profiles, switches to measurement mode and updates the firmware with
avrdude.
.
The package also holds trellis-speaker-sim, a simulated loudspeaker to try
Trellis without hardware.")
# The libraries the programs link are found by dpkg-shlibdeps (Crypto++ is linked
# statically and needs nothing at run time). JUCE opens the
# X11 libraries at run time (dlopen), so they are named here, as is a font:
# JUCE draws no text without one. JUCE finds the font folders by reading
# /etc/fonts/fonts.conf itself, which fontconfig-config provides. avrdude programs the firmware and brings the
# udev rule that gives desktop users access to the loudspeakers' ports.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "avrdude, libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1, fontconfig-config, fonts-dejavu-core")
# Packed relative relocations need glibc 2.36; dpkg-shlibdeps sees symbols, not that.
if(TRELLIS_LINKER_PACKS_RELOCATIONS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6 (>= 2.36)")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
