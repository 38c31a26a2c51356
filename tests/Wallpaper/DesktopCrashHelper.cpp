// A wallpaper run that ends hard: it saves the user's desktop, changes it as
// the overlay wallpaper does (over the stand-in presenter) and then ends its
// own process without any clean-up, as a crash or a forced end would.
//   DesktopCrashHelper <background picture path>
#include "DesktopTestSupport.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    RenderToDesktop desktop;
    desktop.SetBackgroundPath(argv[1]);
    desktop.AttachRenderer(new FakeOverlay, true);
    if (FAILED(desktop.SaveWallpaper()) || FAILED(desktop.SetBackgroundWallpaper()) ||
        FAILED(desktop.SetKeyColorBackground()))
        return 3;
    TerminateProcess(GetCurrentProcess(), 9);
    return 4;
}
