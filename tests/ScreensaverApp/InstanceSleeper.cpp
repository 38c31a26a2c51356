// Waits a minute: a process for the instance tests to find and end.
#include <windows.h>

int main()
{
    Sleep(60000);
    return 0;
}
