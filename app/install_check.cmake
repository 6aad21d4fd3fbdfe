# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh folder and checks that the programs, the
# manual, the desktop entry (with its virtual microphone action) and the icon
# at each size land where the desktop looks for them, named after the
# software centres' id, and that share/doc holds only the package's own
# documents: a machine may leave that folder out.
# cmake -DBUILD_DIR=... -DPREFIX=... -DAPPSTREAM_ID=... "-DICON_SIZES=32;48;..." -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected
  bin/quarvel
  bin/quarvel-render
  bin/quarvel-virtual-mic
  share/quarvel/manual.html
  share/applications/${APPSTREAM_ID}.desktop
  share/icons/hicolor/scalable/apps/${APPSTREAM_ID}.svg)
foreach(size IN LISTS ICON_SIZES)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APPSTREAM_ID}.png)
endforeach()
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/${APPSTREAM_ID}.desktop entry)
foreach(line "Exec=quarvel" "Icon=${APPSTREAM_ID}" "Name=Quarvel Audio DSP" "Type=Application" "Actions=virtual-mic;"
    "[Desktop Action virtual-mic]" "Name=Quarvel Audio DSP (virtual microphone)" "Exec=quarvel-virtual-mic")
  string(FIND "${entry}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks \"${line}\"")
  endif()
endforeach()
# About opens manual.html from the working directory the entry starts in:
# the manual's folder in this installation.
string(REGEX MATCH "\nPath=([^\n]*)\n" path_line "${entry}")
if(NOT CMAKE_MATCH_1 STREQUAL "${PREFIX}/share/quarvel")
  message(FATAL_ERROR "desktop entry's Path (${CMAKE_MATCH_1}) is not the manual's folder ${PREFIX}/share/quarvel")
endif()
file(GLOB_RECURSE documents RELATIVE ${PREFIX}/share/doc ${PREFIX}/share/doc/*)
if(NOT documents STREQUAL "quarvel/changelog.gz;quarvel/copyright")
  message(FATAL_ERROR "share/doc should hold only quarvel/changelog.gz and quarvel/copyright; it holds: ${documents}")
endif()
message(STATUS "installed: ${expected}")
