/*
 * Drives an X display as a user would, for tests of the Standalone programs. The constructor opens
 * one Xlib connection and checks for the XTest extension. Each input method synthesises XTest
 * events, then XSync flushes them and the thread sleeps, so the program under test has handled one
 * step before the next begins. Window lookups walk the tree from the root and report positions in
 * root coordinates as ScreenRects. grab reads root-window pixels into a Screenshot, which can be
 * cropped or written as an RGB PNG built here with zlib. The X error handler is installed first,
 * so failed requests come back as empty answers.
 */
#include "tests/plugin/LumivaneXSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <zlib.h>

namespace quorlane::test {

namespace {

// A pause after each synthesised event: the program under test reads its events on its own
// message thread, and a double click must come within the double-click time.
void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Appends value as four bytes, most significant first, which is how PNG stores lengths and sizes:
// 0x01020304 becomes 01 02 03 04.
void putBigEndian(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// Appends one PNG chunk: the length of data, the four type characters, the data, then a CRC-32.
// PNG computes that CRC over type and data but not the length, so type is copied in front of data
// before crc32 runs. type must point to at least four characters.
void putChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    // crc32 seeded with 0 starts a fresh checksum for this chunk alone.
    putBigEndian(out, static_cast<std::uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

// Looks through the window tree below window for a viewable one named title.
bool findNamed(Display* display, Window window, const std::string& title, Window& found)
{
    // The title as set (JUCE gives it as UTF-8 text, which XFetchName refuses).
    XTextProperty property;
    // XGetWMName answers nonzero on success. The title is compared as nitems raw bytes, so it must
    // match byte for byte. The property's memory is freed before any return.
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr)
    {
        const bool same = title == std::string(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
        XWindowAttributes attributes;
        // Only a viewable window counts, so an unmapped window with the same title is passed over
        // and the search goes on into its children.
        if (same && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
        {
            found = window;
            return true;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that vanished after its parent listed it makes XQueryTree fail; ignoreXError keeps
    // that from ending the program, and the branch yields no match.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return false;
    bool result = false;
    // Depth first, in the order XQueryTree lists children (bottom of the stack first), stopping at
    // the first match found.
    for (unsigned int i = 0; i < count && !result; ++i)
        result = findNamed(display, children[i], title, found);
    if (children != nullptr)
        XFree(children);
    return result;
}

// Gives the window's size with its top-left corner in root coordinates. A window whose attributes
// cannot be read gives an all-zero rect.
ScreenRect rectOf(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    // Translating (0, 0) to the root adds up every parent's offset, including any frame the window
    // sits in, which attributes.x and attributes.y alone would not.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

}   // namespace

// Clamps both corners into the picture, so the part outside is dropped and a negative w or h gives
// zero size. Example on a 4x4 picture: crop(-5, 2, 10, 3) gives x0 0, x1 4, y0 2, y1 clamp(5, 2,
// 4) = 4, a 4x2 result.
Screenshot Screenshot::crop(int x, int y, int w, int h) const
{
    Screenshot part;
    const int x0 = std::clamp(x, 0, width);
    const int y0 = std::clamp(y, 0, height);
    const int x1 = std::clamp(x + w, x0, width);
    const int y1 = std::clamp(y + h, y0, height);
    part.width = x1 - x0;
    part.height = y1 - y0;
    for (int row = y0; row < y1; ++row)
        for (int column = x0; column < x1; ++column)
            part.pixels.push_back(at(column, row));
    return part;
}

// Builds the whole file in memory: rows of raw RGB are deflated into one IDAT chunk between IHDR
// and IEND. The file is opened only after compression succeeds, so an earlier failure writes
// nothing to disk.
bool Screenshot::savePng(const std::string& path) const
{
    // PNG has no zero-sized images, so an empty picture is refused.
    if (width <= 0 || height <= 0)
        return false;
    std::vector<unsigned char> raw;
    // Each row is a filter byte plus three bytes per pixel: a 10x2 picture gives 2 * (30 + 1) = 62
    // bytes.
    raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y)
    {
        raw.push_back(0);   // no filter
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t p = at(x, y);
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            raw.push_back(static_cast<unsigned char>(p));
        }
    }
    // compressBound is the worst-case output size. compress2 then lowers packedSize to the real
    // length, which the resize below keeps.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8 bits, RGB, deflate, no filter, no interlace
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", packed);
    putChunk(file, "IEND", {});

    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // True only when every byte was written and fclose flushed without error; the file is closed
    // in both cases.
    return std::fclose(out) == 0 && written;
}

// Windows of the program under test come and go (menus, tooltips, drag pictures) between
// listing them and asking about them: such a request fails, and Xlib's default handler would
// end this program. A failed request leaves its answer empty, which the callers check.
static int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

XSession::XSession()
{
    // XSetErrorHandler sets one handler for the whole process, before the first request is made.
    XSetErrorHandler(&ignoreXError);
    // Xvfb resets when its last client leaves (a suite's program and connection gone) and
    // refuses connections for a moment while it does: the next suite asks again for a while
    // instead of skipping its tests.
    display = XOpenDisplay(nullptr);
    // Retries only while DISPLAY is set, up to 100 times at 100 ms, about ten seconds. Without
    // DISPLAY there is no server to wait for, and ok() answers false.
    for (int i = 0; display == nullptr && std::getenv("DISPLAY") != nullptr && i < 100; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        display = XOpenDisplay(nullptr);
    }
    // Without a display, hasXTest stays false and ok() answers false. Callers check ok() before
    // any other call.
    if (display == nullptr)
        return;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Each input method relies on XTest.
    hasXTest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) != 0;
}

XSession::~XSession()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

// Searching from the root finds client windows nested inside other windows too. The rect is that
// of the matched window itself.
std::optional<ScreenRect> XSession::findWindow(const std::string& title) const
{
    Window found = 0;
    if (!findNamed(display, DefaultRootWindow(display), title, found))
        return std::nullopt;
    return rectOf(display, found);
}

// Only direct children of the root, in XQueryTree's bottom-to-top stacking order, so the topmost
// window comes last. Windows that are unmapped, gone by the time they are queried, or of zero size
// are dropped.
std::vector<ScreenRect> XSession::topLevelWindows() const
{
    std::vector<ScreenRect> windows;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return windows;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            if (const ScreenRect rect = rectOf(display, children[i]); rect.w > 0 && rect.h > 0)
                windows.push_back(rect);
    }
    if (children != nullptr)
        XFree(children);
    return windows;
}

// XSync with discard False returns once the server has processed every queued request, so each
// pause starts after the fake event has been handled by the server.
void XSession::flush() const
{
    XSync(display, False);
}

void XSession::moveTo(int x, int y)
{
    // Screen -1 is the current screen; CurrentTime sends the event without delay.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    flush();
    pause(60);
}

// Buttons are numbered as in X, 1 being the left button. The 150 ms after release gives the
// program time to react, for instance to open a menu, before the next call.
void XSession::click(int x, int y, int button)
{
    moveTo(x, y);
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), True, CurrentTime);
    flush();
    pause(40);
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), False, CurrentTime);
    flush();
    pause(150);
}

