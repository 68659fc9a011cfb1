#pragma once
// The choices the bank librarian asks of the user without waiting for them: popup menus and
// file choosers.

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

/** The librarian's popup menus and file choosers behind one seam: QLAsyncLibrarianDialogs
    shows the framework's, tests answer from a script. Every call returns at once or after
    calling done; the caller must not rely on either (a caller that may be deleted before the
    answer guards its callback). Blocking warning boxes go through QLPrompter instead.

    Threads: message thread. */
class QLLibrarianDialogs
{
public:
    /** What a file chooser asks for. */
    struct FileRequest
    {
        juce::String title;       ///< already translated
        juce::File startFolder;   ///< juce::File() for the chooser's own choice
        juce::String patterns;    ///< e.g. "*.ql_bnbank" or "*.png;*.jpg"
        bool create = false;      ///< a save chooser that asks before overwriting
    };

    virtual ~QLLibrarianDialogs();

    /** Shows a popup menu of items (item ids 1, 2, ... in order) at the mouse; later calls
        done with the chosen id, or 0 when the menu was dismissed. Message thread. Allocates. */
    virtual void choosePopupItem(const juce::StringArray& items, std::function<void(int)> done) = 0;
    /** Lets the user choose a file; later calls done with it, or with juce::File() when the
        user cancelled. Message thread. Allocates. */
    virtual void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) = 0;
};

/** The framework's popup menu (asynchronous) and native file chooser (launched
    asynchronously). Message thread. */
class QLAsyncLibrarianDialogs : public QLLibrarianDialogs
{
public:
    QLAsyncLibrarianDialogs();
    ~QLAsyncLibrarianDialogs() override;

    void choosePopupItem(const juce::StringArray& items, std::function<void(int)> done) override;
    void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;   // lives until its callback has run

    JUCE_DECLARE_NON_COPYABLE(QLAsyncLibrarianDialogs)
};

}   // namespace quorlane
