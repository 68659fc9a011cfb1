#pragma once
// The interface's process-wide service: embedded pictures by id, help pages, keyed web
// addresses and the settings store for components that cannot reach it otherwise.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLMap.h"
#include "core/QLSingletonHolder.h"
#include "core/QLVector.h"
#include "interface/QLDesktopServices.h"
#include "interface/QLSettingsLookup.h"
#include "interface/QLUserDialogs.h"

namespace quorlane {

class QLAppPersistentProps;

/** Ids of the embedded pictures (getImage). 3, 25, 52 and every id above 54 have no picture. */
enum QLImageId : unsigned int
{
    kImageLogo = 0,                         ///< 1500 x 600
    kImageSpectralGradient = 1,             ///< 100 x 1, the spectrogram's colour scale
    kImageLogoColour = 2,                   ///< 270 x 109
    kImageLevelMeter = 4,                   ///< 20 x 200
    kImageFrameworkBadge = 5,               ///< 140 x 86
    kImageBigEmblem = 6,                    ///< 140 x 145
    kImagePlayButton = 7,                   ///< 49 x 49
    kImageStopButton = 8,                   ///< 47 x 47
    kImagePatchLoadButton = 9,              ///< 46 x 46
    kImagePatchUnloadButton = 10,           ///< 41 x 25
    kImagePatchSaveButton = 11,             ///< 46 x 46
    kImagePopupMenuButton = 12,             ///< 20 x 20
    kImageMergeButton = 13,                 ///< 51 x 49
    kImagePopDeathButton = 14,              ///< 34 x 33
    kImagePopSaveButton = 15,               ///< 33 x 35
    kImageGenotypeStrip = 16,               ///< 36 x 94
    kImageAddButton = 17,                   ///< 29 x 29
    kImageRemoveButton = 18,                ///< 29 x 29
    kImageLoadButton = 19,                  ///< 29 x 29
    kImageSaveButton = 20,                  ///< 29 x 29
    kImageSaveAsButton = 21,                ///< 29 x 29
    kImageHelpButton = 22,                  ///< 18 x 18
    kImageResetMiniButton = 23,             ///< 18 x 18
    kImageResetButton = 24,                 ///< 29 x 29
    kImageViewOverlayButton = 26,           ///< 29 x 29
    kImageAudioInputButton = 27,            ///< 29 x 29
    kImageAudioInputMiniButton = 28,        ///< 18 x 18
    kImageAudioOutputButton = 29,           ///< 29 x 29
    kImageAudioOutputMiniButton = 30,       ///< 18 x 18
    kImageAntiAudioInputButton = 31,        ///< 29 x 29
    kImageAntiAudioInputMiniButton = 32,    ///< 18 x 18
    kImageAntiAudioOutputButton = 33,       ///< 29 x 29
    kImageAntiAudioOutputMiniButton = 34,   ///< 18 x 18
    kImageInfoOpenButton = 35,              ///< 35 x 27
    kImageInfoClosedButton = 36,            ///< 35 x 27
    kImageMoveDownButton = 37,              ///< 27 x 13
    kImageMoveUpButton = 38,                ///< 27 x 13
    kImageSquareLockButton = 39,            ///< 25 x 25
    kImageSquareUnlockButton = 40,          ///< 25 x 25
    kImageNoImage = 41,                     ///< 66 x 25
    kImageZoomButton = 42,                  ///< 25 x 60
    kImageLockAlpha = 43,                   ///< 9 x 11
    kImageClearContentButton = 44,          ///< 21 x 21
    kImagePushPinUp = 45,                   ///< 18 x 18
    kImagePushPinDown = 46,                 ///< 18 x 18
    kImageWebExportButton = 47,             ///< 29 x 29
    kImageMidiMapCcButton = 48,             ///< 29 x 29
    kImageMidiMapKeyButton = 49,            ///< 29 x 29
    kImageMidiMapStopButton = 50,           ///< 60 x 29
    kImageSearchIcon = 51,                  ///< 25 x 25
    kImageBypassButton = 53,                ///< 29 x 29
    kImageControlsButton = 54,              ///< 47 x 47
};

/** The interface's process-wide service (getInstance). It hands out the embedded pictures by
    id, decoding each once and keeping it until clear(); opens help pages (help prefix + page of
    a help key) and keyed web addresses through the installed desktop services, with a folder
    chooser as the help's fallback and a warning box when opening fails; and lends the settings
    store pointer to components.

    Addresses and prefixes are data: they reach the desktop only as the one argument of an
    opener, and an address that is neither a web address nor an existing absolute path is a
    failure (the fallback, then the box), never an assertion.

    Threads: message thread only; nothing is locked. */
class QLInterfaceLibGlobals
{
public:
    /** The keyed addresses registered at start-up. */
    static constexpr const char* kForumUrlKey = "app_media_share_forum_url";
    static constexpr const char* kDownloadUrlKey = "app_media_download_url";
    /** The help keys of the main window and the librarian, and the guide's page for each. */
    static constexpr const char* kUserGuideKey = "user_guide";
    static constexpr const char* kUserGuidePage = "index.html";
    static constexpr const char* kLibrarianHelpKey = "QLBankMgrComponent";
    static constexpr const char* kLibrarianHelpPage = "librarian.html";

