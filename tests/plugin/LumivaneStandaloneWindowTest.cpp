// A user at the real Standalone programs: each suite starts one program with a temporary HOME
// on the display (run under xvfb-run -a; every test skips without a display), clicks, double
// clicks, drags and types through the XTest extension, and checks what the screen shows. The
// tests of a suite run in order on the same program, as one session of a user would.
//
// Pictures of each window go to QL_WINDOW_SHOTS (in the build folder) as <suite>-<name>.png,
// and the whole screen of a failing test as failed-<suite>-<test>.png.
//
// Positions come from the programs' own layouts: the main window's content is anchored at the
// bottom-right corner of its window (a title bar, and in the effect edition a notice, sit
// above it), the librarian's fills its window below the title bar.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interface/QLBankLibrarianModel.h"
#include "plugin/LumivaneMainComponent.h"
#include "plugin/LumivaneWindowLayout.h"
#include "tools/QLDemoPatches.h"
#include "tests/plugin/LumivaneXSession.h"

extern char** environ;

namespace quorlane::test {
namespace lumivane_standalone_window_test {

namespace fs = std::filesystem;

constexpr int kMainWidth = LumivaneMainComponent::kWidth;
constexpr int kMainHeight = LumivaneMainComponent::kHeight;
constexpr int kMainBorder = 1;        // a window that cannot be resized
constexpr int kLibrarianBorder = 4;   // a resizable one
constexpr int kTitleBarHeight = 26;
constexpr int kCloseButtonFromRight = 17;   // the close button's centre, from the window's right edge
constexpr int kTableHeaderHeight = 24;
constexpr int kTableRowHeight = 50;                    // rows with the "Image" column
constexpr std::uint32_t kSelectionColour = 0xe69900;   // selected rows of the librarian
constexpr double kQuietestPlayedDb = -30.0;            // RMS of a note or tone a patch plays

// The on-screen keyboard: white keys of (width / 49) pixels; the framework scrolls it so that
// its top note (120) ends at the right edge, which leaves E (MIDI note 28) at the left edge,
// under the scroll button. White key 12 is C (48), each 7 white keys an octave up.
constexpr int kKeyboardX = 305;
constexpr std::uint32_t kNoKeysNoticeColour = 0x008000;   // "Loaded patch not keyboard enabled."
constexpr int kWhiteKeyWidth = (kMainWidth - 310) / 49;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/** Polls done() every 100 ms for at most seconds; answers done(). */
bool waitFor(const std::function<bool()>& done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return done();
        sleepMs(100);
    }
    return true;
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 24)
{
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

double brightness(std::uint32_t p)
{
    return (0.299 * ((p >> 16) & 0xff) + 0.587 * ((p >> 8) & 0xff) + 0.114 * (p & 0xff)) / 255.0;
}

/** The share (0..1) of the picture's pixels near colour. */
double shareNear(const Screenshot& shot, std::uint32_t colour)
{
    if (shot.pixels.empty())
        return 0.0;
    std::size_t count = 0;
    for (const std::uint32_t p : shot.pixels)
        count += near(p, colour) ? 1 : 0;
    return static_cast<double>(count) / static_cast<double>(shot.pixels.size());
}

/** The number of pixels that differ between two pictures of the same area. */
int differingPixels(const Screenshot& a, const Screenshot& b)
{
    if (a.width != b.width || a.height != b.height)
        return a.width * a.height + b.width * b.height;
    int count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        count += near(a.pixels[i], b.pixels[i], 8) ? 0 : 1;
    return count;
}

/** Pixels that stand off the picture's most common colour (its background) by at least
    contrast in brightness: text or marks a user can read against it. */
int inkPixels(const Screenshot& shot, double contrast = 0.35)
{
    if (shot.pixels.empty())
        return 0;
    std::vector<std::pair<std::uint32_t, int>> counts;
    for (const std::uint32_t p : shot.pixels)
    {
        auto found = std::find_if(counts.begin(), counts.end(), [p](const auto& c) { return near(c.first, p, 4); });
        if (found == counts.end())
            counts.emplace_back(p, 1);
        else
            ++found->second;
    }
    const std::uint32_t background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    int ink = 0;
    for (const std::uint32_t p : shot.pixels)
        ink += std::abs(brightness(p) - brightness(background)) >= contrast ? 1 : 0;
    return ink;
}

fs::path shotsFolder()
{
    fs::path folder(QL_WINDOW_SHOTS);
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
}

/** What a user hears: the Standalone's sound card, as an ALSA device that writes the program's
    output (16-bit stereo at kRate) into a pipe, read here at the pace of a real card. The
    last seconds heard are kept for listen(). A device of ALSA's null plug-in alone would take
    samples as fast as the engine makes them; the pipe, read at kRate, paces it as a card does.
    Made before the program starts, so the device never waits for a reader. */
class AudioTap
{
public:
    static constexpr int kRate = 44100;

    explicit AudioTap(fs::path pipePath) : path(std::move(pipePath))
    {
        if (mkfifo(path.c_str(), 0600) != 0)
            return;
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        // A small pipe keeps what is heard close to what the program plays now.
        fcntl(fd, F_SETPIPE_SZ, 4096);
        reader = std::thread([this] { run(); });
    }

    ~AudioTap()
    {
        stopping = true;
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            close(fd);
    }

    AudioTap(const AudioTap&) = delete;
    AudioTap& operator=(const AudioTap&) = delete;

    bool ok() const { return fd >= 0; }

    /** ALSA's configuration (~/.asoundrc) that makes this the default device, listed with a
        name in the program's audio settings. */
    std::string alsaConfiguration() const
    {
        return "pcm.lumivane_test_pipe { type file slave.pcm \"null\" file \"" + path.string()
               + "\" format \"raw\" }\n"
                 "pcm.!default { type asym\n"
                 "  playback.pcm { type plug slave { pcm \"lumivane_test_pipe\" format S16_LE rate "
               + std::to_string(kRate)
               + " channels 2 } }\n"
                 "  capture.pcm \"null\"\n"
                 "  hint { show on description \"Lumivane test output\" } }\n"
                 "ctl.!default { type hw card 0 }\n";
    }

    /** The left channel's last seconds: its pitch (from the rising zero crossings; 0 with
        fewer than three), RMS and peak level in dB full scale (-200 for digital silence). */
    struct Sound
    {
        double hz = 0.0;
        double rmsDb = -200.0;
        double peakDb = -200.0;
    };

    Sound listen(double seconds) const
    {
        std::vector<double> x;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const std::size_t n = std::min(heard.size(), static_cast<std::size_t>(seconds * kRate));
            for (std::size_t i = heard.size() - n; i < heard.size(); ++i)
                x.push_back(heard[i] / 32768.0);
        }
        Sound sound;
        double sum = 0.0;
        double peak = 0.0;
        for (const double v : x)
        {
            sum += v * v;
            peak = std::max(peak, std::abs(v));
        }
        if (x.empty() || peak == 0.0)
            return sound;
        sound.rmsDb = 10.0 * std::log10(sum / static_cast<double>(x.size()));
        sound.peakDb = 20.0 * std::log10(peak);
        double first = -1.0;
        double last = -1.0;
        int crossings = 0;
        for (std::size_t i = 1; i < x.size(); ++i)
            if (x[i - 1] < 0.0 && x[i] >= 0.0)
            {
                const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
                if (first < 0.0)
                    first = t;
                last = t;
                ++crossings;
            }
        if (crossings >= 3)
            sound.hz = (crossings - 1) * kRate / (last - first);
        return sound;
    }

private:
    void run()
    {
        // Frames may be read as time passes, at most 20 ms ahead: after a pause (the program
        // starting again) the device is not drained faster than a card would.
        auto before = std::chrono::steady_clock::now();
        double credit = 0.0;
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> chunk(4096);
        while (!stopping)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto now = std::chrono::steady_clock::now();
            credit = std::min(credit + std::chrono::duration<double>(now - before).count() * kRate, 0.02 * kRate);
            before = now;
            const auto frames = static_cast<std::size_t>(credit);
            if (frames == 0)
                continue;
            const ssize_t got = read(fd, chunk.data(), std::min(chunk.size(), frames * 4));
            if (got <= 0)
                continue;
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
            const std::size_t whole = bytes.size() / 4;
            credit -= static_cast<double>(whole);
            std::lock_guard<std::mutex> lock(mutex);
            for (std::size_t f = 0; f < whole; ++f)
                heard.push_back(static_cast<std::int16_t>(bytes[f * 4] | (bytes[f * 4 + 1] << 8)));
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole * 4));
            while (heard.size() > static_cast<std::size_t>(3 * kRate))
                heard.pop_front();
        }
    }

    fs::path path;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::thread reader;
    mutable std::mutex mutex;
    std::deque<std::int16_t> heard;
};

/** The frequency of MIDI note n in equal temperament, A4 (69) at 440 Hz. */
double noteHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

/** How the program finds sound: a card heard through an AudioTap, or no device at all. */
enum class SoundCard
{
    heard,
    none
};

/** A Standalone program running with a temporary HOME, XDG_CONFIG_HOME and XDG_DATA_HOME, stopped (as a
    terminal's Ctrl-C does, killed after 30 s) and its folder removed when this goes. It can
    be started again on the same HOME, as a user starts it the next day. */
