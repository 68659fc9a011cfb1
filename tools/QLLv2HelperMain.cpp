// The LV2 build step's helper: JUCE's own program that loads a freshly built LV2 plug-in and
// has it write its .ttl files, run with a scratch HOME and XDG_CONFIG_HOME and without a
// display. Constructing the processor builds the plug-in's window and settings store; at build
// time they must neither reach the builder's own settings nor wait for a screen.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

int ql_lv2_dump_main(int argc, const char** argv);   // JUCE's program, renamed at compile time

int main(int argc, const char** argv)
{
    char pattern[] = "/tmp/ql_lv2_helper_XXXXXX";
    const char* scratch = ::mkdtemp(pattern);
    if (scratch == nullptr)
    {
        std::perror("ql_lv2_helper: scratch folder");
        return 1;
    }
    const std::string config = std::string(scratch) + "/.config";
    std::error_code error;
    std::filesystem::create_directory(config, error);
    ::setenv("HOME", scratch, 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");

    const int result = ql_lv2_dump_main(argc, argv);
    std::filesystem::remove_all(scratch, error);
    return result;
}