    /** Where the help and the web pages are, as the plug-in finds them at start-up. */
    struct StartupPlaces
    {
        /** The folder of the user guide installed with the plug-in; juce::File() when it was
            not found. */
        juce::File userGuide;
        /** The forum and downloads pages of this build; empty when it has none. */
        juce::String forumUrl;
        juce::String downloadUrl;
    };

    QLInterfaceLibGlobals();
    virtual ~QLInterfaceLibGlobals();

    /** The single instance, made on the first call. Message thread. Allocates on first use. */
    static QLInterfaceLibGlobals* getInstance();

    //==== pictures ====
    /** The picture of the id (shared with the cache), decoded from its embedded PNG on the first
        request; the null image for 3, 25, 52, ids above 54 and a picture that does not decode
        (kept as null). Message thread. Allocates on first use of an id. */
    juce::Image getImage(unsigned int id);
    /** Drops every cached picture; the next request decodes afresh. Message thread. */
    void clear();

    //==== help pages ====
    /** Enters or replaces the page of a help key. Message thread. Allocates. */
    void addContextHelpUrl(const juce::String& key, const juce::String& page);
    /** The page of the key, the empty text when it is not registered. Message thread. */
    juce::String getContextHelpUrl(const juce::String& key) const;
    /** Sets the help prefix (empty at construction). Message thread. */
    void setContextHelpPrefix(const juce::String& prefix);
    /** The help prefix. Message thread. */
    juce::String getContextHelpPrefix() const;
    /** Opens prefix + page of the key: a web address in the browser, else an existing absolute
        path with its application (a folder that holds an index.html opens that page). When
        that fails, a folder chooser ("Select User Guide root directory") offers a folder: it
        becomes the prefix for as long as the plug-in stays loaded (not saved), and the page is
        opened from it; a cancel or a second failure shows the "Open URL Failed" box. Returns
        before the chooser or the box is answered. Message thread. Allocates. */
    void openContextUrlByKey(const juce::String& key);

    //==== keyed web addresses ====
    /** Enters or replaces a keyed address. Message thread. Allocates. */
    void addKeyedUrl(const juce::String& key, const juce::String& address);
    /** Opens the key's address in the browser; the "Open URL Failed" box when that fails; an
        unregistered key does nothing, and a key registered without an address (the build has
        none) says so in a box. Message thread. Allocates. */
    void openKeyedUrl(const juce::String& key);
    /** Opens a web address in the browser through the installed desktop services; false when
        it is not a web address or nothing could be started. Message thread. Allocates. */
    bool openWebAddress(const juce::String& address);

    //==== start-up ====
    /** What the plug-in registers at start-up: the help prefix from the settings
        (QLAppPersistentProps::kHelpPathRoot; an existing folder is given a trailing separator)
        or else the installed guide's folder (no prefix when there is none), the help page
        "AppName" -> "Lumivane", the guide's pages of the window's and the librarian's help keys,
        and the two keyed addresses (registered empty when the build has none).
        Message thread. Allocates. */
    void applyStartupSettings(const QLSettingsLookup& settings, const StartupPlaces& places = {});

    //==== settings store ====
    /** Keeps the settings store pointer (borrowed, null for none). Message thread. */
    void setAppPersistentProps(QLAppPersistentProps* store) { settingsStore = store; }
    /** The settings store pointer, null until set. Message thread. */
    QLAppPersistentProps* getAppPersistentProps() const { return settingsStore; }

    //==== seams ====
    /** Makes services (borrowed; null for the built-in xdg-open services) the desktop layer
        used from now on. It must stay installed no longer than it lives. Message thread. */
    void setDesktopServices(QLDesktopServices* services);
    /** Makes dialogs (borrowed; null for the framework's asynchronous dialogs) the dialogs used
        from now on. It must stay installed no longer than it lives. Message thread. */
    void setUserDialogs(QLUserDialogs* dialogs);

private:
    QLDesktopServices& desktop();
    QLUserDialogs& userDialogs();
    /** A web address goes to the browser, an existing absolute path to its application;
        anything else fails. */
    bool openAddress(const juce::String& address);
    void openFromChosenFolder(const juce::File& folder, const juce::String& page);

    QLVector<juce::Image> images;
    QLMap<juce::String, juce::String> helpPages;
    juce::String helpPrefix;
    QLMap<juce::String, juce::String> keyedUrls;
    QLAppPersistentProps* settingsStore = nullptr;

    std::unique_ptr<QLDesktopServices> builtInDesktop;   // made on first use
    std::unique_ptr<QLUserDialogs> builtInDialogs;       // made on first use
    QLDesktopServices* installedDesktop = nullptr;
    QLUserDialogs* installedDialogs = nullptr;

    static QLSingletonHolder<QLInterfaceLibGlobals> mgpSingletonInstance;

    JUCE_DECLARE_NON_COPYABLE(QLInterfaceLibGlobals)
};

}   // namespace quorlane