class StandaloneProgram
{
public:
    StandaloneProgram(std::string programPath, SoundCard card) : program(std::move(programPath))
    {
        char pattern[] = "/tmp/lumivane-window-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        home = pattern;
        std::string alsa;
        if (card == SoundCard::heard)
        {
            tap = std::make_unique<AudioTap>(home / "sound-card.pcm");
            alsa = tap->alsaConfiguration();
        }
        else
        {
            // A default device that cannot open, and nothing else listed: no audio device.
            alsa = "pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n";
        }
        std::ofstream(home / ".asoundrc") << alsa;
        start();
    }

    ~StandaloneProgram()
    {
        stop();
        tap.reset();
        std::error_code error;
        if (!home.empty())
            fs::remove_all(home, error);
    }

    /** Starts the program (again) on this HOME; false when it cannot be started. */
    bool start()
    {
        if (home.empty() || pid > 0)
            return false;
        exitStatus = -1;
        std::vector<std::string> settings = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                             "XDG_DATA_HOME=" + (home / ".local/share").string()};
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry(*e);
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0
                && entry.rfind("XDG_DATA_HOME=", 0) != 0)
                settings.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : settings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid = -1;
        return pid > 0;
    }

    /** The sound card as heard, or null for a program without one. */
    const AudioTap* sound() const { return tap != nullptr && tap->ok() ? tap.get() : nullptr; }

    bool started() const { return pid > 0; }
    bool running()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        return true;
    }

    /** Waits (at most seconds) for the program to end by itself; its exit status, or -1 when
        it had to be killed. */
    int waitForExit(double seconds)
    {
        waitFor([this] { return !running(); }, seconds);
        return stop();
    }

    /** Asks the program to quit; the exit status, or -1 when it had to be killed. */
    int stop()
    {
        if (pid <= 0)
            return exitStatus;
        kill(pid, SIGINT);
        for (int i = 0; i < 300; ++i)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return exitStatus;
            }
            sleepMs(100);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        exitStatus = -1;
        return exitStatus;
    }

    /** Every file under the temporary HOME with that extension. */
    std::vector<fs::path> filesWithExtension(const std::string& extension) const
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(home, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            if (it->is_regular_file() && it->path().extension() == extension)
                found.push_back(it->path());
        return found;
    }

private:
    std::string program;
    fs::path home;
    std::unique_ptr<AudioTap> tap;
    pid_t pid = -1;
    int exitStatus = -1;
};

/** One program and one user for a whole suite. */
class StandaloneSession
{
public:
    StandaloneSession(const std::string& program, std::string windowTitle, std::string suiteName, SoundCard card)
        : title(std::move(windowTitle)), suite(std::move(suiteName)), standalone(program, card)
    {
        up = waitForWindow();
        // The window draws its background and widgets after it maps.
        sleepMs(1500);
    }

    /** Quits the program as a user does, with the close button of its title bar (the
        framework saves the plug-in's state there, not on Ctrl-C), and starts it again on the
        same HOME; the exit status of the first run, or -1. */
    int restart()
    {
        const auto window = x.findWindow(title);
        if (!window)
            return -1;
        x.click(window->x + window->w - kCloseButtonFromRight, window->y + kTitleBarHeight / 2);
        const int status = standalone.waitForExit(30.0);
        up = standalone.start() && waitForWindow();
        return status;
    }

    /** Quits as Ctrl-C in a terminal does, then starts the program again; the exit status. */
    int restartByInterrupt()
    {
        const int status = standalone.stop();
        up = standalone.start() && waitForWindow();
        return status;
    }

    XSession x;
    std::string title;
    std::string suite;
    StandaloneProgram standalone;
    bool up = false;

    bool waitForWindow()
    {
        return x.ok() && standalone.running()
               && waitFor([this] { return x.findWindow(title).has_value() || !standalone.running(); }, 60.0)
               && standalone.running() && x.findWindow(title).has_value();
    }

    /** The main component's screen rectangle. */
    std::optional<ScreenRect> mainArea() const
    {
        const auto window = x.findWindow(title);
        if (!window)
            return std::nullopt;
        return ScreenRect{window->x + window->w - kMainBorder - kMainWidth,
                          window->y + window->h - kMainBorder - kMainHeight, kMainWidth, kMainHeight};
    }

    /** A point of the main component, in screen pixels. */
    std::pair<int, int> mainPoint(int px, int py) const
    {
        const ScreenRect area = mainArea().value_or(ScreenRect{});
        return {area.x + px, area.y + py};
    }

    void clickMain(int px, int py)
    {
        const auto [sx, sy] = mainPoint(px, py);
        x.click(sx, sy);
    }

    Screenshot grabMain(int px, int py, int w, int h) const
    {
        const auto [sx, sy] = mainPoint(px, py);
        return x.grab({sx, sy, w, h});
    }

    /** The librarian's content rectangle while its window shows. */
    std::optional<ScreenRect> librarianArea() const
    {
        const auto window = x.findWindow("Bank Librarian");
        if (!window)
            return std::nullopt;
        return ScreenRect{window->x + kLibrarianBorder, window->y + kLibrarianBorder + kTitleBarHeight,
                          window->w - 2 * kLibrarianBorder, window->h - 2 * kLibrarianBorder - kTitleBarHeight};
    }

    QLBankLibrarianModel::Layout librarianLayout(bool showBank = false, bool showPatch = false) const
    {
        const ScreenRect area = librarianArea().value_or(ScreenRect{});
        return QLBankLibrarianModel::layout(area.w, area.h, showBank, showPatch);
    }

    /** The screen rectangle of patch row r (the part left of the table's scroll bar). */
    ScreenRect patchRow(int r, bool showPatch = false) const
    {
        const ScreenRect area = librarianArea().value_or(ScreenRect{});
        const juce::Rectangle<int> table = librarianLayout(false, showPatch).patchTable;
        return {area.x + table.getX(), area.y + table.getY() + kTableHeaderHeight + r * kTableRowHeight,
                table.getWidth() - 20, kTableRowHeight};
    }

    ScreenRect bankRow(int r) const
    {
        const ScreenRect area = librarianArea().value_or(ScreenRect{});
        const juce::Rectangle<int> table = librarianLayout().bankTable;
        return {area.x + table.getX(), area.y + table.getY() + kTableHeaderHeight + r * kTableRowHeight,
                table.getWidth() - 20, kTableRowHeight};
    }

    /** Opens the librarian with its button unless it shows already, drags it by its title bar
        to the top-right corner of the screen and its bottom edge up to just above the main
        window's content, so that it covers none of the knobs and keyboard the tests click (it
        opens taller, over the main window's left where the screen has too little room). */
    bool showLibrarian()
    {
        if (x.findWindow("Bank Librarian"))
            return true;
        clickMain(23, 22);   // SHOW BANK LIBRARIAN
        if (!waitFor([this] { return x.findWindow("Bank Librarian").has_value(); }, 10.0))
            return false;
        sleepMs(800);
        const auto window = x.findWindow("Bank Librarian");
        const auto main = mainArea();
        if (!window || !main)
            return false;
        const int targetX = x.screen().w - window->w;
        x.drag(window->x + 120, window->y + 12, targetX + 120, 12);
        const auto placedAt = [this](int px, int py, int bottom) {
            return waitFor(
                [=, this] {
                    const auto moved = x.findWindow("Bank Librarian");
                    return moved && std::abs(moved->x - px) <= 8 && std::abs(moved->y - py) <= 8
                           && std::abs(moved->y + moved->h - bottom) <= 8;
                },
                10.0);
        };
        const int bottom = std::min(window->h, main->y - 2);
        if (window->h <= bottom)
            return placedAt(targetX, 0, window->h);
        if (!placedAt(targetX, 0, window->h))
            return false;
        x.drag(targetX + 120, window->h - 2, targetX + 120, bottom - 2);
        return placedAt(targetX, 0, bottom);
    }

    /** A point low on white key k of the on-screen keyboard, clear of the black keys. */
    std::pair<int, int> whiteKey(int k) const
    {
        return mainPoint(kKeyboardX + k * kWhiteKeyWidth + kWhiteKeyWidth / 2, kMainHeight - 8);
    }

    /** The on-screen keyboard. */
    Screenshot keyboardPicture() const { return grabMain(kKeyboardX, kMainHeight - 45, kMainWidth - 310, 43); }

    /** The patch name strip over the visualiser, where a loaded patch shows its name. */
    Screenshot patchNameStrip() const
    {
        const juce::Rectangle<int> v = LumivaneWindowLayout::forSize(kMainWidth, kMainHeight).visualiserArea;
        return grabMain(v.getX() + 2, v.getY() + 2, std::max(v.getWidth() - 29, 0), 14);
    }

    void save(const Screenshot& shot, const std::string& name) const
    {
        shot.savePng((shotsFolder() / (suite + "-" + name + ".png")).string());
    }
};

/** The window that appeared since before (a menu, a tooltip), if any. */
std::optional<ScreenRect> newWindow(const XSession& x, const std::vector<ScreenRect>& before)
{
    std::optional<ScreenRect> found;
    for (const ScreenRect& w : x.topLevelWindows())
    {
        bool known = false;
        for (const ScreenRect& b : before)
            known = known || (b.x == w.x && b.y == w.y && b.w == w.w && b.h == w.h);
        if (!known)
            found = w;
    }
    return found;
}

/** Waits (at most seconds) until the sound card plays a steady tone at hz (within 1.5 %) as
    loud as a patch plays it, without clipping. */
