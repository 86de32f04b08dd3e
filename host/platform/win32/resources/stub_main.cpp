// A Windows GUI program that does nothing: it only carries the program's resources until the
// Windows shell exists, so they can be checked in a linked executable.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
