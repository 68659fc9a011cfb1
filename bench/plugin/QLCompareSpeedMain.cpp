// ql_compare_speed: the built bundles against an installed mono synthesizer (Calf Monosynth, LV2),
// side by side in one process, as a host runs them: each through JUCE's plug-in hosting, at
// 48 kHz in host blocks of 256 frames. The contenders of a case take turns in chunks of blocks,
// so a machine that slows down or speeds up meanwhile moves them all alike; each ratio is the
// median over the rounds of a contender's chunk against the reference's chunk of the same round.
//
//   ql_compare_speed [--rounds N] [--chunk BLOCKS] [--case NAME]...
//       the table: per case the time per host call of the LV2 and VST3 bundles and their ratio
//       to Calf Monosynth holding one note; resting patches also against no patch.
//   ql_compare_speed --profile CASE FORMAT [--blocks N]
//       sets up one contender (FORMAT LV2, VST3 or Calf) of one case and renders N host calls
//       through profiledCall, for valgrind --tool=callgrind --toggle-collect='*profiledCall*'.
//   ql_compare_speed --list
//       the case names.
//
// Exit status 77 when Calf Monosynth cannot be loaded (not installed): nothing is compared.
// scripts/compare-speed builds and runs it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "bench/plugin/QLBenchInputLoop.h"
#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "core/QLUniqueId.h"
#include "plugin/LumivaneStateBlock.h"
#include "storage/QLBankFileManager.h"
#include "tools/QLDemoPatches.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 256;
constexpr int kVelocity = 100;
constexpr double kSettleSeconds = 5.0;   // after a key patch's release, until it rests
constexpr int kCalfKey = 45;             // A2, a bass note
constexpr const char* kCalfUri = "http://calf.sourceforge.net/plugins/Monosynth";

using Clock = std::chrono::steady_clock;

/** Where the results go: the process's standard output as it was at the start. The plug-ins
    print to standard output as they please (Calf's configuration, for one), which is sent to
    standard error instead, so that the table stays readable and can be piped. */
std::FILE* report = stdout;

void separateReport()
{
    const int saved = ::dup(STDOUT_FILENO);
    if (saved < 0)
        return;
    std::fflush(stdout);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    {
        ::close(saved);
        return;
    }
    if (std::FILE* f = ::fdopen(saved, "w"))
        report = f;
}

//==== the bundles ====

struct Bundle
{
    const char* format;     // "LV2" or "VST3"
    const char* location;   // LV2: the bundle folder; VST3: the library's folder inside the bundle
    const char* lv2Uri;
    bool instrument;
};

const Bundle kBundles[] = {
    {"LV2", QL_ILUMIVANE_LV2, QL_ILUMIVANE_LV2_URI, true},
    {"VST3", QL_ILUMIVANE_VST3, "", true},
    {"LV2", QL_LUMIVANE_LV2, QL_LUMIVANE_LV2_URI, false},
    {"VST3", QL_LUMIVANE_VST3, "", false},
};