::testing::AssertionResult playsTone(const AudioTap& sound, double hz, double seconds = 10.0)
{
    AudioTap::Sound heard;
    const bool played = waitFor(
        [&] {
            heard = sound.listen(0.25);
            return std::abs(heard.hz - hz) <= hz * 0.015 && heard.rmsDb > kQuietestPlayedDb && heard.peakDb < -0.1;
        },
        seconds);
    if (played)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "heard " << heard.hz << " Hz at " << heard.rmsDb << " dB FS RMS (peak "
                                         << heard.peakDb << " dB FS), wanted a tone at " << hz << " Hz";
}

/** Waits (at most seconds) until the sound card has been silent for a quarter second. */
::testing::AssertionResult fallsSilent(const AudioTap& sound, double seconds = 5.0)
{
    AudioTap::Sound heard;
    if (waitFor([&] { return (heard = sound.listen(0.25)).peakDb < -80.0; }, seconds))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "still sounding: " << heard.hz << " Hz at " << heard.rmsDb << " dB FS RMS";
}

/** The white pixels of the patch name strip: the name's letters, whatever the visualiser
    behind the strip's dark veil shows. */
std::vector<bool> nameLetters(const Screenshot& strip)
{
    std::vector<bool> letters;
    for (const std::uint32_t p : strip.pixels)
        letters.push_back(brightness(p) > 0.7);
    return letters;
}

/** Opens the librarian and waits (at most 10 s) until it lists the demo bank, selected, with
    its patches named in the patch table. */
::testing::AssertionResult demoBankListed(StandaloneSession& s)
{
    if (!s.showLibrarian())
        return ::testing::AssertionFailure() << "the librarian did not open";
    double selected = 0.0;
    int patchName = 0;
    const bool listed = waitFor(
        [&] {
            selected = shareNear(s.x.grab(s.bankRow(0)), kSelectionColour);
            // Inside the table's frame, which an empty table shows too.
            const ScreenRect row = s.patchRow(0);
            patchName = inkPixels(s.x.grab({row.x + 4, row.y + 2, row.w - 8, row.h - 4}));
            return selected > 0.3 && patchName > 100;
        },
        10.0);
    if (listed)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no bank listed and selected (" << selected
                                         << " of the first bank row highlighted) or no patch named (" << patchName
                                         << " pixels of text and picture in the first patch row)";
}

/** The visualisers of the View menu, in its order after "Metadata Image", each with the part
    of the visualiser area (194 x 122) where it draws a sound and stays still in silence, and
    how many of those pixels a sound changes at least. */
struct Visualiser
{
    const char* name;
    ScreenRect watched;   // in the visualiser area

    int changed;
};
// Below the patch name strip, left of the View button.
constexpr ScreenRect kWholeVisualiser{2, 24, 190, 96};
constexpr Visualiser kVisualisers[] = {
    {"scroll-waveform", kWholeVisualiser, 150},
    {"phase-lock-waveform", kWholeVisualiser, 150},
    {"spectrum", kWholeVisualiser, 150},
    {"spectrogram", kWholeVisualiser, 150},
    // The waterfall pushes every trace one pixel up and right each tick and fades it slowly,
    // so in silence its flat traces keep climbing for half a minute; near the front, above
    // the baseline (95 % of the height), only the peaks of a sound reach.
    {"3d-spectrogram", {2, 24, 28, 60}, 20},
    // The attractor draws a figure about the middle as wide as the sound is loud: the test tone,
    // at 0.18 of full scale, fills about a fifth of the width and height there.
    {"strange-attractor", {70, 40, 54, 42}, 30},
};
constexpr int kVisualiserCount = 6;

/** Chooses visualiser v (0..5) in the View menu; false when the menu did not open or stay
    closed after the choice. */
/** Clicks a menu's item: JUCE's menus ignore a click that comes within 250 ms of their opening
    (a quick run highlighted the item and clicked it sooner, and the menu stayed open). */
void clickInMenu(XSession& x, std::chrono::steady_clock::time_point opened, int px, int py)
{
    std::this_thread::sleep_until(opened + std::chrono::milliseconds(400));
    x.click(px, py);
}

bool chooseVisualiser(StandaloneSession& s, int v)
{
    const juce::Rectangle<int> area = LumivaneWindowLayout::forSize(kMainWidth, kMainHeight).visualiserArea;
    const std::vector<ScreenRect> windowsBefore = s.x.topLevelWindows();
    s.clickMain(area.getRight() - 23 + 11, area.getY() + 1 + 11);   // View
    std::optional<ScreenRect> menu;
    if (!waitFor([&] { return (menu = newWindow(s.x, windowsBefore)).has_value(); }, 10.0))
        return false;
    const auto opened = std::chrono::steady_clock::now();
    waitFor([&] { return inkPixels(s.x.grab(*menu)) > 200; }, 5.0);
    constexpr int kMenuItems = kVisualiserCount + 1;
    const int item = v + 1;
    // The menu takes a click on an item it has highlighted under the mouse.
    const int ix = menu->x + menu->w / 2;
    const int iy = menu->y + menu->h * (2 * item + 1) / (2 * kMenuItems);
    const Screenshot unlit = s.x.grab(*menu);
    s.x.moveTo(ix, iy);
    waitFor([&] { return differingPixels(unlit, s.x.grab(*menu)) > 100; }, 5.0);
    clickInMenu(s.x, opened, ix, iy);
    return waitFor([&] { return !newWindow(s.x, windowsBefore).has_value(); }, 5.0);
}

/** The part of the visualiser's picture it is watched in. */
Screenshot visualiserPicture(const StandaloneSession& s, const Visualiser& visualiser)
{
    const juce::Rectangle<int> v = LumivaneWindowLayout::forSize(kMainWidth, kMainHeight).visualiserArea;
    const ScreenRect& w = visualiser.watched;
    return s.grabMain(v.getX() + w.x, v.getY() + w.y, w.w, w.h);
}

/** Saves the whole screen when the current test has failed. */
void keepScreenOfFailure(const StandaloneSession& session)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr || !::testing::Test::HasFailure() || !session.x.ok())
        return;
    session.x.grabScreen().savePng(
        (shotsFolder() / ("failed-" + std::string(info->test_suite_name()) + "-" + info->name() + ".png")).string());
}

//==== the effect edition ====

class LumivaneStandaloneWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") != nullptr)
            session = new StandaloneSession(QL_LUMIVANE_STANDALONE, "Lumivane64", "Lumivane", SoundCard::heard);
    }

    static void TearDownTestSuite()
    {
        if (session != nullptr)
        {
            EXPECT_EQ(session->standalone.stop(), 0) << "the program did not quit cleanly";
        }
        delete session;
        session = nullptr;
    }

    void SetUp() override
    {
        if (session == nullptr || !session->x.ok())
            GTEST_SKIP() << "needs a display with XTest: run under xvfb-run -a";
        ASSERT_TRUE(session->up) << "the Standalone's window did not show";
        ASSERT_TRUE(session->standalone.running());
    }

    void TearDown() override
    {
        if (session != nullptr)
            keepScreenOfFailure(*session);
    }

    static StandaloneSession* session;
    /** Each visualiser's picture while nothing plays, from the start of the session. */
    static std::vector<Screenshot> silentVisualisers;
};

StandaloneSession* LumivaneStandaloneWindow::session = nullptr;
std::vector<Screenshot> LumivaneStandaloneWindow::silentVisualisers;

TEST_F(LumivaneStandaloneWindow, TheMainWindowShowsAndBypassTogglesWhenClicked)
{
    StandaloneSession& s = *session;
    const auto area = s.mainArea();
    ASSERT_TRUE(area);
    s.save(s.x.grab(*area), "main");

    const juce::Rectangle<float> io = LumivaneWindowLayout::forSize(kMainWidth, kMainHeight).ioPanel;
    const int bx = static_cast<int>((io.getWidth() - 22) * 0.5f + io.getX());
    const int by = static_cast<int>(io.getY() + io.getHeight() - 25);
    const Screenshot before = s.grabMain(bx, by, 22, 22);
    s.clickMain(bx + 11, by + 11);
    EXPECT_TRUE(waitFor([&] { return differingPixels(before, s.grabMain(bx, by, 22, 22)) > 10; }, 3.0))
        << "BYPASS does not show its toggled picture";
    s.clickMain(bx + 11, by + 11);
    EXPECT_TRUE(waitFor([&] { return differingPixels(before, s.grabMain(bx, by, 22, 22)) <= 10; }, 3.0));
}

// No patch is loaded yet: the output is exact silence, and each visualiser's picture settles.
// The pictures are kept for the test of the sounding patch below (a key patch's note leaves a
// faint tail that the spectrograms, scaled to the loudest bin, still show at full height).
TEST_F(LumivaneStandaloneWindow, EachVisualiserIsStillInSilence)
{
    StandaloneSession& s = *session;
    ASSERT_NE(s.standalone.sound(), nullptr);
    ASSERT_TRUE(fallsSilent(*s.standalone.sound()));
    silentVisualisers.clear();
    for (int v = 0; v < kVisualiserCount; ++v)
    {
        const Visualiser& visualiser = kVisualisers[v];
        SCOPED_TRACE(visualiser.name);
        ASSERT_TRUE(chooseVisualiser(s, v)) << "the View menu did not open or close";
        Screenshot quiet = visualiserPicture(s, visualiser);
        EXPECT_TRUE(waitFor(
            [&] {
                sleepMs(250);
                const Screenshot now = visualiserPicture(s, visualiser);
                const bool still = differingPixels(quiet, now) < 20;
                quiet = now;
                return still;
            },
            5.0))
            << "the visualiser moves in silence";
        silentVisualisers.push_back(quiet);
    }
}

