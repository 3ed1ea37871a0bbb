# Run by `cmake --install`: writes the desktop entry with the installed program's full path in
# its Exec line, made from the prefix of this install (--prefix, else CMAKE_INSTALL_PREFIX), so
# that links open wherever the program went, on the search path or not.
#
# Set by the install rule: VORNA_DESKTOP_SOURCE (the entry with Exec=vorna), VORNA_BINDIR and
# VORNA_DATADIR (GNUInstallDirs' folders, relative to the prefix or absolute).

foreach(folder BINDIR DATADIR)
  if(IS_ABSOLUTE "${VORNA_${folder}}")
    set(${folder} "${VORNA_${folder}}")
  else()
    set(${folder} "${CMAKE_INSTALL_PREFIX}/${VORNA_${folder}}")
  endif()
endforeach()
set(program "${BINDIR}/vorna")
if(program MATCHES "[\r\n]")
  message(FATAL_ERROR "The install prefix holds a line break, which a desktop entry cannot carry: ${program}")
endif()

# The desktop entry specification's Exec rules: a literal % doubled; an argument with a
# reserved character quoted, with " ` $ \ escaped inside the quotes; then the string escape
# of every value, which doubles each backslash again.
string(REPLACE "%" "%%" argument "${program}")
if(argument MATCHES "[] \t\"'\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" argument "${argument}")
  string(REPLACE "\"" "\\\"" argument "${argument}")
  string(REPLACE "`" "\\`" argument "${argument}")
  string(REPLACE "$" "\\$" argument "${argument}")
  set(argument "\"${argument}\"")
endif()
string(REPLACE "\\" "\\\\" argument "${argument}")

file(READ "${VORNA_DESKTOP_SOURCE}" entry)
string(REGEX REPLACE "\nExec=vorna " "\nExec=${argument} " installed "${entry}")
if(installed STREQUAL entry)
  message(FATAL_ERROR "${VORNA_DESKTOP_SOURCE} has no \"Exec=vorna \" line to complete")
endif()

set(destination "$ENV{DESTDIR}${DATADIR}/applications/vorna.desktop")
message(STATUS "Installing: ${destination}")
file(WRITE "${destination}" "${installed}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
