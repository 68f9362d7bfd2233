# Included by folders whose targets are declared in *.cmake files beside it, one file per unit, so
# that units can be added without touching a shared list.
file(GLOB _qx_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
list(SORT _qx_parts)
foreach(_qx_part IN LISTS _qx_parts)
  include(${_qx_part})
endforeach()