TEST_F(LumivaneStandaloneWindow, TheLibrarianHighlightsItsSelectionAndShowsTypedSearchText)
{
    StandaloneSession& s = *session;
    ASSERT_TRUE(s.showLibrarian());
    const auto area = s.librarianArea();
    ASSERT_TRUE(area);

    // The first run, with a sound card, imported the demo bank; it is listed and selected.
    EXPECT_TRUE(demoBankListed(s));

    const ScreenRect row1 = s.patchRow(1);
    EXPECT_LT(shareNear(s.x.grab(row1), kSelectionColour), 0.05);
    s.x.click(row1.x + row1.w - 40, row1.y + row1.h / 2);
    EXPECT_TRUE(waitFor([&] { return shareNear(s.x.grab(row1), kSelectionColour) > 0.3; }, 3.0))
        << "the clicked patch row is not highlighted";
    s.save(s.x.grab(*area), "librarian");

    // Typed search text reads against the bar: ink appears where the text goes.
    const juce::Rectangle<int> bar = s.librarianLayout().searchBar;
    ASSERT_TRUE(s.librarianLayout().searchBarVisible);
    const ScreenRect text{area->x + bar.getX() + 30, area->y + bar.getY() + 3, bar.getWidth() - 60, bar.getHeight() - 6};
    const int inkBefore = inkPixels(s.x.grab(text));
    s.x.click(text.x + text.w / 2, text.y + text.h / 2);
    s.x.typeText("pad");
    EXPECT_TRUE(waitFor([&] { return inkPixels(s.x.grab(text)) > inkBefore + 15; }, 3.0))
        << "the typed search text cannot be seen";
    s.save(s.x.grab(*area), "librarian-search");
    // The search is left as the user would: the text removed.
    for (int i = 0; i < 3; ++i)
        s.x.pressKey("BackSpace");
    s.x.pressKey("Return");
    // The whole bank is listed again: row 1 shows a patch.
    const ScreenRect row = s.patchRow(1);
    EXPECT_TRUE(waitFor([&] { return inkPixels(s.x.grab({row.x + 4, row.y + 2, row.w - 8, row.h - 4})) > 100; }, 10.0))
        << "the cleared search does not list the bank again";
}

TEST_F(LumivaneStandaloneWindow, ADoubleClickOnAPatchRowLoadsItsPatch)
{
    StandaloneSession& s = *session;
    ASSERT_TRUE(s.showLibrarian());
    const Screenshot before = s.patchNameStrip();
    const ScreenRect row1 = s.patchRow(1);
    s.x.doubleClick(row1.x + row1.w - 40, row1.y + row1.h / 2);
    EXPECT_TRUE(waitFor([&] { return differingPixels(before, s.patchNameStrip()) > 20; }, 10.0))
        << "the patch name over the visualiser did not change";
    EXPECT_FALSE(s.x.findWindow("Patch load failed"));
    // Row 1 is "Soft Sine Keys": the keyboard's green notice that the patch takes no keys goes.
    EXPECT_TRUE(waitFor([&] { return shareNear(s.keyboardPicture(), kNoKeysNoticeColour) < 0.001; }, 10.0))
        << "the keyboard still says the loaded patch takes no keys";
}

// The double click loaded "Soft Sine Keys", a sine at the played key's pitch: silent until a
// key is held, then that key's note, and silent again after the key is let go.
TEST_F(LumivaneStandaloneWindow, TheOnScreenKeyboardPlaysTheLoadedKeyPatch)
{
    StandaloneSession& s = *session;
    const AudioTap* sound = s.standalone.sound();
    ASSERT_NE(sound, nullptr);
    struct Key
    {
        int whiteKey;
        int note;
    };
    // The librarian is the active window: the first key clicked also brings the main window
    // forward, and must sound all the same.
    for (const Key key : {Key{21, 64}, Key{24, 69}})
    {
        SCOPED_TRACE("MIDI note " + std::to_string(key.note));
        ASSERT_TRUE(fallsSilent(*sound));
        const auto [kx, ky] = s.whiteKey(key.whiteKey);
        s.x.press(kx, ky);
        EXPECT_TRUE(playsTone(*sound, noteHz(key.note)));
        s.x.release();
        EXPECT_TRUE(fallsSilent(*sound));
    }
}

// Typed letters play no notes, neither on the window nor after a click on the on-screen
// keyboard (the main window's keys collect the logging keyword instead).
TEST_F(LumivaneStandaloneWindow, TypedLettersPlayNothingEvenAfterAClickOnTheKeyboard)
{
    StandaloneSession& s = *session;
    const AudioTap* sound = s.standalone.sound();
    ASSERT_NE(sound, nullptr);
    const auto [kx, ky] = s.whiteKey(21);
    s.x.click(kx, ky);
    ASSERT_TRUE(fallsSilent(*sound));
    for (const char* letter : {"a", "h"})
    {
        SCOPED_TRACE(letter);
        s.x.keyDown(letter);
        // Nothing to wait for: a note would sound within a few blocks.
        sleepMs(600);
        const AudioTap::Sound typed = sound->listen(0.4);
        s.x.keyUp(letter);
        EXPECT_LT(typed.peakDb, -80.0) << "a typed letter played " << typed.hz << " Hz";
    }
}

TEST_F(LumivaneStandaloneWindow, ADraggedRowThatWasNotClickedLoadsItsPatch)
{
    StandaloneSession& s = *session;
    ASSERT_TRUE(s.showLibrarian());
    const Screenshot before = s.patchNameStrip();
    // Row 0: the row the double click chose before is 1.
    const ScreenRect row0 = s.patchRow(0);
    EXPECT_LT(shareNear(s.x.grab(row0), kSelectionColour), 0.05);
    const auto [tx, ty] = s.mainPoint(100, 130);   // over the visualiser
    s.x.drag(row0.x + row0.w - 40, row0.y + row0.h / 2, tx, ty);
    EXPECT_TRUE(waitFor([&] { return differingPixels(before, s.patchNameStrip()) > 20; }, 10.0))
        << "the dropped patch was not loaded";
    EXPECT_FALSE(s.x.findWindow("Patch load failed")) << "the drop asked to select only one patch";
    // Row 0 is "Sine Test Tone": it sounds as soon as it is loaded.
    ASSERT_NE(s.standalone.sound(), nullptr);
    EXPECT_TRUE(playsTone(*s.standalone.sound(), QLDemoPatches::kOscillatorHz));
    s.save(s.x.grab(*s.mainArea()), "main-oscillator");
}

// With "Sine Test Tone" sounding, each visualiser draws it: its picture differs from its picture in
// silence.
TEST_F(LumivaneStandaloneWindow, EachVisualiserDrawsTheSoundingPatch)
{
    StandaloneSession& s = *session;
    ASSERT_EQ(silentVisualisers.size(), static_cast<std::size_t>(kVisualiserCount));
    ASSERT_TRUE(playsTone(*s.standalone.sound(), QLDemoPatches::kOscillatorHz));
    const juce::Rectangle<int> area = LumivaneWindowLayout::forSize(kMainWidth, kMainHeight).visualiserArea;
    const auto whole = [&] { return visualiserPicture(s, Visualiser{"", kWholeVisualiser, 0}); };
    // Until the chosen visualiser draws, the one before it may still show.
    Screenshot previous = whole();
    for (int v = 0; v < kVisualiserCount; ++v)
    {
        const Visualiser& visualiser = kVisualisers[v];
        SCOPED_TRACE(visualiser.name);
        ASSERT_TRUE(chooseVisualiser(s, v)) << "the View menu did not open or close";
        int drawn = 0;
        EXPECT_TRUE(waitFor(
            [&] {
                drawn = differingPixels(silentVisualisers[v], visualiserPicture(s, visualiser));
                return drawn > visualiser.changed && differingPixels(previous, whole()) > 150;
            },
            10.0))
            << "the visualiser does not draw the sound: " << drawn << " pixels changed";
        previous = whole();
        s.save(s.grabMain(area.getX(), area.getY(), area.getWidth(), area.getHeight()),
               std::string("visualiser-") + visualiser.name);
    }
}

