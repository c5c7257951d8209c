// Opens the plug-in's "editor" view the way a host does: attached to a top-level window of
// the host's (an X11 window on Linux, an HWND on Windows), with a frame that serves the view.
// It captures the window, closes the view, opens a new one and captures again. Like many
// hosts it runs in the "C" locale whatever its environment says, and checks that it still
// does.
//
//   tallyhoard_window_host BUNDLE FIRST SECOND
//
// The captures are PNG files on Linux (ImageMagick's import) and BMP files on Windows (read
// back from the screen with GDI, so they show what the user sees).

#include "VstHost.h"

#if SMTG_OS_WINDOWS
 #include <windows.h>
#else
 #include <X11/Xlib.h>
#endif

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Steinberg;

#if SMTG_OS_WINDOWS
/** A host's top-level window with a client area of the view's size. */
class HostWindow
{
public:
    HostWindow (int width, int height)
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = className;
        RegisterClassW (&windowClass);   // fails harmlessly when the class already exists

        window = CreateWindowExW (0, className, L"Tallyhoard window test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                  0, 0, width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window == nullptr)
            throw std::runtime_error ("cannot create a window");
    }

    ~HostWindow() { DestroyWindow (window); }

    void* handle() const              { return window; }
    static FIDString platformType()   { return kPlatformTypeHWND; }

    /** Writes the client area as the screen shows it to a 24-bit BMP file. */
    bool capture (const std::string& file) const
    {
        RECT client {};
        GetClientRect (window, &client);
        POINT origin {};
        ClientToScreen (window, &origin);

        const int width = client.right, height = client.bottom;
        HDC screen = GetDC (nullptr);
        HDC memory = CreateCompatibleDC (screen);
        HBITMAP bitmap = CreateCompatibleBitmap (screen, width, height);
        auto* previous = SelectObject (memory, bitmap);
        const bool copied = BitBlt (memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != 0;
        SelectObject (memory, previous);

        BITMAPINFOHEADER info {};
        info.biSize = sizeof (info);
        info.biWidth = width;
        info.biHeight = -height;   // rows from the top
        info.biPlanes = 1;
        info.biBitCount = 24;
        info.biCompression = BI_RGB;

        const auto rowBytes = (size_t) ((width * 3 + 3) & ~3);
        std::vector<char> pixels (rowBytes * (size_t) height);
        const bool read = GetDIBits (memory, bitmap, 0, (UINT) height, pixels.data(),
                                     reinterpret_cast<BITMAPINFO*> (&info), DIB_RGB_COLORS) == height;

        DeleteObject (bitmap);
        DeleteDC (memory);
        ReleaseDC (nullptr, screen);

        if (! copied || ! read)
            return false;

        BITMAPFILEHEADER header {};
        header.bfType = 0x4d42;   // "BM"
        header.bfOffBits = sizeof (header) + sizeof (info);
        header.bfSize = header.bfOffBits + (DWORD) pixels.size();

        std::ofstream out (file, std::ios::binary);
        out.write (reinterpret_cast<const char*> (&header), sizeof (header));
        out.write (reinterpret_cast<const char*> (&info), sizeof (info));
        out.write (pixels.data(), (std::streamsize) pixels.size());
        return out.good();
    }

private:
    static constexpr const wchar_t* className = L"TallyhoardWindowHost";
    HWND window = nullptr;
};
#else
/** A host's top-level X11 window of the view's size, on a display connection of its own. */
class HostWindow
{
public:
    HostWindow (int width, int height)
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            throw std::runtime_error ("no X display");

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0,
                                      (unsigned) width, (unsigned) height, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    void* handle() const              { return reinterpret_cast<void*> (window); }
    static FIDString platformType()   { return kPlatformTypeX11EmbedWindowID; }

    bool capture (const std::string& file) const
    {
        XSync (display, False);
        const auto command = "import -window " + std::to_string (window) + " '" + file + "'";
        return std::system (command.c_str()) == 0;
    }

private:
    Display* display;
    Window window;
};
#endif

static std::string fileContents (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

static bool showAndCapture (vsthost::PluginInstance& instance, const std::string& capture)
{
    IPtr<IPlugView> view = owned (instance.controller().createView (Vst::ViewType::kEditor));
    if (view == nullptr || view->isPlatformTypeSupported (HostWindow::platformType()) != kResultTrue)
        return false;

    ViewRect size {};
    view->getSize (&size);
    std::printf ("view size %d x %d, resizable: %s\n", size.getWidth(), size.getHeight(),
                 view->canResize() == kResultTrue ? "yes" : "no");

    HostWindow window (size.getWidth(), size.getHeight());
    vsthost::PlugFrame frame;
    view->setFrame (&frame);

    if (view->attached (window.handle(), HostWindow::platformType()) != kResultOk)
        return false;

    // The first paint can take a while (fonts are loaded on first use, and a machine may be
    // busy), so capture until two captures half a second apart are alike, or ten seconds.
    frame.run (1500);
    bool captured = false;
    std::string previous;

    for (int waited = 1500; waited <= 10000; waited += 500)
    {
        captured = window.capture (capture);
        const auto current = fileContents (capture);

        if (! captured || current == previous)
            break;

        previous = current;
        frame.run (500);
    }

    // A view that cannot close (the framework waiting for a thread of its own, say) never
    // returns from here, and the test's time limit reports it.
    view->removed();
    view->setFrame (nullptr);
    frame.run (100);
    return captured;
}

static bool localeIsStillC()
{
    const std::string locale = std::setlocale (LC_ALL, nullptr);
    char number[16];
    std::snprintf (number, sizeof (number), "%.1f", 0.5);

    if (locale == "C" && std::string (number) == "0.5")
        return true;

    std::fprintf (stderr, "the plug-in changed the host's locale to %s: 0.5 now prints as %s\n",
                  locale.c_str(), number);
    return false;
}

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: tallyhoard_window_host BUNDLE FIRST SECOND\n");
        return 2;
    }

    int status = 0;
    try
    {
        vsthost::LoadedModule module (argv[1]);
        vsthost::PluginInstance instance (module);

        for (int i = 2; i <= 3; ++i)
        {
            if (! showAndCapture (instance, argv[i]))
            {
                std::fprintf (stderr, "could not open and capture the view\n");
                status = 1;
                break;
            }
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }

    std::printf ("the view closed\n");

    if (! localeIsStillC())
        status = 1;

    return status;
}
