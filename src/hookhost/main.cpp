// hookhost <port>: installs the window hook for the given UDP port and keeps it until its hidden
// window of class "50468c65-d35c-46e0-8c97-7c3b01744898" is asked to close.

#include "hookcore/hookcore.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

void say(const char* line)
{
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

// The port starts at the first digit of the command line, its last character excepted; without
// such a digit the line is read from its start.
int portOf(const std::string& line)
{
    size_t start = 0;
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(line[i]))) {
            start = i;
            break;
        }
    return std::atoi(line.c_str() + start);
}

} // namespace

int main(int argc, char* argv[])
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    const int port = portOf(line);
    if (port == 0) {
        say("Nortavex::HookHost / Must specifiy notification port.");
        return -1;
    }
    say(setupHook(port) ? "Nortavex::HookHost / Hook Installed."
                        : "Nortavex::HookHost / Could not install hook.");

    Display* d = XOpenDisplay(nullptr);
    Window window = 0;
    Atom deleteWindow = 0;
    if (d) {
        window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
        char instance[] = "50468c65-d35c-46e0-8c97-7c3b01744898";
        XClassHint hint;
        hint.res_name = instance;
        hint.res_class = instance;
        XSetClassHint(d, window, &hint);
        deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d, window, &deleteWindow, 1);
        XFlush(d);
        for (;;) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == deleteWindow) {
                XDestroyWindow(d, window);
                break;
            }
        }
        XCloseDisplay(d);
    }
    if (!closeHook())
        say("Nortavex::HookHost / Could not close hook.");
    return 0;
}
