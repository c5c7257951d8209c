// Opens the plug-in's "editor" view the way a Linux host does: attached to an X11 window,
// with a frame that offers the run loop the view asks for. It captures the window with
// ImageMagick's import, closes the view, opens a new one and captures again. Like many hosts
// it runs in the "C" locale whatever its environment says, and checks that it still does.
//
//   tallyhoard_window_host BUNDLE FIRST.png SECOND.png

#include "VstHost.h"

#include <X11/Xlib.h>

#include <clocale>
#include <cstdio>
#include <string>

using namespace Steinberg;

static bool showAndCapture (vsthost::PluginInstance& instance, Display* display, const std::string& capture)
{
    IPtr<IPlugView> view = owned (instance.controller().createView (Vst::ViewType::kEditor));
    if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return false;

    ViewRect size {};
    view->getSize (&size);
    std::printf ("view size %d x %d, resizable: %s\n", size.getWidth(), size.getHeight(),
                 view->canResize() == kResultTrue ? "yes" : "no");

    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0,
                                             (unsigned) size.getWidth(), (unsigned) size.getHeight(), 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);

    vsthost::PlugFrame frame;
    view->setFrame (&frame);

    if (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) != kResultOk)
        return false;

    frame.run (1500);   // long enough for the first paint
    XSync (display, False);

    const auto command = "import -window " + std::to_string (window) + " '" + capture + "'";
    const bool captured = std::system (command.c_str()) == 0;

    view->removed();
    view->setFrame (nullptr);
    frame.run (100);

    XDestroyWindow (display, window);
    XSync (display, False);
    return captured;
}

static bool localeIsStillC()
{
    const std::string locale = std::setlocale (LC_ALL, nullptr);
    char number[16];
    std::snprintf (number, sizeof (number), "%.1f", 0.5);

    if (locale == "C" && std::string (number) == "0.5")
        return true;

    std::fprintf (stderr, "the plug-in changed the host's locale to %s: 0.5 now prints as %s\n", locale.c_str(), number);
    return false;
}

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: tallyhoard_window_host BUNDLE FIRST.png SECOND.png\n");
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 1;
    }

    int status = 0;
    {
        vsthost::LoadedModule module (argv[1]);
        vsthost::PluginInstance instance (module);

        for (int i = 2; i <= 3; ++i)
        {
            if (! showAndCapture (instance, display, argv[i]))
            {
                std::fprintf (stderr, "could not open and capture the view\n");
                status = 1;
                break;
            }
        }
    }

    XCloseDisplay (display);

    if (! localeIsStillC())
        status = 1;

    return status;
}
