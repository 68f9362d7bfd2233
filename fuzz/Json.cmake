# JSON text to ProtoValue: parse, write, parse again gives an equal value.
qx_add_fuzz(fuzz_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/JsonFuzz.cpp LIBS QXCommonLib BaseCore)
