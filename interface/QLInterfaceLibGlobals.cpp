/*
 * Backs the process-wide interface service with a picture cache indexed by image id, two string
 * maps (help key to page, key to web address) and openers that send addresses to desktop services
 * and failures to dialog boxes. getImage fills cache slots on demand from the embedded resource
 * table, and clear empties them. openContextUrlByKey tries prefix plus page, then asks for a
 * folder asynchronously and retries from it, and that folder also replaces the prefix for later
 * requests. Desktop services and dialogs come from the installed objects when set, else from
 * built-in ones made on first use. applyStartupSettings seeds the prefix and both maps.
 */
#include "interface/QLInterfaceLibGlobals.h"

#include <array>

#include "interface/QLXdgDesktopServices.h"
#include "resources/QLPictureData.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLOutsideText.h"

namespace quorlane {

namespace {

// Titles and texts of the boxes the openers and the folder chooser show.
constexpr const char* kOpenFailedTitle = "Open URL Failed";
constexpr const char* kHelpFailedText =
    "Unable to open your default web browser and/or access Help page.  Please check your network connection and try again.";
constexpr const char* kRemoteFailedText =
    "Unable to open remote web page.  Please check your network connection and try again.";
constexpr const char* kChooseHelpFolderTitle = "Select User Guide root directory";
constexpr const char* kNoAddressTitle = "No Web Address";
constexpr const char* kNoAddressText = "This build of Lumivane has no web address for this page.";
/** The page a help folder opens when it is named without one. */
constexpr const char* kFolderPage = "index.html";

// The embedded resource of each image id; null where the id has no picture.
constexpr std::array<const char*, 55> kImageResources = {
    "qllogo_png",                          // 0
    "spectral_gradient_png",               // 1
    "qllogo_color_png",                    // 2
    nullptr,                               // 3
    "level_meter_01_png",                  // 4
    "juce_png",                            // 5
    "big_ql_png",                          // 6
    "qlplay_button_png",                   // 7
    "qlstop_button_png",                   // 8
    "qlpatch_load_button_png",             // 9
    "qlpatch_unload_button_png",           // 10
    "qlpatch_save_button_png",             // 11
    "qlpopup_menu_button_png",             // 12
    "fornicate_button_png",                // 13
    "pop_death_button_png",                // 14
    "pop_save_button_png",                 // 15
    "genotype_strip_png",                  // 16
    "circular_add_button_png",             // 17
    "circular_remove_button_png",          // 18
    "circular_load_button_png",            // 19
    "circular_save_button_png",            // 20
    "circular_save_as_button_png",         // 21
    "circular_help_button_png",            // 22
    "circular_reset_button_mini_png",      // 23
    "circular_reset_button_png",           // 24
    nullptr,                               // 25
    "view_overlay_button_png",             // 26
    "audio_input_button_png",              // 27
    "audio_input_mini_button_png",         // 28
    "audio_output_button_png",             // 29
    "audio_output_mini_button_png",        // 30
    "anti_audio_input_button_png",         // 31
    "anti_audio_input_mini_button_png",    // 32
    "anti_audio_output_button_png",        // 33
    "anti_audio_output_mini_button_png",   // 34
    "info_open_button_png",                // 35
    "info_closed_button_png",              // 36
    "move_down_button_png",                // 37
    "move_up_button_png",                  // 38
    "square_lock_button_png",              // 39
    "square_unlock_button_png",            // 40
    "no_image_png",                        // 41
    "zoom_button_png",                     // 42
    "lock_alpha_png",                      // 43
    "clear_content_button_png",            // 44
    "push_pin_up_png",                     // 45
    "push_pin_down_png",                   // 46
    "www_export_button_png",               // 47
    "midi_map_cc_button_png",              // 48
    "midi_map_key_button_png",             // 49
    "midi_map_stop_button_png",            // 50
    "search_icon_png",                     // 51
    nullptr,                               // 52
    "bypass_button_png",                   // 53
    "controls_button_png",                 // 54
};

// Every failure path returns the null image. getImage stores whatever comes back, but a null image
// fails its isValid test, so that id is decoded again on the next request.
juce::Image decodePicture(unsigned int id)
{
    // The size test runs before indexing: id 55 stops there, while id 3 passes it and stops at its
    // null slot without any resource lookup.
    if (id >= kImageResources.size() || kImageResources[id] == nullptr)
        return {};
    const QLPictureResource* resource = ql_findPictureResource(kImageResources[id]);
    if (resource == nullptr)
        return {};
    // The resource size is widened to std::size_t for the loader.
    return juce::ImageFileFormat::loadFrom(resource->data, static_cast<std::size_t>(resource->size));
}

}   // namespace

// Holds the single instance that getInstance hands out.
QLSingletonHolder<QLInterfaceLibGlobals> QLInterfaceLibGlobals::mgpSingletonInstance;

QLInterfaceLibGlobals::QLInterfaceLibGlobals()
{
    // Slots added by resize hold this filler, a null image, so getImage treats them as not yet
    // decoded.
    images.setFillerItem(juce::Image());
}

QLInterfaceLibGlobals::~QLInterfaceLibGlobals() = default;

QLInterfaceLibGlobals* QLInterfaceLibGlobals::getInstance()
{
    // The lambda supplies the instance the holder creates on the first call.
    return mgpSingletonInstance.getOrCreate([] { return new QLInterfaceLibGlobals(); });
}

//==============================================================================
juce::Image QLInterfaceLibGlobals::getImage(unsigned int id)
{
    // Only ids that can have a picture take a cache entry: growing the cache to any id asked
    // for would let one wild id claim gigabytes.
    if (id >= kImageResources.size())
        return {};
    // The cast cannot overflow: the check above keeps id below the table size of 55.
    const int index = static_cast<int>(id);
    // The cache grows only up to the requested id. A first request for id 45 on an empty cache
    // makes 46 slots, all null.
    if (index >= images.getCount())
        images.resize(index + 1);
    const juce::Image cached = images.itemAt(index);
    if (cached.isValid())
        return cached;
    // Decoded on a cache miss and stored in the slot, so later requests return the shared image.
    const juce::Image decoded = decodePicture(id);
    images.setItemAt(index, decoded);
    return decoded;
}

void QLInterfaceLibGlobals::clear()
{
    // Drops every slot; the next getImage resizes the cache again and decodes afresh.
    images.getItems().clear();
}

//==============================================================================
void QLInterfaceLibGlobals::addContextHelpUrl(const juce::String& key, const juce::String& page)
{
    // Inserts the key, or overwrites the page it already had.
    helpPages.getItems()[key] = page;
}

juce::String QLInterfaceLibGlobals::getContextHelpUrl(const juce::String& key) const
{
    // Starts empty, which is the result for an unregistered key.
    juce::String page;
    helpPages.valueForKey(key, page);
    return page;
}

void QLInterfaceLibGlobals::setContextHelpPrefix(const juce::String& prefix)
{
    helpPrefix = prefix;
}

juce::String QLInterfaceLibGlobals::getContextHelpPrefix() const
{
    return helpPrefix;
}

void QLInterfaceLibGlobals::openContextUrlByKey(const juce::String& key)
{
    const juce::String page = getContextHelpUrl(key);
    // With an empty prefix only the bare page name is tried. It is neither a web address nor an
    // absolute path, so it fails and the chooser follows.
    if (openAddress(helpPrefix + page))
        return;
    // The callback runs after this method returns. It captures the page by value and this, so it
    // needs the instance to still exist when the chooser is answered.
    userDialogs().chooseFolder(kChooseHelpFolderTitle, [this, page](const juce::File& folder) {
        // An empty File is taken as a cancelled chooser.
        if (folder == juce::File())
            userDialogs().showWarning(kOpenFailedTitle, kHelpFailedText);
        else
            openFromChosenFolder(folder, page);
    });
}

void QLInterfaceLibGlobals::openFromChosenFolder(const juce::File& folder, const juce::String& page)
{
    // The folder is kept as a file address ending in a separator, so that prefix + page, as
    // every later request composes it, names the page inside the folder.
    helpPrefix = juce::URL(folder).toString(false);
    if (!helpPrefix.endsWithChar('/'))
        helpPrefix << '/';
    const juce::String address = helpPrefix + page;
    // The composed address goes straight to openUrl, not through openAddress, so a second failure
    // here shows the box instead of another chooser.
    if (!desktop().openUrl(address))
        userDialogs().showWarning(kOpenFailedTitle, kHelpFailedText);
}

//==============================================================================
void QLInterfaceLibGlobals::addKeyedUrl(const juce::String& key, const juce::String& address)
{
    // Inserts the key, or overwrites its address; an empty address is kept as a registration.
    keyedUrls.getItems()[key] = address;
}

void QLInterfaceLibGlobals::openKeyedUrl(const juce::String& key)
{
    juce::String address;
    // An unregistered key returns without any box.
    if (!keyedUrls.valueForKey(key, address))
        return;
    // A build without the page says so rather than trying an address that leads nowhere.
    if (address.isEmpty())
        userDialogs().showWarning(kNoAddressTitle, kNoAddressText);
    else if (!openWebAddress(address))
        userDialogs().showWarning(kOpenFailedTitle, kRemoteFailedText);
}

bool QLInterfaceLibGlobals::openWebAddress(const juce::String& address)
{
    // A text that is not a web address never reaches the desktop layer.
    return QLDesktopServices::isWebAddress(address) && desktop().openUrl(address);
}

//==============================================================================
void QLInterfaceLibGlobals::applyStartupSettings(const QLSettingsLookup& settings, const StartupPlaces& places)
{
    // The lookup may be an empty function; the prefix is then empty.
    juce::String prefix = settings ? settings(QLAppPersistentProps::kHelpPathRoot) : juce::String();
    // The key names the guide's root: a folder given without its trailing separator still has
    // the pages inside it.
    if (juce::File folder; prefix.isNotEmpty() && !prefix.endsWithChar('/') && ql_fileFromPathText(prefix, folder)
                           && folder.isDirectory())
        prefix << '/';
    // Used only when the settings gave no prefix. getFullPathName has no trailing separator, so
    // one is appended.
    if (prefix.isEmpty() && places.userGuide != juce::File() && places.userGuide.isDirectory())
        prefix = places.userGuide.getFullPathName() + "/";
    setContextHelpPrefix(prefix);
    addContextHelpUrl("AppName", "Lumivane");
    addContextHelpUrl(kUserGuideKey, kUserGuidePage);
    addContextHelpUrl(kLibrarianHelpKey, kLibrarianHelpPage);
    // Both addresses are registered even when empty, so openKeyedUrl can show the no-address box
    // for them.
    addKeyedUrl(kForumUrlKey, places.forumUrl);
    addKeyedUrl(kDownloadUrlKey, places.downloadUrl);
}

//==============================================================================
void QLInterfaceLibGlobals::setDesktopServices(QLDesktopServices* services)
{
    // Borrowed, never deleted here. Null makes desktop() fall back to the built-in services.
    installedDesktop = services;
}

void QLInterfaceLibGlobals::setUserDialogs(QLUserDialogs* dialogs)
{
    // Borrowed, never deleted here. Null makes userDialogs() fall back to the built-in
    // asynchronous dialogs.
    installedDialogs = dialogs;
}

QLDesktopServices& QLInterfaceLibGlobals::desktop()
{
    if (installedDesktop != nullptr)
        return *installedDesktop;
    // Made once and kept, so uninstalling a seam reuses the same built-in object.
    if (builtInDesktop == nullptr)
        builtInDesktop = std::make_unique<QLXdgDesktopServices>();
    return *builtInDesktop;
}

QLUserDialogs& QLInterfaceLibGlobals::userDialogs()
{
    if (installedDialogs != nullptr)
        return *installedDialogs;
    // Made once, like the built-in desktop services, and reused after any installed dialogs are
    // removed.
    if (builtInDialogs == nullptr)
        builtInDialogs = std::make_unique<QLAsyncUserDialogs>();
    return *builtInDialogs;
}

bool QLInterfaceLibGlobals::openAddress(const juce::String& address)
{
    // Web addresses skip the file checks entirely.
    if (QLDesktopServices::isWebAddress(address))
        return desktop().openUrl(address);
    // juce::File asserts on a relative path: test the text first, so that a relative or
    // malformed prefix from the settings is only a failure.
    juce::File file;
    // Relative or malformed text fails here instead of reaching juce::File.
    if (!ql_fileFromPathText(address, file))
        return false;
    // The guide's folder itself (a help key without a page of its own) opens its first page
    // rather than a file manager.
    if (file.isDirectory() && file.getChildFile(kFolderPage).existsAsFile())
        file = file.getChildFile(kFolderPage);
    // A path that does not exist fails without calling the desktop layer, which leads the caller
    // to the chooser or the box.
    return file.exists() && desktop().openFile(file);
}

}   // namespace quorlane