const Bundle& bundleFor(const std::string& format, bool instrument)
{
    for (const Bundle& b : kBundles)
        if (format == b.format && b.instrument == instrument)
            return b;
    return kBundles[0];
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat(const std::string& format)
{
    if (format == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

/** An instance of the plug-in named by identifier (LV2: URI found in searchFolder; VST3: the
    bundle), prepared at 48 kHz for blocks of 256; null with the reason in error. */
std::unique_ptr<juce::AudioPluginInstance> instantiate(juce::AudioPluginFormat& format, const juce::String& identifier,
                                                       const juce::String& searchFolder, juce::String& error)
{
    if (searchFolder.isNotEmpty())
        format.searchPathsForPlugins(juce::FileSearchPath(searchFolder), false, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, identifier);
    if (found.isEmpty())
    {
        error = "not found: " + identifier;
        return nullptr;
    }
    auto instance = format.createInstanceFromDescription(*found[0], kRate, kFrames, error);
    if (instance == nullptr)
        return nullptr;
    instance->setRateAndBufferSizeDetails(kRate, kFrames);
    instance->prepareToPlay(kRate, kFrames);
    return instance;
}

//==== the demo bank, listed as the plug-in lists it ====

struct DemoBank
{
    std::uint8_t id[16] = {};
    std::vector<std::pair<int, std::string>> slots;   // slot, name
    bool listed = false;
};

std::string text(const quorlane::QLSmartPtr<quorlane::QLString>& s)
{
    if (!s || s->getStorage() == nullptr)
        return {};
    return std::string(s->getStorage(), static_cast<std::size_t>(s->getLength()));
}

/** Lists the bank a bundle carries in the plug-in's bank list (in the settings folder this
    process gives the plug-ins), as its first run's import would, and reads its id and slots. */
DemoBank listDemoBank(const juce::File& settings)
{
    DemoBank bank;
    const juce::File root(QL_ILUMIVANE_LV2);
    const auto files = root.findChildFiles(juce::File::findFiles, true, "*.ql_bnbank");
    if (files.isEmpty())
        return bank;
    try
    {
        quorlane::QLBankFileManager banks;
        banks.setAutosavePath(settings.getChildFile("Lumivane_Banks.ql_bankmgr").getFullPathName());
        banks.loadAll();
        if (banks.getFileCount() == 0 && !banks.insertFile(0, files.getFirst()))
            return bank;
        std::memcpy(bank.id, banks.getUniqueIdForBankAt(0).getBytes(), sizeof bank.id);
        for (int slot = 0; slot < banks.getPatchCount(); ++slot)
        {
            if (banks.getBankPatchDataAt(0, slot).getSize() <= 1)
                continue;   // an empty slot
            const auto meta = banks.getPatchMetadataAtBank(0, slot);
            bank.slots.emplace_back(slot, meta ? text(meta->getName()) : std::string());
        }
        bank.listed = true;
    }
    catch (...)
    {
    }
    return bank;
}

//==== the plug-in's state record in the host's state ====

/** Finds the 320-byte record in the state the host keeps (VST3: XML holding the component's
    stream as base64; LV2: Turtle holding it as a base64 literal), lets edit change it and
    restores the state. */
bool editRecord(juce::AudioPluginInstance& instance, bool vst3,
                const std::function<void(quorlane::LumivaneStateBlock&)>& edit)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    const auto rewrite = [&](juce::MemoryBlock& raw) {
        if (raw.getSize() < sizeof(quorlane::LumivaneStateBlock))
            return false;
        quorlane::LumivaneStateBlock record;
        std::memcpy(&record, raw.getData(), sizeof record);
        edit(record);
        std::memcpy(raw.getData(), &record, sizeof record);
        return true;
    };
    if (vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
        juce::XmlElement* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
        juce::MemoryBlock raw;
        if (component == nullptr || !raw.fromBase64Encoding(component->getAllSubText()) || !rewrite(raw))
            return false;
        component->deleteAllTextElements();
        component->addTextElement(raw.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary(*xml, state);
    }
    else
    {
        juce::String turtle = state.toString();
        bool found = false;
        for (int open = turtle.indexOfChar('"'); open >= 0 && !found;)
        {
            const int close = turtle.indexOfChar(open + 1, '"');
            if (close < 0)
                break;
            const juce::String literal = turtle.substring(open + 1, close);
            juce::MemoryBlock raw;
            if (literal.containsChar('.') && literal.upToFirstOccurrenceOf(".", false, false).containsOnly("0123456789")
                && raw.fromBase64Encoding(literal) && rewrite(raw))
            {
                turtle = turtle.substring(0, open + 1) + raw.toBase64Encoding() + turtle.substring(close);
                found = true;
            }
            open = turtle.indexOfChar(close + 1, '"');
        }
        if (!found)
            return false;
        state.reset();
        state.append(turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
    }
    instance.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    return true;
}

//==== what the contenders play ====

/** The effects' input, as bench/plugin's benchmark gives it (bench_input::makeInputLoop). */
const std::vector<float>& inputLoop()
{
    static const std::vector<float> loop = quorlane::bench_input::makeInputLoop(kRate);
    return loop;
}

/** One plug-in instance as the host drives it: its buffer, what its inputs carry and the time
    its chunks took. */
struct Contender
{
    std::string label;
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool audioIn = false;
    std::size_t position = 0;
    std::vector<double> chunks;   // seconds per host call, one entry per round

    void fill()
    {
        buffer.clear();
        if (!audioIn)
            return;
        const std::vector<float>& loop = inputLoop();
        for (int c = 0; c < instance->getTotalNumInputChannels(); ++c)
        {
            float* d = buffer.getWritePointer(c);
            for (int i = 0; i < kFrames; ++i)
                d[i] = loop[(position + static_cast<std::size_t>(i)) % loop.size()];
        }
        position = (position + kFrames) % loop.size();
    }

    /** One host call, with MIDI when given; answers the output's peak. */
    float call(const juce::MidiMessage* message = nullptr)
    {
        fill();
        midi.clear();
        if (message != nullptr)
            midi.addEvent(*message, 0);
        instance->processBlock(buffer, midi);
        return buffer.getMagnitude(0, kFrames);
    }

    float run(double seconds)
    {
        float peak = 0.0f;
        for (int i = 0; i < static_cast<int>(seconds * kRate / kFrames) + 1; ++i)
            peak = std::max(peak, call());
        return peak;
    }

    void prepareBuffer()
    {
        const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        buffer.setSize(std::max(channels, 1), kFrames);
    }
};

/** What a case plays. */
enum class Play
{
    nothing,   ///< no patch
    tone,      ///< a patch that sounds by itself
    note,      ///< a key patch holding one note
    resting,   ///< a key patch whose note was let go and died away
    audio      ///< an effect with audio in
};

struct Case
{
    std::string name;    // as printed and as --case takes it
    std::string patch;   // the demo patch's name; empty for none
    Play play;
    bool instrument;   // iLumivane, else Lumivane
    int key = 60;
    double release = 0.0;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases = {{"no patch", "", Play::nothing, true}, {"no patch (effect)", "", Play::nothing, false}};
    using R = quorlane::QLDemoPatches;
    for (const R::Recipe& r : R::recipes())
    {
        if (r.kind == R::Kind::tone)
            cases.push_back({r.name, r.name, Play::tone, true});
        else if (r.kind == R::Kind::keys)
            cases.push_back({r.name, r.name, Play::note, true, r.homeKey, r.releaseSeconds});
        else
            cases.push_back({r.name, r.name, Play::audio, false});
    }
    for (const R::Recipe& r : R::recipes())
        if (r.kind == R::Kind::keys)
            cases.push_back({std::string(r.name) + " resting", r.name, Play::resting, true, r.homeKey, r.releaseSeconds});
    return cases;
}

/** A Lumivane contender of one case, set up to play it: the patch restored from the listed
    demo bank, heard, and then the note held, let go or the audio running. */
std::unique_ptr<Contender> makeLumivane(const Case& c, const std::string& formatName, const DemoBank& bank,
                                        std::string& error)
{
    auto contender = std::make_unique<Contender>();
    contender->label = formatName;
    contender->format = makeFormat(formatName);
    const Bundle& bundle = bundleFor(formatName, c.instrument);
    const bool vst3 = formatName == "VST3";
    juce::String failure;
    const juce::String vst3Bundle =
        juce::File(bundle.location).getParentDirectory().getParentDirectory().getFullPathName();
    contender->instance = instantiate(*contender->format, vst3 ? vst3Bundle : juce::String(bundle.lv2Uri),
                                      vst3 ? juce::String() : juce::File(bundle.location).getParentDirectory().getFullPathName(),
                                      failure);
    if (contender->instance == nullptr)
    {
        error = failure.toStdString();
        return nullptr;
    }
    contender->prepareBuffer();
    contender->audioIn = c.play == Play::audio;
    if (c.patch.empty())
    {
        contender->run(0.5);
        return contender;
    }
    int slot = -1;
    for (const auto& [s, name] : bank.slots)
        if (name == c.patch)
            slot = s;
    if (slot < 0 || !editRecord(*contender->instance, vst3, [&](quorlane::LumivaneStateBlock& record) {
            std::memcpy(record.bankId, bank.id, sizeof record.bankId);
            record.patchIndex = slot;
        }))
    {
        error = "the patch could not be restored: " + c.patch;
        return nullptr;
    }
    // The plug-in loads the patch on a thread of its own: play until it is heard.
    const bool keys = c.play == Play::note || c.play == Play::resting;
    const auto on = juce::MidiMessage::noteOn(1, c.key, static_cast<juce::uint8>(kVelocity));
    const auto off = juce::MidiMessage::noteOff(1, c.key);
    bool heard = false;
    for (const auto deadline = Clock::now() + std::chrono::seconds(20); !heard && Clock::now() < deadline;)
    {
        if (keys)
            contender->call(&on);
        heard = contender->run(0.1) > 1e-4f;
        if (keys)
            contender->call(&off);
        if (!heard)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!heard)
    {
        error = "never heard: " + c.patch;
        return nullptr;
    }
    contender->run(c.release + 3.0);   // whatever was played dies away
    if (keys)
    {
        contender->call(&on);
        contender->run(0.5);   // past the attack
        if (c.play == Play::resting)
        {
            // The release dies away and the output's DC filter settles: its tail decays for
            // some 3.5 s after the last sound before it stays put.
            contender->call(&off);
            contender->run(c.release + kSettleSeconds);
        }
    }
    return contender;
}

std::unique_ptr<Contender> makeCalf(bool note, std::string& error)
{
    auto contender = std::make_unique<Contender>();
    contender->label = note ? "Calf" : "Calf idle";
    contender->format = makeFormat("LV2");
    juce::String failure;
    juce::String folders;
    if (const char* path = std::getenv("QL_CALF_LV2_PATH"))
        folders = path;
    contender->instance = instantiate(*contender->format, kCalfUri, folders, failure);
    if (contender->instance == nullptr)
    {
        error = failure.toStdString();
        return nullptr;
    }
    contender->prepareBuffer();
    contender->run(0.2);
    if (note)
    {
        const auto on = juce::MidiMessage::noteOn(1, kCalfKey, static_cast<juce::uint8>(kVelocity));
        contender->call(&on);
        if (contender->run(0.5) <= 0.0f)
        {
            error = "Calf Monosynth stays silent";
            return nullptr;
        }
    }
    return contender;
}

//==== timing ====

/** One host call outside any measured region: the profile's unit. */
[[gnu::noinline]] void profiledCall(Contender& c)
{
    c.instance->processBlock(c.buffer, c.midi);
}

/** The cost of reading the clock twice, to take off each measured call. */
double clockCost()
{
    std::vector<double> samples;
    for (int i = 0; i < 2001; ++i)
    {
        const auto t0 = Clock::now();
        const auto t1 = Clock::now();
        samples.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    std::nth_element(samples.begin(), samples.begin() + 1000, samples.end());
    return samples[1000];
}

/** One chunk: blocks host calls, each timed alone (the input is written outside the timing). */
double timeChunk(Contender& c, int blocks, double overhead)
{
    double total = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        c.fill();
        c.midi.clear();
        const auto t0 = Clock::now();
        c.instance->processBlock(c.buffer, c.midi);
        const auto t1 = Clock::now();
        total += std::chrono::duration<double>(t1 - t0).count() - overhead;
    }
    return total / blocks;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

/** Median over the rounds of a's chunk time over b's of the same round. */
double ratio(const Contender& a, const Contender& b)
{
    std::vector<double> r;
    for (std::size_t i = 0; i < a.chunks.size() && i < b.chunks.size(); ++i)
        r.push_back(a.chunks[i] / b.chunks[i]);
    return median(r);
}

/** Median over the rounds of a's chunk time minus b's, in seconds. */
double difference(const Contender& a, const Contender& b)
{
    std::vector<double> d;
    for (std::size_t i = 0; i < a.chunks.size() && i < b.chunks.size(); ++i)
        d.push_back(a.chunks[i] - b.chunks[i]);
    return median(d);
}

void runRounds(const std::vector<Contender*>& contenders, int rounds, int chunk, double overhead)
{
    for (Contender* c : contenders)
        c->chunks.clear();
    for (int r = 0; r < rounds; ++r)
        for (Contender* c : contenders)
            c->chunks.push_back(timeChunk(*c, chunk, overhead));
}

struct Options
{
    int rounds = 40;
    int chunk = 64;
    std::vector<std::string> cases;
    std::string profileCase;
    std::string profileFormat;
    int profileBlocks = 2000;
    bool list = false;
};

int usage()
{
    std::fprintf(stderr, "usage: ql_compare_speed [--rounds N] [--chunk BLOCKS] [--case NAME]...\n"
                         "       ql_compare_speed --profile CASE LV2|VST3|Calf [--blocks N]\n"
                         "       ql_compare_speed --list\n");
    return 2;
}

int compare(const Options& options, const DemoBank& bank)
{
    std::string error;
    auto calf = makeCalf(true, error);
    if (calf == nullptr)
    {
        std::fprintf(report, "Calf Monosynth (%s) cannot be loaded (%s): nothing compared.\n", kCalfUri, error.c_str());
        return 77;
    }
    auto calfIdle = makeCalf(false, error);
    const double overhead = clockCost();
    // No patch in each format, beside every resting patch.
    Case none{"no patch", "", Play::nothing, true};
    auto noneLv2 = makeLumivane(none, "LV2", bank, error);
    auto noneVst3 = makeLumivane(none, "VST3", bank, error);
    if (noneLv2 == nullptr || noneVst3 == nullptr || calfIdle == nullptr)
    {
        std::fprintf(stderr, "ql_compare_speed: %s\n", error.c_str());
        return 1;
    }

    std::fprintf(report, "48 kHz, host blocks of %d frames, %d rounds of %d blocks per contender; each ratio is the median "
                         "over the rounds of a chunk against Calf Monosynth's chunk of the same round (one note held).\n",
                 kFrames, options.rounds, options.chunk);
    std::fprintf(report, "%-26s %9s %8s %9s %8s %13s %13s\n", "case", "LV2 us", "x Calf", "VST3 us", "x Calf",
                 "LV2 - none us", "VST3 - none us");
    int failures = 0;
    for (const Case& c : allCases())
    {
        if (!options.cases.empty() && std::find(options.cases.begin(), options.cases.end(), c.name) == options.cases.end())
            continue;
        std::unique_ptr<Contender> lv2, vst3;
        if (c.play == Play::nothing && c.instrument)
        {
            // The instances kept beside the resting cases.
        }
        else
        {
            lv2 = makeLumivane(c, "LV2", bank, error);
            if (lv2 != nullptr)
                vst3 = makeLumivane(c, "VST3", bank, error);
            if (lv2 == nullptr || vst3 == nullptr)
            {
                std::fprintf(report, "%-26s %s\n", c.name.c_str(), error.c_str());
                ++failures;
                continue;
            }
        }
        Contender& a = lv2 ? *lv2 : *noneLv2;
        Contender& b = vst3 ? *vst3 : *noneVst3;
        std::vector<Contender*> contenders = {&a, &b, calf.get()};
        const bool againstNone = c.play == Play::resting || c.play == Play::nothing;
        if (againstNone && lv2)
        {
            contenders.push_back(noneLv2.get());
            contenders.push_back(noneVst3.get());
        }
        if (c.play == Play::nothing)
            contenders.push_back(calfIdle.get());
        runRounds(contenders, options.rounds, options.chunk, overhead);
        std::fprintf(report, "%-26s %9.2f %8.2f %9.2f %8.2f", c.name.c_str(), median(a.chunks) * 1e6, ratio(a, *calf),
                     median(b.chunks) * 1e6, ratio(b, *calf));
        if (againstNone && lv2)
            std::fprintf(report, " %13.2f %13.2f", difference(a, *noneLv2) * 1e6, difference(b, *noneVst3) * 1e6);
        std::fprintf(report, "\n");
        if (c.play == Play::nothing && c.instrument)
            std::fprintf(report, "%-26s %9.2f %8.2f   (Calf Monosynth holding one note: %.2f us)\n", "Calf idle",
                         median(calfIdle->chunks) * 1e6, ratio(*calfIdle, *calf), median(calf->chunks) * 1e6);
        std::fflush(report);
    }
    return failures == 0 ? 0 : 1;
}

int profile(const Options& options, const DemoBank& bank)
{
    std::string error;
    std::unique_ptr<Contender> contender;
    if (options.profileFormat == "Calf")
        contender = makeCalf(options.profileCase != "idle", error);
    else
        for (const Case& c : allCases())
            if (c.name == options.profileCase)
                contender = makeLumivane(c, options.profileFormat, bank, error);
    if (contender == nullptr)
    {
        std::fprintf(stderr, "ql_compare_speed: %s\n", error.empty() ? "no such case" : error.c_str());
        return options.profileFormat == "Calf" ? 77 : 1;
    }
    for (int b = 0; b < options.profileBlocks; ++b)
    {
        contender->fill();
        contender->midi.clear();
        profiledCall(*contender);
    }
    std::fprintf(report, "%d host calls of %s, %s\n", options.profileBlocks, options.profileCase.c_str(),
                 options.profileFormat.c_str());
    return 0;
}

}   // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--rounds" && more)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--chunk" && more)
            options.chunk = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--case" && more)
            options.cases.emplace_back(argv[++i]);
        else if (arg == "--profile" && i + 2 < argc)
        {
            options.profileCase = argv[++i];
            options.profileFormat = argv[++i];
        }
        else if (arg == "--blocks" && more)
            options.profileBlocks = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--list")
            options.list = true;
        else
            return usage();
    }
    separateReport();
    if (options.list)
    {
        for (const Case& c : allCases())
            std::fprintf(report, "%s\n", c.name.c_str());
        std::fprintf(report, "idle\n");   // --profile idle Calf: Calf Monosynth without a note
        return 0;
    }

    // The plug-ins write their settings into a fresh folder, which lists the demo bank.
    char pattern[] = "/tmp/ql_compare_speed_XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (home == nullptr)
        return 1;
    const juce::File folder(home);
    const juce::File settings = folder.getChildFile(".config").getChildFile("Quorlane_Lumivane_1");
    settings.createDirectory();
    ::setenv("HOME", home, 1);
    ::setenv("XDG_CONFIG_HOME", folder.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_DATA_HOME", folder.getChildFile(".local/share").getFullPathName().toRawUTF8(), 1);
    int status = 1;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        const DemoBank bank = listDemoBank(settings);
        if (!bank.listed)
            std::fprintf(stderr, "ql_compare_speed: the bundle's demo bank could not be listed\n");
        else
            status = options.profileCase.empty() ? compare(options, bank) : profile(options, bank);
    }
    folder.deleteRecursively();
    std::fflush(report);
    return status;
}
