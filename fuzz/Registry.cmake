qx_add_fuzz(fuzz_registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegistryFuzz.cpp LIBS winport)
