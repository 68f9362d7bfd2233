# The server game list through the conversion and the reading, and game list text through
# ReadGameListEx.
qx_add_fuzz(fuzz_gamelist_answer SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameListAnswerFuzz.cpp LIBS QXGameLib)
qx_add_fuzz(fuzz_gamelist_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameListTextFuzz.cpp LIBS QXGameLib)