TEST_F(LumivaneStandaloneWindow, TheMetadataEditorsOpenBesideTheTables)
{
    StandaloneSession& s = *session;
    ASSERT_TRUE(s.showLibrarian());
    const auto area = s.librarianArea();
    ASSERT_TRUE(area);
    const QLBankLibrarianModel::Layout closed = s.librarianLayout();
    const auto grabViewport = [&](const juce::Rectangle<int>& viewport) {
        return s.x.grab({area->x + viewport.getX(), area->y + viewport.getY(), viewport.getWidth(), viewport.getHeight()});
    };
    // Each editor is outlined in the metadata colour and carries its record's text.
    const auto shows = [](const Screenshot& editor) {
        return shareNear(editor, 0xffff00) > 0.005 && inkPixels(editor) > 200;
    };
    s.x.click(area->x + closed.bankInfoButton.getCentreX(), area->y + closed.bankInfoButton.getCentreY());
    EXPECT_TRUE(waitFor([&] { return shows(grabViewport(s.librarianLayout(true, false).bankViewport)); }, 10.0))
        << "the bank's metadata editor did not open";
    s.x.click(area->x + closed.patchInfoButton.getCentreX(), area->y + closed.patchInfoButton.getCentreY());
    const QLBankLibrarianModel::Layout open = s.librarianLayout(true, true);
    EXPECT_TRUE(waitFor([&] { return shows(grabViewport(open.patchViewport)); }, 10.0))
        << "the patch's metadata editor did not open";
    for (const juce::Rectangle<int>& viewport : {open.bankViewport, open.patchViewport})
    {
        const Screenshot editor = grabViewport(viewport);
        EXPECT_GT(shareNear(editor, 0xffff00), 0.005) << "no metadata editor outline";
        EXPECT_GT(inkPixels(editor), 200) << "the metadata editor shows no text";
    }
    s.save(s.x.grab(*area), "metadata");

    // One click on the bank's description opens it with the caret where the click landed;
    // what is typed goes in, and after moving on (a click in the search bar) it shows whole.
    const juce::Rectangle<int> bankEditor = open.bankViewport;
    const ScreenRect editor{area->x + bankEditor.getX(), area->y + bankEditor.getY(), bankEditor.getWidth(),
                            bankEditor.getHeight()};
    // The description fills the editor's lower part whether or not the record has a picture.
    const Screenshot beforeTyping = s.x.grab(editor);
    s.x.click(editor.x + 60, editor.y + editor.h - 25);
    s.x.typeText("Warm pads and slow strings for a quiet evening");
    EXPECT_TRUE(waitFor([&] { return differingPixels(beforeTyping, s.x.grab(editor)) > 300; }, 5.0))
        << "typing after one click shows nothing";
    const juce::Rectangle<int> bar = open.searchBar;
    s.x.click(area->x + bar.getX() + 40, area->y + bar.getCentreY());
    // The field gives up its caret and settles to its text: the editor's picture stops changing.
    Screenshot last = s.x.grab(editor);
    EXPECT_TRUE(waitFor(
        [&] {
            sleepMs(300);
            const Screenshot now = s.x.grab(editor);
            const bool still = differingPixels(last, now) == 0;
            last = now;
            return still;
        },
        10.0))
        << "the edited description does not settle";
    s.save(s.x.grab(*area), "metadata-edited");

    // Both closed again, as the later tests expect them (the librarian keeps its panels across
    // restarts).
    s.x.click(area->x + open.patchInfoButton.getCentreX(), area->y + open.patchInfoButton.getCentreY());
    EXPECT_TRUE(waitFor([&] { return !shows(grabViewport(open.patchViewport)); }, 10.0));
    s.x.click(area->x + open.bankInfoButton.getCentreX(), area->y + open.bankInfoButton.getCentreY());
    EXPECT_TRUE(waitFor([&] { return !shows(grabViewport(open.bankViewport)); }, 10.0));
}

TEST_F(LumivaneStandaloneWindow, SavePresetAsWithATypedNameMakesAPresetFile)
{
    StandaloneSession& s = *session;
    s.clickMain(kMainWidth - 222 + 11, 3 + 11);   // SAVE PRESET AS
    ASSERT_TRUE(waitFor([&] { return s.x.findWindow("Enter Preset Name").has_value(); }, 10.0));
    const auto dialog = s.x.findWindow("Enter Preset Name");
    ASSERT_TRUE(dialog);
    // The dialog maps before it draws: its label and buttons first, then the name is typed.
    EXPECT_TRUE(waitFor([&] { return inkPixels(s.x.grab(*dialog)) > 50; }, 10.0)) << "the dialog shows nothing";
    const int inkBefore = inkPixels(s.x.grab(*dialog));
    s.x.typeText("Warm");
    EXPECT_TRUE(waitFor([&] { return inkPixels(s.x.grab(*dialog)) > inkBefore + 15; }, 5.0))
        << "the typed name does not show in the dialog";
    const Screenshot shown = s.x.grab(*dialog);
    s.save(shown, "save-preset-as");
    EXPECT_GT(inkPixels(shown), 150) << "the dialog's label and typed name cannot be read";
    s.x.pressKey("Return");
    EXPECT_TRUE(waitFor([&] { return !s.x.findWindow("Enter Preset Name").has_value(); }, 5.0))
        << "Return did not apply";
    EXPECT_TRUE(waitFor(
        [&] {
            for (const fs::path& file : s.standalone.filesWithExtension(".lumi_preset"))
                if (file.stem() == "Warm")
                    return true;
            return false;
        },
        5.0))
        << "no preset file Warm.lumi_preset";
    EXPECT_FALSE(s.x.findWindow("Invalid Name"));
    // A dialog still open would hold the window for the tests after this one: Cancel.
    if (const auto left = s.x.findWindow("Enter Preset Name"))
        s.x.click(left->x + left->w / 4, left->y + left->h - 15);
}

// CLEAR MAP deletes a file without asking: its tooltip, shown while the mouse rests on it,
// says so in readable text.
TEST_F(LumivaneStandaloneWindow, TheClearMapTooltipShowsAndReads)
{
    StandaloneSession& s = *session;
    s.clickMain(130, 30);   // on the logo first: nothing there reacts
    const std::vector<ScreenRect> before = s.x.topLevelWindows();
    const auto [cx, cy] = s.mainPoint(kMainWidth - 27 + 11, 3 + 11);
    s.x.moveTo(cx - 3, cy - 3);
    s.x.moveTo(cx, cy);
    std::optional<ScreenRect> tip;
    EXPECT_TRUE(waitFor([&] { return (tip = newWindow(s.x, before)).has_value(); }, 5.0)) << "no tooltip";
    if (tip)
    {
        const Screenshot shot = s.x.grab(*tip);
        s.save(shot, "tooltip-clear-map");
        EXPECT_GT(inkPixels(shot), 150) << "the tooltip's text cannot be read";
    }
    s.x.moveTo(cx - 200, cy + 120);
    sleepMs(300);
}

TEST_F(LumivaneStandaloneWindow, TheAboutPanelOpensFromTheHelpMenu)
{
    StandaloneSession& s = *session;
    const std::vector<ScreenRect> windowsBefore = s.x.topLevelWindows();
    const Screenshot before = s.x.grab(*s.mainArea());
    s.clickMain(13 + 9, 40 + 9);   // HELP
    // The menu is the new window; its third item is "About".
    std::optional<ScreenRect> menu;
    ASSERT_TRUE(waitFor([&] { return (menu = newWindow(s.x, windowsBefore)).has_value(); }, 10.0))
        << "the help menu did not open";
    const auto opened = std::chrono::steady_clock::now();
    // A menu maps before it draws its items.
    waitFor([&] { return inkPixels(s.x.grab(*menu)) > 100; }, 5.0);
    s.save(s.x.grab(*menu), "help-menu");
    EXPECT_GT(inkPixels(s.x.grab(*menu)), 100) << "the menu's items cannot be read";
    clickInMenu(s.x, opened, menu->x + menu->w / 2, menu->y + menu->h * 5 / 6);
    const auto covered = [&] { return differingPixels(before, s.x.grab(*s.mainArea())) > kMainWidth * kMainHeight / 3; };
    EXPECT_TRUE(waitFor(covered, 10.0)) << "the About panel did not cover the window";
    s.save(s.x.grab(*s.mainArea()), "about");
    // A click on it closes it again.
    s.clickMain(kMainWidth / 2, kMainHeight / 2);
    EXPECT_TRUE(waitFor([&] { return !covered(); }, 10.0)) << "a click on the About panel did not close it";
}

// Quitting with the close button and starting again brings back the patch that was loaded
// ("Sine Test Tone", by the drag above), shown by name and sounding.
TEST_F(LumivaneStandaloneWindow, ARestartBringsBackTheLoadedPatch)
{
    StandaloneSession& s = *session;
    ASSERT_NE(s.standalone.sound(), nullptr);
    ASSERT_TRUE(playsTone(*s.standalone.sound(), QLDemoPatches::kOscillatorHz));
    const std::vector<bool> name = nameLetters(s.patchNameStrip());
    ASSERT_GT(std::count(name.begin(), name.end(), true), 20) << "no patch name shows";

    EXPECT_EQ(s.restart(), 0) << "the program did not quit cleanly";
    ASSERT_TRUE(s.up) << "the Standalone's window did not show again";
    EXPECT_TRUE(waitFor([&] { return nameLetters(s.patchNameStrip()) == name; }, 15.0))
        << "the patch name is not the one loaded before";
    EXPECT_TRUE(playsTone(*s.standalone.sound(), QLDemoPatches::kOscillatorHz));
    s.save(s.x.grab(*s.mainArea()), "main-restarted");
}

// A run ended by Ctrl-C keeps the patch loaded last too: the framework's own Standalone saves
// the state only when its window's close button or the desktop ends it.
TEST_F(LumivaneStandaloneWindow, ARunEndedByCtrlCBringsBackThePatchLoadedLast)
{
    StandaloneSession& s = *session;
    ASSERT_TRUE(s.up);
    ASSERT_TRUE(s.showLibrarian());
    const Screenshot before = s.patchNameStrip();
    const ScreenRect row1 = s.patchRow(1);   // "Soft Sine Keys", in place of the restored test tone
    s.x.doubleClick(row1.x + row1.w - 40, row1.y + row1.h / 2);
    ASSERT_TRUE(waitFor([&] { return differingPixels(before, s.patchNameStrip()) > 20; }, 10.0))
        << "the patch name over the visualiser did not change";
    const std::vector<bool> name = nameLetters(s.patchNameStrip());

    EXPECT_EQ(s.restartByInterrupt(), 0) << "the program did not quit cleanly";
    ASSERT_TRUE(s.up) << "the Standalone's window did not show again";
    EXPECT_TRUE(waitFor([&] { return nameLetters(s.patchNameStrip()) == name; }, 15.0))
        << "the patch name is not the one loaded last";
    EXPECT_TRUE(waitFor([&] { return shareNear(s.keyboardPicture(), kNoKeysNoticeColour) < 0.001; }, 10.0))
        << "the keyboard says the restored patch takes no keys";
}

