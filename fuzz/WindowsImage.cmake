qx_add_fuzz(fuzz_windows_image SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowsImageFuzz.cpp LIBS winport)
