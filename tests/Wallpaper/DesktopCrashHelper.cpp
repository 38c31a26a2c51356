// A wallpaper run that ends hard: it saves the user's desktop, changes it as
// the overlay wallpaper does (over the stand-in presenter) and then ends its
// own process without any clean-up, as a crash or a forced end would.
//   DesktopCrashHelper <background picture> <user's picture> <user's style> <user's colour>
// Wine keeps the desktop picture and colour per process, so the helper first
// shows itself the user's desktop that the test set in its own process.
#include "DesktopTestSupport.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    DesktopFixture::Apply(argv[2], argv[3], static_cast<COLORREF>(std::strtoul(argv[4], nullptr, 10)));
    RenderToDesktop desktop;
    desktop.SetBackgroundPath(argv[1]);
    desktop.AttachRenderer(new FakeOverlay, true);
    if (FAILED(desktop.SaveWallpaper()) || FAILED(desktop.SetBackgroundWallpaper()) ||
        FAILED(desktop.SetKeyColorBackground()))
        return 3;
    TerminateProcess(GetCurrentProcess(), 9);
    return 4;
}
