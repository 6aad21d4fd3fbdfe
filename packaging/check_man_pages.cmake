# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack once the files are staged and before the package is made:
# every program in bin/ has its man page. Without help2man the build makes
# none for the programs whose page comes from --help.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_INSTALL_PREFIX}")
file(GLOB programs RELATIVE "${staged}/bin" "${staged}/bin/*")
set(missing "")
foreach(program IN LISTS programs)
  if(NOT EXISTS "${staged}/share/man/man1/${program}.1.gz")
    list(APPEND missing ${program})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "no man page for ${missing}: install help2man (scripts/install-deps test), configure again and build")
endif()
