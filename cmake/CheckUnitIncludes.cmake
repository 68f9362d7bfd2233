# cmake -DUNIT=U -DALLOWED="U;A;B" -DUNITS="all;units" -DFILES="f1;f2" -DSTAMP=file -P CheckUnitIncludes.cmake
# Fails when a file of game library unit U includes a header of another unit that ALLOWED does
# not hold (QXGameLib/CMakeLists.txt declares what each unit may include); writes STAMP otherwise.
cmake_minimum_required(VERSION 3.25)
set(faults "")
foreach(file IN LISTS FILES)
  if(file STREQUAL "")
    continue()
  endif()
  file(STRINGS ${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(([A-Za-z0-9_]+)/[^\"]*)\"")
      set(header ${CMAKE_MATCH_1})
      set(unit ${CMAKE_MATCH_2})
      if(unit IN_LIST UNITS AND NOT unit IN_LIST ALLOWED)
        get_filename_component(name ${file} NAME)
        string(APPEND faults "${name}:${number}: unit ${UNIT} includes \"${header}\", but ${UNIT} does not "
               "depend on ${unit}: declare the dependency in the unit table of QXGameLib/CMakeLists.txt "
               "(it must keep the table free of cycles), or move the shared code to a unit both use\n")
      endif()
    endif()
  endforeach()
endforeach()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "${faults}")
endif()
file(WRITE ${STAMP} "")
