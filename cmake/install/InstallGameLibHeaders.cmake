# Run at install time (install(CODE) includes it with SOURCE_DIR, DEST and UNITS set): installs the
# game library's public headers below DEST ("include/QXGameLib"), so that a consumer writes
# #include <QXGameLib/GameCenter/GameCenter.h> and the unit folders (Config/, frame/, Updater/ ...)
# never land on its include path by themselves. Inside the tree the units include each other as
# "Config/X.h"; the installed copies say "QXGameLib/Config/X.h". The test folders and the test
# seams (*Testing.h) are not installed.
string(REPLACE ";" "|" units_alternation "${UNITS}")
file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h)
foreach(rel IN LISTS headers)
  if(rel MATCHES "(^|/)tests/" OR rel MATCHES "Testing\\.h$")
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${rel} text)
  string(REGEX REPLACE "#include \"(${units_alternation})/" "#include \"QXGameLib/\\1/" text "${text}")
  set(target $ENV{DESTDIR}${DEST}/${rel})
  message(STATUS "Installing: ${target}")
  file(WRITE ${target} "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${target})
endforeach()
