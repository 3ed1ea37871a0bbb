# Fails when a source reaches past simdjson's public interface: an include of one of its
# internal headers (anything under simdjson/), or a use of simdjson::internal, whose layout
# and calls change between releases (its dom_parser_implementation did in 3.x).
#
#   cmake -DROOTS=<dir;dir...> [-DSTAMP=<file>] -P check_simdjson_public.cmake
#   cmake -DFILES=<file;file...> -P check_simdjson_public.cmake
set(files ${FILES})
foreach(root IN LISTS ROOTS)
  file(GLOB_RECURSE found ${root}/*.cpp ${root}/*.hpp ${root}/*.h ${root}/*.cc)
  list(APPEND files ${found})
endforeach()
set(bad "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "simdjson::internal|internal::dom_parser_implementation|#[ \t]*include[ \t]*[<\"]simdjson/")
  foreach(line IN LISTS lines)
    string(APPEND bad "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "simdjson is used past its public interface (simdjson.h and its documented calls):${bad}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
