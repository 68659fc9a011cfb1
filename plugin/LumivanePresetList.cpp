/*
 * Writes and parses the preset list's XML and merges a stored list with this program's own by full
 * path. LumivanePresetFolder lists a folder once in its constructor, so each later holds check is
 * a set look-up with no disk access.
 */
#include "plugin/LumivanePresetList.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include "core/QLString.h"
#include "core/QLUtf8.h"
#include "core/QLXml.h"
#include "storage/QLOutsideText.h"

namespace quorlane {

namespace {

QLSmartPtr<QLXmlElement> element(const char* tag)
{
    QLSmartPtr<QLXmlElement> e(new QLXmlElement());
    e->setTag(tag);
    return e;
}

}   // namespace

juce::String lumivanePresetListText(const std::vector<juce::File>& files)
{
    QLSmartPtr<QLXmlElement> saved = element("saved_presets");
    for (const juce::File& file : files)
    {
        QLSmartPtr<QLXmlElement> entry = element("preset_file");
        entry->addAttribute("path", file.getFullPathName().toRawUTF8());
        saved->addChildElement(entry, 2);
    }
    QLSmartPtr<QLXmlElement> wrapper = element("xml_wrapper");
    wrapper->addChildElement(saved, 1);
    QLXmlElement document;
    document.addChildElement(wrapper, 0);
    QLSmartPtr<QLString> text = document.getFullStringDesc(0);
    return ql_textFromBytes(text);
}

int lumivaneReadPresetList(const juce::String& text, const std::function<bool(const juce::File&)>& usable,
                           std::vector<juce::File>& files)
{
    using Result = LumivanePresetListResult;
    files.clear();
    if (text.isEmpty())
        return Result::kOk;
    int result = Result::kOk;
    const std::string bytes = text.toStdString();
    QLXmlElement document(bytes.data(), bytes.size());
    QLSmartPtr<QLXmlElement> wrapper = document.getChildElement("xml_wrapper", 0);
    QLSmartPtr<QLXmlElement> saved = wrapper ? wrapper->getChildElement("saved_presets", 0) : QLSmartPtr<QLXmlElement>();
    if (!saved)
        return Result::kNoList;
    // Counted by tag before any entry is read, so an oversized list leaves files empty instead of
    // partly filled.
    if (saved->getNumChildElementsByTag("preset_file") > kLumivaneMaxPresets)
        return Result::kTooMany;
    // One walk over the children: a list of many thousand entries is read in one pass.
    for (int n = 0, count = saved->getNumChildElements(); n < count; ++n)
    {
        // Children with other tags are skipped without changing the result.
        QLSmartPtr<QLXmlElement> entry = saved->getChildElement(n);
        if (!entry || std::strcmp(entry->getTag().getName(), "preset_file") != 0)
            continue;
        QLSmartPtr<QLString> path = entry->getAttribValue("path");
        if (!path || path->getLength() <= 0)
        {
            // The walk goes on, and result keeps only the last skip reason: a later missing file
            // overrides an earlier empty path.
            result = Result::kEmptyPath;
            continue;
        }
        juce::File file;
        // A path that does not convert to a file and a file that usable rejects both count as
        // missing.
        if (!ql_fileFromPathBytes(path->getStorage(), static_cast<std::size_t>(path->getLength()), file) || !usable(file))
        {
            result = Result::kMissingFile;
            continue;
        }
        files.push_back(file);
    }
    return result;
}

std::vector<juce::File> lumivaneMergePresetList(const juce::String& stored, const std::vector<juce::File>& own,
                                                const std::function<bool(const juce::File&)>& usable)
{
    std::vector<juce::File> merged;
    // Its result is ignored: a missing, oversized or partly unusable stored list contributes only
    // the entries it yields, possibly none.
    lumivaneReadPresetList(stored, usable, merged);
    // Keyed by full path name, so an own file that is already stored, or that appears twice in
    // own, is added once.
    std::set<juce::String> listed;
    for (const juce::File& file : merged)
        listed.insert(file.getFullPathName());
    for (const juce::File& file : own)
        if (usable(file) && listed.insert(file.getFullPathName()).second)
            merged.push_back(file);
    return merged;
}

LumivanePresetFolder::LumivanePresetFolder(const juce::File& folderIn, const juce::String& extensionIn)
    : folder(folderIn), extension(extensionIn)
{
    // A default-constructed folder lists nothing, so holds then answers false for every file.
    if (folder == juce::File())
        return;
    DIR* listing = ::opendir(folder.getFullPathName().toRawUTF8());
    if (listing == nullptr)
        return;
    while (const dirent* entry = ::readdir(listing))
    {
        // A name that is not well-formed text names no file a list can name.
        if (!ql_isWellFormedUtf8(entry->d_name, std::strlen(entry->d_name)))
            continue;
        // Converted only after the UTF-8 check, so the set holds names in the form that
        // juce::String compares.
        const juce::String name = juce::String::fromUTF8(entry->d_name);
        if (!name.endsWithIgnoreCase(extension))
            continue;
        // The entry's kind when the listing gives it; a link (followed) or an unknown kind is
        // looked at, as juce::File::existsAsFile would.
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
        {
            struct stat info
            {};
            // With flags 0, fstatat follows a link, so a link to a regular file counts and a
            // dangling link does not.
            regular = ::fstatat(::dirfd(listing), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (regular)
            names.insert(name);
    }
    ::closedir(listing);
}

bool LumivanePresetFolder::holds(const juce::File& file) const
{
    // The parent must equal the folder exactly, so a file in a subfolder is not held even when its
    // name was listed.
    return folder != juce::File() && file.getParentDirectory() == folder && file.hasFileExtension(extension)
           && !file.getFileName().contains("..") && names.count(file.getFileName()) != 0;
}

}   // namespace quorlane
