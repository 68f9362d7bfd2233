// The library's entry point does nothing: every object comes into being when first asked for.
#include "winport/Types.h"

extern "C" BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
