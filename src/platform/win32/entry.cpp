#include <windows.h>

// Loading runs static initialisation only; no port, thread or scope is
// touched here, and every reason for the call is answered with success.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