// Two left-button press and release pairs, about 180 ms of pauses in all, short enough to land
// within the double-click time.
void XSession::doubleClick(int x, int y)
{
    moveTo(x, y);
    for (int i = 0; i < 2; ++i)
    {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        flush();
        pause(30);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        flush();
        pause(60);
    }
    pause(150);
}

// Leaves button 1 held; release() is its counterpart, and other clicks in between would act with
// it still down.
void XSession::press(int x, int y)
{
    moveTo(x, y);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    flush();
    pause(40);
}

void XSession::release()
{
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    flush();
    pause(40);
}

// The 100 ms hold lets the program register the press before any motion. The 25 intermediate
// positions let it see a path rather than one jump.
void XSession::drag(int x0, int y0, int x1, int y1)
{
    moveTo(x0, y0);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    flush();
    pause(100);
    constexpr int kSteps = 25;
    for (int i = 1; i <= kSteps; ++i)
    {
        // Multiplies before dividing, so the integer steps spread evenly: from x0 0 to x1 100,
        // step 1 gives 100 * 1 / 25 = 4, and step 25 lands exactly on x1.
        XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps, CurrentTime);
        flush();
        pause(40);
    }
    // Lets the program handle the last motion at the target before the button comes up.
    pause(200);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    flush();
    pause(300);
}

void XSession::typeKeysym(unsigned long keysym)
{
    // A keysym with no key in the current mapping is skipped without any event.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0)
        return;
    // Upper case and shifted punctuation: Shift when the keysym is the key's second symbol.
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym
                         && XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    // Level 0 is the key's unshifted symbol and level 1 its shifted one. For 'A' the key is the
    // 'a' key, whose level 1 is 'A', so Shift is held around it; 'a' matches level 0 and is typed
    // without Shift.
    if (shifted)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    // Press and release go out back to back and are flushed once; the server handles them in the
    // order sent.
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    flush();
    pause(50);
}

void XSession::typeText(const std::string& text)
{
    for (const char c : text)
    {
        char name[2] = {c, '\0'};
        // Each byte is looked up as a one-character keysym name; space needs its name spelled out.
        // A byte that XStringToKeysym does not know is dropped without error, and so are bytes of
        // multi-byte UTF-8 unless one alone happens to be a name.
        KeySym keysym = c == ' ' ? XK_space : XStringToKeysym(name);
        if (keysym != NoSymbol)
            typeKeysym(keysym);
    }
}

void XSession::pressKey(const std::string& keysymName)
{
    // An unknown name does nothing.
    const KeySym keysym = XStringToKeysym(keysymName.c_str());
    if (keysym != NoSymbol)
        typeKeysym(keysym);
}

// Presses the key as it is, with none of typeKeysym's Shift handling. Pair it with keyUp of the
// same name; keyDown("Shift_L") holds Shift across later clicks.
void XSession::keyDown(const std::string& keysymName)
{
    const KeySym keysym = XStringToKeysym(keysymName.c_str());
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (code == 0)
        return;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    flush();
    pause(40);
}

void XSession::keyUp(const std::string& keysymName)
{
    const KeySym keysym = XStringToKeysym(keysymName.c_str());
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (code == 0)
        return;
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    flush();
    pause(40);
}

// Clamps area to the screen as crop does. An area entirely off screen gives an empty Screenshot
// without a server request. Reading the root window returns what is on display, overlapping
// windows included.
Screenshot XSession::grab(const ScreenRect& area) const
{
    Screenshot shot;
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    const int x0 = std::clamp(area.x, 0, screenWidth);
    const int y0 = std::clamp(area.y, 0, screenHeight);
    const int x1 = std::clamp(area.x + area.w, x0, screenWidth);
    const int y1 = std::clamp(area.y + area.h, y0, screenHeight);
    if (x1 == x0 || y1 == y0)
        return shot;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x0, y0, static_cast<unsigned int>(x1 - x0),
                              static_cast<unsigned int>(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr)
        return shot;
    shot.width = x1 - x0;
    shot.height = y1 - y0;
    shot.pixels.reserve(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
    // XDestroyImage frees both the image structure and its pixel data.
    XDestroyImage(image);
    return shot;
}

ScreenRect XSession::screen() const
{
    return {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
}

Screenshot XSession::grabScreen() const
{
    return grab(screen());
}

}   // namespace quorlane::test
