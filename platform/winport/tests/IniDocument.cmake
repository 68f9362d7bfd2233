# The INI text model on its own: a text read in place against a copied one, changes, packing.
qx_add_test(winport_ini_document_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniDocumentTest.cpp LIBS winport)
