#pragma once
// A user at an X display, for the tests that drive the real Standalone programs: finds windows
// by title, moves and clicks the mouse, drags, types (synthesised through the XTest extension)
// and reads the screen's pixels. X11's headers stay in LumivaneXSession.cpp: their macros clash
// with JUCE's and GoogleTest's names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;   // Xlib's display, declared as Xlib declares it

namespace quorlane::test {

/** A rectangle in screen (root window) pixels. */
struct ScreenRect
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

/** Pixels read from the screen, 0xRRGGBB, row by row. */
struct Screenshot
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    /** The part (x, y, w, h) of this picture, clipped to it. */
    Screenshot crop(int x, int y, int w, int h) const;
    /** Writes an RGB PNG; false when the file cannot be written. */
    bool savePng(const std::string& path) const;
};

/** One connection to the display named by DISPLAY. Every input call waits until the server
    has processed it. Not thread-safe. */
class XSession
{
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    /** False without a display or without the XTest extension. */
    bool ok() const { return display != nullptr && hasXTest; }

    /** The screen rectangle of the first viewable window titled title (WM_NAME), if any. */
    std::optional<ScreenRect> findWindow(const std::string& title) const;
    /** Every viewable window directly under the root, topmost last. */
    std::vector<ScreenRect> topLevelWindows() const;

    void moveTo(int x, int y);
    void click(int x, int y, int button = 1);
    void doubleClick(int x, int y);
    /** Moves to (x, y) and holds the left button down there until release(). */
    void press(int x, int y);
    void release();
    /** Presses at (x0, y0), moves in steps to (x1, y1), releases there. */
    void drag(int x0, int y0, int x1, int y1);
    /** Types the text's characters (letters, digits, space and basic punctuation). */
    void typeText(const std::string& text);
    /** Presses and releases one key by its X keysym name ("Return", "Down", "Escape"...). */
    void pressKey(const std::string& keysymName);
    /** Holds one key (by keysym name) down until keyUp. */
    void keyDown(const std::string& keysymName);
    void keyUp(const std::string& keysymName);

    /** The screen's pixels inside area (clipped to the screen). */
    Screenshot grab(const ScreenRect& area) const;
    /** The whole screen. */
    Screenshot grabScreen() const;
    /** The screen's size, at (0, 0). */
    ScreenRect screen() const;

private:
    void typeKeysym(unsigned long keysym);
    void flush() const;

    ::_XDisplay* display = nullptr;
    bool hasXTest = false;
};

}   // namespace quorlane::test
