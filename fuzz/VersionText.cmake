# The three-part version rule against the C library's swscanf.
qx_add_fuzz(fuzz_version_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/VersionTextFuzz.cpp LIBS QXGameLib)
