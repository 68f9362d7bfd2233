# The service's reading of agent messages: typed values and the main client's JSON form.
qx_add_fuzz(fuzz_agent_message SOURCES ${CMAKE_CURRENT_LIST_DIR}/AgentMessageFuzz.cpp LIBS QXGameLib)