//==== a user at a desktop: focus, presets and help ====
//
// A session of its own, which scripts/test also runs under a window manager
// (tests/plugin/with-window-manager starts openbox first): there a window gets the keyboard
// only once the manager gives it, and the cases here type after one click, into dialogs that
// have just opened, and answer questions with the keyboard.

/** Stands in for the desktop's "xdg-open" for the programs started after it: first on PATH, it
    only appends each argument it is given, one a line, to a file, so that no test ever starts
    a browser and each can see what would have been opened. PATH is restored when it goes. */
class RecordingOpener
{
public:
    RecordingOpener()
    {
        char pattern[] = "/tmp/lumivane-opener-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        const fs::path script = folder / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << (folder / "opened").string()
                              << "\"; done\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "";
        setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);
    }

    ~RecordingOpener()
    {
        if (folder.empty())
            return;
        setenv("PATH", oldPath.c_str(), 1);
        std::error_code error;
        fs::remove_all(folder, error);
    }

    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    /** Everything opened so far, in order. */
    std::vector<std::string> opened() const
    {
        std::vector<std::string> lines;
        std::ifstream in(folder / "opened");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    fs::path folder;
    std::string oldPath;
};

/** A menu a click opened, and when it opened. */
struct OpenedMenu
{
    ScreenRect rect;
    std::chrono::steady_clock::time_point opened;
};

/** Clicks (click()), then waits for the menu that opens and for it to draw its items (ink
    pixels of text); none when no menu opened within 10 s. */
std::optional<OpenedMenu> openMenuBy(StandaloneSession& s, const std::function<void()>& click, int ink)
{
    const std::vector<ScreenRect> before = s.x.topLevelWindows();
    click();
    std::optional<ScreenRect> menu;
    if (!waitFor([&] { return (menu = newWindow(s.x, before)).has_value(); }, 10.0))
        return std::nullopt;
    const auto opened = std::chrono::steady_clock::now();
    waitFor([&] { return inkPixels(s.x.grab(*menu)) > ink; }, 5.0);
    return OpenedMenu{*menu, opened};
}

/** Clicks item (from 0) of an open menu of count items; false unless the menu then goes (the
    item may open a window of its own). */
bool chooseMenuItem(StandaloneSession& s, const OpenedMenu& menu, int item, int count)
{
    const ScreenRect& m = menu.rect;
    const int ix = m.x + m.w / 2;
    const int iy = m.y + m.h * (2 * item + 1) / (2 * count);
    s.x.moveTo(ix, iy);
    clickInMenu(s.x, menu.opened, ix, iy);
    return waitFor(
        [&] {
            const std::vector<ScreenRect> now = s.x.topLevelWindows();
            return std::none_of(now.begin(), now.end(), [&](const ScreenRect& w) {
                return w.x == m.x && w.y == m.y && w.w == m.w && w.h == m.h;
            });
        },
        5.0);
}

/** Opens the main window's help menu and chooses its item (0 the user guide, 1 the maker's
    page, 2 About); false when the menu did not open or stay closed. */
bool chooseInHelpMenu(StandaloneSession& s, int item)
{
    const auto menu = openMenuBy(
        s, [&] { s.clickMain(13 + 9, 40 + 9); }, 100);   // HELP
    return menu && chooseMenuItem(s, *menu, item, 3);
}

/** The preset box's text, left of its arrow. */
Screenshot presetBoxText(const StandaloneSession& s)
{
    return s.grabMain(kMainWidth - 200 + 2, 3 + 3, 170 - 30, 22 - 6);
}

/** Opens the preset box, which lists count presets, and chooses its item (from 0) with the
    mouse. */
bool choosePresetInBox(StandaloneSession& s, int item, int count)
{
    const auto menu = openMenuBy(
        s, [&] { s.clickMain(kMainWidth - 200 + 85, 3 + 11); }, 20);
    if (!menu)
        return false;
    s.save(s.x.grab(menu->rect), "preset-box");
    return chooseMenuItem(s, *menu, item, count);
}

/** The outline a text field draws while it has the keyboard focus. */
constexpr std::uint32_t kFocusedFieldColour = 0xffa800;

/** Waits (at most 5 s) until a text field inside area shows that it has the keyboard: a window
    manager activates a new window a moment after it shows, and keys typed before go nowhere. */
bool showsAFocusedField(const StandaloneSession& s, const ScreenRect& area)
{
    return waitFor([&] { return shareNear(s.x.grab(area), kFocusedFieldColour) > 0.001; }, 5.0);
}

/** Whether the settings folder holds the preset file name.lumi_preset. */
bool presetFileExists(const StandaloneSession& s, const std::string& name)
{
    for (const fs::path& file : s.standalone.filesWithExtension(".lumi_preset"))
        if (file.stem() == name)
            return true;
    return false;
}

class LumivaneStandaloneDesktop : public LumivaneStandaloneWindow
{
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") == nullptr)
            return;
        opener = new RecordingOpener();
        session = new StandaloneSession(QL_LUMIVANE_STANDALONE, "Lumivane64", "Desktop", SoundCard::heard);
    }

    static void TearDownTestSuite()
    {
        LumivaneStandaloneWindow::TearDownTestSuite();
        delete opener;
        opener = nullptr;
    }

    static RecordingOpener* opener;
    /** The name letters of the patch the preset keeps ("Sine Test Tone"). */
    static std::vector<bool> presetPatchName;
};

RecordingOpener* LumivaneStandaloneDesktop::opener = nullptr;
std::vector<bool> LumivaneStandaloneDesktop::presetPatchName;

// One click in the librarian's search field, and what is typed goes in: Return searches with it.
TEST_F(LumivaneStandaloneDesktop, OneClickInTheSearchFieldTakesTyping)
{
    StandaloneSession& s = *session;
    ASSERT_TRUE(demoBankListed(s));
    const auto area = s.librarianArea();
    ASSERT_TRUE(area);
    const QLBankLibrarianModel::Layout layout = s.librarianLayout();
    ASSERT_TRUE(layout.searchBarVisible);
    const juce::Rectangle<int> bar = layout.searchBar;
    const ScreenRect text{area->x + bar.getX() + 4, area->y + bar.getY() + 3, bar.getWidth() - 34, bar.getHeight() - 6};
    const Screenshot empty = s.x.grab(text);
    const ScreenRect row0 = s.patchRow(0);
    const Screenshot firstPatch = s.x.grab(row0);

    s.x.click(text.x + text.w / 2, text.y + text.h / 2);
    s.x.typeText("bass");
    EXPECT_TRUE(waitFor([&] { return inkPixels(s.x.grab(text)) > inkPixels(empty) + 15; }, 5.0))
        << "what was typed after one click does not show";
    s.x.pressKey("Return");
    EXPECT_TRUE(waitFor([&] { return differingPixels(firstPatch, s.x.grab(row0)) > 300; }, 10.0))
        << "Return did not search: the first patch row is unchanged";
    s.save(s.x.grab(*area), "librarian-search");

    for (int i = 0; i < 4; ++i)
        s.x.pressKey("BackSpace");
    s.x.pressKey("Return");
    EXPECT_TRUE(waitFor([&] { return differingPixels(firstPatch, s.x.grab(row0)) < 50; }, 10.0))
        << "the cleared search does not list the whole bank again";
}

// A patch loaded from the librarian, then SAVE PRESET AS: the name field has the keyboard as
// soon as the dialog shows, without a click, and Return saves the preset.
TEST_F(LumivaneStandaloneDesktop, SavePresetAsTakesTheTypedNameWithoutAClick)
{
    StandaloneSession& s = *session;
    ASSERT_TRUE(s.showLibrarian());
    const Screenshot before = s.patchNameStrip();
    const ScreenRect row0 = s.patchRow(0);   // "Sine Test Tone"
    s.x.doubleClick(row0.x + row0.w - 40, row0.y + row0.h / 2);
    ASSERT_TRUE(waitFor([&] { return differingPixels(before, s.patchNameStrip()) > 20; }, 10.0))
        << "the patch was not loaded";
    ASSERT_TRUE(playsTone(*s.standalone.sound(), QLDemoPatches::kOscillatorHz));
    presetPatchName = nameLetters(s.patchNameStrip());

    s.clickMain(kMainWidth - 222 + 11, 3 + 11);   // SAVE PRESET AS
    ASSERT_TRUE(waitFor([&] { return s.x.findWindow("Enter Preset Name").has_value(); }, 10.0));
    const auto dialog = s.x.findWindow("Enter Preset Name");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(waitFor([&] { return inkPixels(s.x.grab(*dialog)) > 50; }, 10.0)) << "the dialog shows nothing";
    EXPECT_TRUE(showsAFocusedField(s, *dialog)) << "the name field has not got the keyboard";
    const int inkBefore = inkPixels(s.x.grab(*dialog));
    s.x.typeText("Bright");
    EXPECT_TRUE(waitFor([&] { return inkPixels(s.x.grab(*dialog)) > inkBefore + 15; }, 5.0))
        << "the name typed into the dialog that just opened does not show";
    s.save(s.x.grab(*dialog), "save-preset-as");
    s.x.pressKey("Return");
    EXPECT_TRUE(waitFor([&] { return presetFileExists(s, "Bright"); }, 5.0)) << "no preset file Bright.lumi_preset";
    EXPECT_TRUE(waitFor([&] { return !s.x.findWindow("Enter Preset Name").has_value(); }, 5.0));
    if (s.x.findWindow("Enter Preset Name"))
        s.x.pressKey("Escape");
    EXPECT_FALSE(s.x.findWindow("Invalid Name")) << "the dialog was applied without the typed name";
    if (s.x.findWindow("Invalid Name"))
        s.x.pressKey("Return");
}

