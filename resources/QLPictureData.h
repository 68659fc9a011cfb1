#pragma once
// The pictures compiled into the plug-in: PNG files, found by resource name.

namespace quorlane {

/** One embedded picture: its resource name (the file name with '.' turned into '_', such as
    "qllogo_png"), its bytes (a whole PNG file) and their number. */
struct QLPictureResource
{
    const char* name;
    const unsigned char* data;
    int size;
};

/** Every embedded picture, in the order of the list in resources/CMakeLists.txt. */
extern const QLPictureResource qlPictureResources[];
/** Number of entries of qlPictureResources. */
extern const int qlPictureResourceCount;

/** The picture of that resource name, or null (also for null). Any thread. Never allocates. */
const QLPictureResource* ql_findPictureResource(const char* name) noexcept;

}   // namespace quorlane
