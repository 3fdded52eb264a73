// The Windows load and unload callback. The library sets up nothing and
// releases nothing, so every reason (process and thread attach and detach)
// is simply accepted. The field code is SSE2 arithmetic, which needs no
// floating-point precision setting at start-up.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