// Another patch loaded from the librarian empties the preset box (the preset no longer says
// what plays); choosing the preset loads its patch again, and choosing the preset the box
// shows loads it again too (a knob turned since goes back).
TEST_F(LumivaneStandaloneDesktop, ChoosingAPresetAlwaysLoadsIt)
{
    StandaloneSession& s = *session;
    ASSERT_FALSE(presetPatchName.empty()) << "needs the preset saved by the case before";
    ASSERT_TRUE(presetFileExists(s, "Bright"));
    int shownInk = 0;
    ASSERT_TRUE(waitFor([&] { return (shownInk = inkPixels(presetBoxText(s))) > 30; }, 5.0))
        << "the box does not show the new preset";

    ASSERT_TRUE(s.showLibrarian());
    const Screenshot before = s.patchNameStrip();
    const ScreenRect row1 = s.patchRow(1);   // "Soft Sine Keys"
    s.x.doubleClick(row1.x + row1.w - 40, row1.y + row1.h / 2);
    ASSERT_TRUE(waitFor([&] { return differingPixels(before, s.patchNameStrip()) > 20; }, 10.0))
        << "the other patch was not loaded";
    EXPECT_TRUE(waitFor([&] { return inkPixels(presetBoxText(s)) < shownInk / 3; }, 5.0))
        << "the box still names the preset after another patch was loaded";
    s.save(s.x.grab(*s.mainArea()), "preset-box-emptied");

    ASSERT_TRUE(choosePresetInBox(s, 0, 1));
    EXPECT_TRUE(waitFor([&] { return nameLetters(s.patchNameStrip()) == presetPatchName; }, 10.0))
        << "choosing the preset did not bring its patch back";
    EXPECT_TRUE(playsTone(*s.standalone.sound(), QLDemoPatches::kOscillatorHz));

    // "Sine Test Tone" has two knobs; the first ("Triangle") is turned, then the shown preset chosen.
    const juce::Rectangle<int> knob =
        LumivaneWindowLayout::knobBounds(LumivaneWindowLayout::forSize(kMainWidth, kMainHeight).knobPanel, 2)[0];
    const auto knobPicture = [&] { return s.grabMain(knob.getX(), knob.getY(), knob.getWidth(), knob.getHeight()); };
    const Screenshot atPreset = knobPicture();
    const auto [kx, ky] = s.mainPoint(knob.getCentreX(), knob.getCentreY());
    s.x.drag(kx, ky, kx, ky - 60);
    ASSERT_TRUE(waitFor([&] { return differingPixels(atPreset, knobPicture()) > 10; }, 5.0)) << "the knob did not turn";
    ASSERT_TRUE(choosePresetInBox(s, 0, 1));
    EXPECT_TRUE(waitFor([&] { return differingPixels(atPreset, knobPicture()) <= 10; }, 10.0))
        << "choosing the preset the box shows did not load it again";
    s.save(s.x.grab(*s.mainArea()), "preset-chosen-again");
}

// CLEAR MAP deletes the preset's file only after asking: Escape keeps it, Return deletes it.
TEST_F(LumivaneStandaloneDesktop, ClearMapAsksBeforeItDeletesThePresetFile)
{
    StandaloneSession& s = *session;
    ASSERT_TRUE(presetFileExists(s, "Bright"));
    ASSERT_TRUE(waitFor([&] { return inkPixels(presetBoxText(s)) > 30; }, 5.0)) << "no preset shown to clear";
    for (const bool deleteIt : {false, true})
    {
        SCOPED_TRACE(deleteIt ? "Return" : "Escape");
        s.clickMain(kMainWidth - 27 + 10, 3 + 10);   // CLEAR MAP
        EXPECT_TRUE(waitFor([&] { return s.x.findWindow("Delete Preset").has_value(); }, 5.0)) << "no question";
        EXPECT_TRUE(presetFileExists(s, "Bright")) << "deleted before the answer";
        if (const auto question = s.x.findWindow("Delete Preset"))
        {
            waitFor([&] { return inkPixels(s.x.grab(*question)) > 200; }, 5.0);
            s.save(s.x.grab(*question), deleteIt ? "clear-map-question" : "clear-map-question-first");
        }
        s.x.pressKey(deleteIt ? "Return" : "Escape");
        EXPECT_TRUE(waitFor([&] { return !s.x.findWindow("Delete Preset").has_value(); }, 5.0))
            << "the key did not answer the question";
        EXPECT_EQ(waitFor([&] { return !presetFileExists(s, "Bright"); }, deleteIt ? 5.0 : 1.0), deleteIt);
    }
    EXPECT_TRUE(waitFor([&] { return inkPixels(presetBoxText(s)) < 10; }, 5.0)) << "the deleted preset is still shown";
}

// The help menu's user guide is the one installed beside the program, opened from this
// computer; "Visit" opens no made-up address.
TEST_F(LumivaneStandaloneDesktop, TheUserGuideOpensFromBesideTheProgram)
{
    StandaloneSession& s = *session;
    ASSERT_NE(opener, nullptr);
    const std::size_t before = opener->opened().size();
    ASSERT_TRUE(chooseInHelpMenu(s, 0)) << "the help menu did not open";
    ASSERT_TRUE(waitFor([&] { return opener->opened().size() > before; }, 5.0)) << "nothing was opened";
    const fs::path page = opener->opened().back();
    const fs::path expected = fs::path(QL_LUMIVANE_STANDALONE).parent_path() / "help" / "index.html";
    ASSERT_TRUE(fs::is_regular_file(page)) << "not a page on this computer: " << page;
    EXPECT_TRUE(fs::equivalent(page, expected)) << page;
    EXPECT_FALSE(s.x.findWindow("Open URL Failed"));
}

TEST_F(LumivaneStandaloneDesktop, VisitOpensNoMadeUpAddress)
{
    StandaloneSession& s = *session;
    ASSERT_NE(opener, nullptr);
    const std::size_t before = opener->opened().size();
    ASSERT_TRUE(chooseInHelpMenu(s, 1)) << "the help menu did not open";
    const std::string page = LumivaneMainComponent::getMakerHomePage().toStdString();
    if (page.empty())
    {
        EXPECT_TRUE(waitFor([&] { return s.x.findWindow("Open").has_value(); }, 5.0)) << "no word that there is no page";
        if (const auto notice = s.x.findWindow("Open"))
        {
            waitFor([&] { return inkPixels(s.x.grab(*notice)) > 200; }, 5.0);
            s.save(s.x.grab(*notice), "visit-no-page");
        }
        sleepMs(500);
        EXPECT_EQ(opener->opened().size(), before) << "opened " << opener->opened().back();
        s.x.pressKey("Return");
        EXPECT_TRUE(waitFor([&] { return !s.x.findWindow("Open").has_value(); }, 5.0));
    }
    else
    {
        EXPECT_TRUE(waitFor([&] { return opener->opened().size() > before; }, 5.0));
        EXPECT_EQ(opener->opened().back(), page);
    }
}

/** Types a file path: letters and digits as they are, the punctuation of a path by its keys. */
void typePath(XSession& x, const std::string& path)
{
    for (const char c : path)
    {
        if (c == '/')
            x.pressKey("slash");
        else if (c == '-')
            x.pressKey("minus");
        else if (c == '.')
            x.pressKey("period");
        else if (c == '_')
            x.pressKey("underscore");
        else
            x.typeText(std::string(1, c));
    }
}

// The librarian's "Create New Bank..." chooser opens with its file name field taking the keys:
// a path typed at once and Return make the bank.
TEST_F(LumivaneStandaloneDesktop, CreateNewBankTakesTheTypedFileName)
{
    StandaloneSession& s = *session;
    ASSERT_TRUE(s.showLibrarian());
    const auto area = s.librarianArea();
    ASSERT_TRUE(area);
    char pattern[] = "/tmp/lumivane-bank-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path bank = folder / "typed.ql_bnbank";

    const juce::Rectangle<int> add = s.librarianLayout().addButton;
    const auto menu = openMenuBy(
        s, [&] { s.x.click(area->x + add.getCentreX(), area->y + add.getCentreY()); }, 50);
    ASSERT_TRUE(menu) << "no menu";
    ASSERT_TRUE(chooseMenuItem(s, *menu, 1, 2));   // "Create New Bank..."
    const char* title = "Choose a Brennoval bank file to create";
    ASSERT_TRUE(waitFor([&] { return s.x.findWindow(title).has_value(); }, 10.0)) << "no chooser";
    const auto chooser = s.x.findWindow(title);
    waitFor([&] { return inkPixels(s.x.grab(*chooser)) > 300; }, 5.0);
    EXPECT_TRUE(showsAFocusedField(s, *chooser)) << "the file name field has not got the keyboard";
    typePath(s.x, bank.string());
    s.save(s.x.grab(*chooser), "create-bank");
    // The chooser takes a typed folder first (Return goes there and keeps the name), then the
    // name.
    s.x.pressKey("Return");
    if (!waitFor([&] { return fs::is_regular_file(bank); }, 2.0) && s.x.findWindow(title))
        s.x.pressKey("Return");
    EXPECT_TRUE(waitFor([&] { return fs::is_regular_file(bank); }, 10.0)) << "the typed bank was not made";
    if (const auto left = s.x.findWindow(title))   // Cancel, at its bottom right
        s.x.click(left->x + left->w - 140, left->y + left->h - 25);
    std::error_code error;
    fs::remove_all(folder, error);
}

//==== the instrument edition ====

class ILumivaneStandaloneWindow : public LumivaneStandaloneWindow
{
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") != nullptr)
            session = new StandaloneSession(QL_ILUMIVANE_STANDALONE, "iLumivane64", "iLumivane", SoundCard::none);
    }
};

// No audio comes in: BYPASS and MUTE Input stay as they are when clicked; MUTE OUTPUT toggles.
TEST_F(ILumivaneStandaloneWindow, BypassAndMuteInputCannotBeClicked)
{
    StandaloneSession& s = *session;
    const auto area = s.mainArea();
    ASSERT_TRUE(area);
    s.save(s.x.grab(*area), "main");
    const juce::Rectangle<float> io = LumivaneWindowLayout::forSize(kMainWidth, kMainHeight).ioPanel;
    const int y = static_cast<int>(io.getY() + io.getHeight() - 25);
    struct Button
    {
        const char* name;
        int x;
        bool toggles;
    };
    const Button buttons[] = {
        {"MUTE Input", static_cast<int>(io.getX() + 2), false},
        {"BYPASS", static_cast<int>((io.getWidth() - 22) * 0.5f + io.getX()), false},
        {"MUTE OUTPUT", static_cast<int>(io.getX() + io.getWidth() - 25), true},
    };
    // Clicks are handled in order: once the last button (the one that toggles) shows its
    // change, the clicks on the others have been handled too.
    std::vector<Screenshot> before;
    for (const Button& b : buttons)
        before.push_back(s.grabMain(b.x, y, 22, 22));
    for (const Button& b : buttons)
        s.clickMain(b.x + 11, y + 11);
    const auto toggled = [&](std::size_t i) {
        return differingPixels(before[i], s.grabMain(buttons[i].x, y, 22, 22)) > 10;
    };
    ASSERT_TRUE(buttons[2].toggles);
    EXPECT_TRUE(waitFor([&] { return toggled(2); }, 5.0)) << buttons[2].name;
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(toggled(i), buttons[i].toggles) << buttons[i].name;
    s.clickMain(buttons[2].x + 11, y + 11);
    EXPECT_TRUE(waitFor([&] { return !toggled(2); }, 5.0)) << buttons[2].name;
}

/** True when a and b share at least one pixel. */
bool overlap(const ScreenRect& a, const ScreenRect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The librarian opens beside the main window, over neither its knobs nor its keyboard; moved and
// with its patch panel open, it comes back so after a restart.
TEST_F(ILumivaneStandaloneWindow, TheLibrarianOpensBesideTheMainWindowAndComesBackAsItWasLeft)
{
    StandaloneSession& s = *session;
    ASSERT_FALSE(s.x.findWindow("Bank Librarian")) << "shown already: this test must open it first";
    const auto main = s.mainArea();
    ASSERT_TRUE(main);
    s.clickMain(23, 22);   // SHOW BANK LIBRARIAN
    ASSERT_TRUE(waitFor([&] { return s.x.findWindow("Bank Librarian").has_value(); }, 10.0));
    sleepMs(800);
    const auto opened = s.x.findWindow("Bank Librarian");
    ASSERT_TRUE(opened);
    const LumivaneWindowLayout layout = LumivaneWindowLayout::forSize(kMainWidth, kMainHeight);
    const juce::Rectangle<int> knobs = layout.knobPanel.toNearestInt();
    const ScreenRect knobPanel{main->x + knobs.getX(), main->y + knobs.getY(), knobs.getWidth(), knobs.getHeight()};
    const ScreenRect keyboard{main->x + kKeyboardX, main->y + kMainHeight - 45, kMainWidth - 310, 43};
    EXPECT_FALSE(overlap(*opened, knobPanel)) << "over the knobs";
    EXPECT_FALSE(overlap(*opened, keyboard)) << "over the keyboard";
    s.save(s.x.grabScreen(), "librarian-opened");

    // Moved to the screen's top-left corner, with the patch panel open.
    s.x.drag(opened->x + 120, opened->y + 12, 120, 12);
    ASSERT_TRUE(waitFor(
        [&] {
            const auto moved = s.x.findWindow("Bank Librarian");
            return moved && moved->x <= 8 && moved->y <= 8;
        },
        10.0))
        << "the librarian could not be moved";
    const auto area = s.librarianArea();
    ASSERT_TRUE(area);
    const QLBankLibrarianModel::Layout closed = s.librarianLayout();
    s.x.click(area->x + closed.patchInfoButton.getCentreX(), area->y + closed.patchInfoButton.getCentreY());
    const auto panelShows = [&] {
        const auto now = s.librarianArea();
        if (!now)
            return false;
        const juce::Rectangle<int> viewport = s.librarianLayout(false, true).patchViewport;
        const Screenshot editor = s.x.grab({now->x + viewport.getX(), now->y + viewport.getY(), viewport.getWidth(),
                                            viewport.getHeight()});
        return shareNear(editor, 0xffff00) > 0.005;
    };
    ASSERT_TRUE(waitFor(panelShows, 10.0)) << "the patch panel did not open";
    const auto left = s.x.findWindow("Bank Librarian");
    ASSERT_TRUE(left);

    ASSERT_EQ(s.restart(), 0);
    ASSERT_TRUE(s.up);
    sleepMs(1500);
    s.clickMain(23, 22);
    ASSERT_TRUE(waitFor([&] { return s.x.findWindow("Bank Librarian").has_value(); }, 10.0));
    EXPECT_TRUE(waitFor(
        [&] {
            const auto back = s.x.findWindow("Bank Librarian");
            return back && std::abs(back->x - left->x) <= 8 && std::abs(back->y - left->y) <= 8 && back->w == left->w
                   && back->h == left->h;
        },
        5.0))
        << "the librarian did not come back where it was left";
    EXPECT_TRUE(waitFor(panelShows, 10.0)) << "the patch panel did not come back open";
    s.save(s.x.grabScreen(), "librarian-after-restart");

    // Left as the tests after this one expect it: the patch panel closed.
    const auto again = s.librarianArea();
    ASSERT_TRUE(again);
    const QLBankLibrarianModel::Layout open = s.librarianLayout(false, true);
    s.x.click(again->x + open.patchInfoButton.getCentreX(), again->y + open.patchInfoButton.getCentreY());
    EXPECT_TRUE(waitFor([&] { return !panelShows(); }, 10.0));
}

// This program has no sound card: the first run imports the demo bank all the same.
TEST_F(ILumivaneStandaloneWindow, TheFirstRunWithoutASoundCardImportsTheDemoBank)
{
    StandaloneSession& s = *session;
    EXPECT_TRUE(demoBankListed(s));
    s.save(s.x.grab(*s.librarianArea()), "librarian");
}

// Without an audio device the program says so above its window, and its button opens the
// program's audio settings.
TEST_F(ILumivaneStandaloneWindow, WithoutAnAudioDeviceTheWindowSaysSoAndOffersItsSettings)
{
    StandaloneSession& s = *session;
    const auto window = s.x.findWindow("iLumivane64");
    const auto main = s.mainArea();
    ASSERT_TRUE(window && main);
    const ScreenRect notice{main->x, window->y + kTitleBarHeight, kMainWidth, main->y - window->y - kTitleBarHeight};
    ASSERT_GE(notice.h, 20) << "nothing between the title bar and the window";
    // A click on the title bar, right of the title and clear of the librarian left over the
    // main window's left by the test before, sends the librarian away if it shows.
    s.x.click(window->x + window->w - 120, window->y + kTitleBarHeight / 2);
    ASSERT_TRUE(waitFor([&] { return !s.x.findWindow("Bank Librarian").has_value(); }, 5.0));
    EXPECT_GT(inkPixels(s.x.grab(notice)), 300) << "the notice cannot be read";
    s.save(s.x.grab(*window), "no-audio-device");

    s.x.click(notice.x + notice.w - 75, notice.y + notice.h / 2);
    EXPECT_TRUE(waitFor([&] { return s.x.findWindow("Audio/MIDI Settings").has_value(); }, 10.0))
        << "the notice's button does not open the audio settings";
    if (const auto settings = s.x.findWindow("Audio/MIDI Settings"))
    {
        waitFor([&] { return inkPixels(s.x.grab(*settings)) > 300; }, 5.0);
        s.save(s.x.grab(*settings), "audio-settings");
        // Without a window manager the keyboard goes to the window under the pointer unless the
        // program has just handed it elsewhere: the pointer rests on the settings, as a user's
        // would when pressing a key for them.
        s.x.moveTo(settings->x + settings->w / 2, settings->y + settings->h / 2);
        s.x.pressKey("Escape");
        EXPECT_TRUE(waitFor([&] { return !s.x.findWindow("Audio/MIDI Settings").has_value(); }, 5.0));
    }
}

}   // namespace lumivane_standalone_window_test
}   // namespace quorlane::test
