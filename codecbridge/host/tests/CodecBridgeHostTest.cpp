// libcodecbridge.so as another media program meets it: registered into the registry, found among
// the video compressors, bound through the class's InprocServer32 library, run in a graph that
// writes an AVI file (read back by ffprobe and ffmpeg), and unloaded once released.

#include "codecbridge/IVideoForWindowsFilter.h"
#include "com/ComPtr.h"
#include "com/DevEnum.h"
#include "com/FilterData.h"
#include "com/OleAuto.h"
#include "dshow/base/Guids.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/ConfigFolder.h"
#include "fixtures/Tools.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace scripted;

namespace {

// Resolved to its canonical form because the registration test compares it, character by
// character, with the InprocServer32 values.
const std::string kLibrary = std::filesystem::canonical(KOBU_CODECBRIDGE_PATH).string();

// Calls an export of the library. It stays loaded for the process unless the caller lets it go: its
// tables of the process's life are given up when it unloads, which a leak check would count.
HRESULT CallExport(const char* name, bool keepLoaded = true)
{
    void* library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return E_FAIL;
    // An export that is not there gives E_FAIL, just like a library that does not load.
    auto entry = reinterpret_cast<HRESULT (*)()>(dlsym(library, name));
    const HRESULT hr = entry ? entry() : E_FAIL;
    if (!keepLoaded)
        dlclose(library);
    return hr;
}

bool Loaded()
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process. That handle still
    // adds a reference, so it is closed at once; otherwise the question itself would keep the
    // library loaded.
    void* library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library)
        dlclose(library);
    return library != nullptr;
}

std::string RegText(const std::string& key, const char* value)
{
    char text[4096] = {};
    DWORD size = sizeof text;
    // A null value name reads the key's default value. A failed read returns a visible marker, so
    // a failing comparison shows that the entry was absent.
    if (RegGetValue(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return "(missing)";
    return text;
}

// The store's text without the sections of keys that hold nothing: the store keeps a key that led to
// another process's volatile keys once it wrote there.
std::string WithoutEmptyKeys(const std::string& text)
{
    const auto lines = fixtures::OutputLines(text);
    std::string kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A section is empty when its header is followed by another header or by the end. The
        // lines [A], [B], "x"="1" keep [B] and its value and lose [A].
        const bool empty = lines[i][0] == '[' && (i + 1 == lines.size() || lines[i + 1][0] == '[');
        if (!empty)
            kept += lines[i] + "\n";
    }
    return kept;
}

// One entry of a device category as its property bag describes it. The moniker is kept so that a
// test can bind the very entry it found.
struct Listed {
    std::string name;
    CLSID clsid{};
    KobuFilterData data;
    CComPtr<IMoniker> moniker;
};

// Reads a category through the system device enumerator. A failure gives an empty list, which the
// callers then notice as a missing entry.
std::vector<Listed> Category(REFCLSID category)
{
    std::vector<Listed> listed;
    CComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices.p))))
        return listed;
    CComPtr<IEnumMoniker> monikers;
    // Compared with S_OK and not through SUCCEEDED, because an empty category answers S_FALSE and
    // gives no enumerator.
    if (devices->CreateClassEnumerator(category, &monikers.p, 0) != S_OK)
        return listed;
    // The pointer is set to null after each round, so the previous moniker is released before Next
    // writes a new one over it.
    for (CComPtr<IMoniker> m; monikers->Next(1, &m.p, nullptr) == S_OK; m = nullptr) {
        CComPtr<IPropertyBag> bag;
        if (FAILED(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag.p))))
            continue;
        Listed item;
        // One variant serves all three reads and is cleared after each, so no string or array
        // leaks and no old value shows up in the next read.
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(bag->Read("FriendlyName", &v, nullptr)))
            item.name = KobuUtf8FromBstr(v.bstrVal);
        VariantClear(&v);
        if (SUCCEEDED(bag->Read("CLSID", &v, nullptr)))
            CLSIDFromString(KobuUtf8FromBstr(v.bstrVal).c_str(), &item.clsid);
        VariantClear(&v);
        // Only an array of bytes is decoded; with anything else item.data keeps its default state.
        if (SUCCEEDED(bag->Read("FilterData", &v, nullptr)) && v.vt == (VT_ARRAY | VT_UI1)) {
            const SAFEARRAY* array = v.parray;
            KobuDecodeFilterData(static_cast<const BYTE*>(array->pvData), array->rgsabound[0].cElements, item.data);
        }
        VariantClear(&v);
        item.moniker = m;
        listed.push_back(std::move(item));
    }
    return listed;
}

// The result points into the vector passed in, so it may be used only while that vector lives.
// Calls on a temporary list may do no more than compare it with null.
const Listed* Find(const std::vector<Listed>& listed, const std::string& name)
{
    auto it = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.name == name; });
    return it == listed.end() ? nullptr : &*it;
}

// Another maker's compressor, registered for good beside ours (also among all filters).
HRESULT RegisterOtherCompressor()
{
    static const GUID clsid = {0x5D1C7A10, 0x2B3E, 0x4C5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x40, 0x51}};
    // The null subtype leaves the pins open to any kind of video.
    static const REGPINTYPES any = {&MEDIATYPE_Video, nullptr};
    static const REGFILTERPINS pins[] = {{"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &any},
                                         {"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &any}};
    CComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper.p));
    if (FAILED(hr))
        return hr;
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = MERIT_DO_NOT_USE;
    rf2.cPins = 2;
    rf2.rgPins = pins;
    hr = mapper->RegisterFilter(clsid, "Other Compressor", nullptr, &CLSID_VideoCompressorCategory,
                                "Other Compressor", &rf2);
    // The null category stands for the general filter list. It is written only after the
    // compressor category succeeded, and the caller sees the first failure.
    return SUCCEEDED(hr) ? mapper->RegisterFilter(clsid, "Other Compressor", nullptr, nullptr, nullptr, &rf2) : hr;
}

// Source pictures made by ffmpeg, top down as ffmpeg makes them and bottom up as the graph sends
// them: frames x (width*height*bytes).
struct Pictures {
    std::vector<std::vector<BYTE>> bottomUp;
    std::filesystem::path topDownFile;
    std::string pixelFormat;
};

Pictures MakePictures(const std::filesystem::path& dir, const char* pixelFormat, int bytes, LONG width, LONG height,
                      int frames)
{
    Pictures p;
    p.pixelFormat = pixelFormat;
    p.topDownFile = dir / (std::string("top-") + pixelFormat + ".raw");
    const auto bottom = dir / (std::string("bottom-") + pixelFormat + ".raw");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string source = "testsrc2=size=" + size + ":rate=25";
    // The same generated source is written twice, once unchanged and once flipped. The graph is
    // fed the flipped file, and the decoded result is compared with the unflipped one.
    for (const auto& [file, filter] : {std::pair{p.topDownFile, std::string("null")}, std::pair{bottom, std::string("vflip")}})
        fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v",
                              std::to_string(frames), "-vf", filter, "-pix_fmt", pixelFormat, "-f", "rawvideo",
                              file.string()});
    std::ifstream in(bottom, std::ios::binary);
    // Assumes rows without padding, which holds while width times bytes is a multiple of 4: 320 *
    // 3 = 960 and 160 * 3 = 480 both are. Other widths would need padded rows to match the
    // filter's picture size.
    const size_t frameBytes = size_t(width) * size_t(height) * size_t(bytes);
    for (int i = 0; i < frames; ++i) {
        std::vector<BYTE> frame(frameBytes);
        // A missing or short file ends the loop early; the tests catch that by asserting the
        // number of pictures.
        if (!in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frameBytes)))
            break;
        p.bottomUp.push_back(std::move(frame));
    }
    return p;
}

// Members are destroyed in reverse order, so the references to the filters go before the graph
// itself.
struct AviGraph {
    Graph graph;
    // Gives access to Output(); the reference in sourceRef is what keeps the object alive.
    ScriptSource* source = nullptr;
    CComPtr<IBaseFilter> sourceRef, mux, writer;
};

// Source -> compressor -> AVI Mux -> file writer, connected.
HRESULT BuildAvi(AviGraph& g, IBaseFilter* compressor, const GUID& subtype, LONG width, LONG height,
                 const std::vector<std::vector<BYTE>>& frames, const std::filesystem::path& path)
{
    CMediaType type;
    KobuFillVideoType(&type, subtype, width, height, 400000);
    std::vector<Sample> script;
    // Each frame lasts 400000 units of 100 ns, or 40 ms, matching the 25 frames a second of the
    // source. Frame 3 runs from 1200000 to 1600000.
    for (size_t i = 0; i < frames.size(); ++i)
        script.push_back(Timed(frames[i], LONGLONG(i) * 400000, LONGLONG(i + 1) * 400000));
    HRESULT hr = S_OK;
    g.source = new ScriptSource(&hr, type, std::move(script), 2, LONG(type.GetSampleSize()));
    g.sourceRef = g.source;
    CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.mux.p));
    CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.writer.p));
    CComPtr<IFileSinkFilter2> sink;
    g.writer->QueryInterface(IID_PPV_ARGS(&sink.p));
    sink->SetFileName(path.string().c_str(), nullptr);
    // Lets a second run replace the file of the first.
    sink->SetMode(AM_FILE_OVERWRITE);
    g.graph.Add(g.source, "Source");
    g.graph.Add(compressor, "codecbridge");
    g.graph.Add(g.mux, "AVI Mux");
    g.graph.Add(g.writer, "Writer");
    // The input side has to be connected first, because the compressor filter offers no output
    // type until its input type is known.
    if (FAILED(hr = g.graph.Connect(g.source->Output(), PinOf(compressor, PINDIR_INPUT))))
        return hr;
    if (FAILED(hr = g.graph.Connect(PinOf(compressor, PINDIR_OUTPUT), PinOf(g.mux, PINDIR_INPUT))))
        return hr;
    // The writer comes last, once the mux has its video input.
    return g.graph.Connect(PinOf(g.mux, PINDIR_OUTPUT), PinOf(g.writer, PINDIR_INPUT));
}

// Gives one line such as codec_name=ffv1|width=320|height=240|nb_read_frames=10. The frame count
// comes from really decoding the stream, and an error text takes the line's place on failure, so
// the comparison shows the cause.
std::string Probe(const std::filesystem::path& path)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                         "compact=p=0", path.string()});
    return r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : "ffprobe failed: " + r.err;
}

// Whether every packet of the video stream is a key frame.
bool AllKeyFrames(const std::filesystem::path& path, int* count)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "packet=flags", "-of", "csv=p=0", path.string()});
    const auto lines = fixtures::OutputLines(r.out);
    *count = int(lines.size());
    // The check for no lines is needed because all_of is true for an empty range, so a file
    // without packets would otherwise pass.
    return r.exitCode == 0 && !lines.empty() &&
           std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find('K') != std::string::npos; });
}

// The frame MD5s ffmpeg prints, without its header lines.
std::vector<std::string> FrameMd5(const std::vector<std::string>& input)
{
    std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
    argv.insert(argv.end(), input.begin(), input.end());
    const auto r = fixtures::RunProgram(argv);
    std::vector<std::string> sums;
    // Keeps only what follows the last comma, the checksum. Times and durations are dropped, so an
    // AVI file and a raw file can be compared although their time stamps may differ.
    for (const auto& line : fixtures::OutputLines(r.out))
        if (line[0] != '#')
            sums.push_back(line.substr(line.rfind(',') + 1));
    return sums;
}

double Psnr(const std::filesystem::path& avi, const Pictures& p, LONG width, LONG height)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Runs at the info level because the filter's summary is an informational message; at the
    // error level there would be nothing to search.
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "info", "-i", avi.string(), "-f", "rawvideo", "-pix_fmt",
                                         p.pixelFormat, "-s", size, "-i", p.topDownFile.string(), "-lavfi",
                                         "[0:v]format=" + p.pixelFormat + "[a];[a][1:v]psnr", "-f", "null", "-"});
    const auto at = r.err.find("average:");
    // The 8 is the length of "average:", so "average:41.27 min:" gives 41.27. Without a summary
    // the result is 0.0, which fails the test's lower limit.
    return at == std::string::npos ? 0.0 : std::stod(r.err.substr(at + 8));
}

class CodecBridgeHost : public testing::Test {
protected:
    // The folder member exists before SetUp runs, so the registration goes into its store.
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(kLibrary)) << kLibrary;
        ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    }

    fixtures::ConfigFolder m_folder;
};

class CodecBridgeHostGraph : public CodecBridgeHost {
protected:
    void SetUp() override
    {
        // Checked before the base SetUp, so a skipped test registers nothing.
        if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
            GTEST_SKIP() << "no ffmpeg";
        CodecBridgeHost::SetUp();
    }
    std::filesystem::path Output(const std::string& name) const { return m_folder.Dir() / (name + ".avi"); }
};

} // namespace

TEST(CodecBridgeRegistration, WritesBothClassesAndTheFilterInBothCategoriesAndRemovesExactlyThat)
{
    fixtures::ConfigFolder folder;
    ASSERT_EQ(RegisterOtherCompressor(), S_OK);
    // Taken with the other compressor already registered, so the comparison at the end also proves
    // that unregistering leaves a neighbour's entries alone.
    const std::string before = folder.Read("HKCR.reg");
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);

    const std::string filterKey = "CLSID\\" + KobuGuidText(CLSID_VideoForWindowsFilter);
    const std::string pageKey = "CLSID\\" + KobuGuidText(CLSID_VideoForWindowsPropertyPage);
    EXPECT_EQ(RegText(filterKey, nullptr), "codecbridge");
    EXPECT_EQ(RegText(filterKey + "\\InprocServer32", nullptr), kLibrary);
    EXPECT_EQ(RegText(filterKey + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(RegText(pageKey, nullptr), "codecbridge Properties");
    EXPECT_EQ(RegText(pageKey + "\\InprocServer32", nullptr), kLibrary);
    EXPECT_EQ(RegText(pageKey + "\\InprocServer32", "ThreadingModel"), "Both");
    const std::string stored = folder.Read("HKCR.reg");
    EXPECT_NE(stored.find("[" + filterKey + "\\InprocServer32]"), std::string::npos);
    EXPECT_NE(stored.find("\"ThreadingModel\"=\"Both\""), std::string::npos);

    // The filter is looked up in the general list as well as among the compressors, and both
    // entries must carry the same data.
    for (const GUID* category : {&CLSID_LegacyAmFilterCategory, &CLSID_VideoCompressorCategory}) {
        const auto listed = Category(*category);
        const Listed* ours = Find(listed, "codecbridge");
        ASSERT_NE(ours, nullptr) << KobuGuidText(*category);
        EXPECT_EQ(ours->clsid, CLSID_VideoForWindowsFilter);
        EXPECT_EQ(ours->data.merit, 0x600000u);
        ASSERT_EQ(ours->data.pins.size(), 2u);
        // The pins keep their order: the first has no flags and is the input, the second is the
        // output.
        EXPECT_EQ(ours->data.pins[0].flags, 0u);
        EXPECT_EQ(ours->data.pins[1].flags, DWORD(REG_PINFLAG_B_OUTPUT));
        for (const KobuFilterPin& pin : ours->data.pins) {
            ASSERT_EQ(pin.types.size(), 1u);
            EXPECT_EQ(pin.types[0].major, MEDIATYPE_Video);
            // A null minor type means any subtype of video.
            EXPECT_EQ(pin.types[0].minor, GUID_NULL);
        }
    }
    // Registering again replaces, and changes nothing.
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    // Compares the whole store as text, so a duplicate or a leftover from the first registration
    // would show.
    EXPECT_EQ(folder.Read("HKCR.reg"), stored);

    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
    // Empty keys are left out on both sides, since the store may keep keys that hold nothing.
    EXPECT_EQ(WithoutEmptyKeys(folder.Read("HKCR.reg")), WithoutEmptyKeys(before));
    EXPECT_NE(Find(Category(CLSID_VideoCompressorCategory), "Other Compressor"), nullptr);
    EXPECT_EQ(Find(Category(CLSID_VideoCompressorCategory), "codecbridge"), nullptr);
}

TEST(CodecBridgeRegistration, AFailedBaseStepLeavesTheCompressorCategoryAlone)
{
    fixtures::ConfigFolder folder;
    // The store cannot be locked for a change: every registry write fails.
    std::filesystem::remove(folder.Dir() / "HKCR.lock");
    // A directory in place of the lock file cannot be opened as one, which makes the locking fail
    // without touching the store's contents.
    std::filesystem::create_directory(folder.Dir() / "HKCR.lock");
    EXPECT_TRUE(FAILED(CallExport("DllRegisterServer")));
    EXPECT_EQ(Find(Category(CLSID_VideoCompressorCategory), "codecbridge"), nullptr);

    // Removes the empty directory, so registering can succeed before the same obstacle is set up
    // again for unregistering.
    std::filesystem::remove(folder.Dir() / "HKCR.lock");
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    std::filesystem::remove(folder.Dir() / "HKCR.lock");
    std::filesystem::create_directory(folder.Dir() / "HKCR.lock");
    EXPECT_TRUE(FAILED(CallExport("DllUnregisterServer")));
    // The entry must still be there: unregistering that fails in its first step may not go on to
    // the compressor category.
    EXPECT_NE(Find(Category(CLSID_VideoCompressorCategory), "codecbridge"), nullptr);
    std::filesystem::remove(folder.Dir() / "HKCR.lock");
    // With the obstacle gone the same call succeeds, so the failed attempt left nothing that
    // blocks a later one.
    EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);
}

// What the library's code did on a thread keeps it loaded until that thread ends (its copy of the
// platform layers has thread-local state, which the C library keeps until then), so workers do the
// work, in a process of its own that starts with the library not loaded.
TEST(CodecBridgeHostUnload, IsFoundAmongTheVideoCompressorsAndBoundFromItsLibraryWhichUnloadsWhenReleased)
{
    fixtures::ConfigFolder folder;
    // This style starts the test program afresh for the child process instead of only forking it,
    // so the child does not inherit a library that earlier tests loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failures = 0;
            auto check = [&](bool ok, const char* what) {
                // Failed expectations inside the child would not reach the parent, so they are
                // counted here and the count becomes the exit code; the parent accepts only 0.
                if (!ok) {
                    std::fprintf(stderr, "failed: %s\n", what);
                    ++failures;
                }
            };
            HRESULT registered = E_FAIL;
            std::thread([&] { registered = CallExport("DllRegisterServer", false); }).join();
            check(registered == S_OK, "registered");
            CComPtr<IBaseFilter> filter;
            std::thread([&] {
                // The list and its monikers belong to this thread and are gone when it ends; only
                // the bound filter outlives it.
                const auto listed = Category(CLSID_VideoCompressorCategory);
                const Listed* ours = Find(listed, "codecbridge");
                check(ours != nullptr, "listed");
                if (ours)
                    check(ours->moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter.p)) == S_OK, "bound");
                // Released at the end of the thread too, so the filter pointer is the last
                // reference the test holds and its release decides about unloading.
                CComPtr<IVideoForWindowsFilter> vfw;
                check(filter && filter->QueryInterface(IID_PPV_ARGS(&vfw.p)) == S_OK, "interface");
                check(vfw && std::u16string(vfw->GetCompressor()).empty(), "no compressor yet");
            }).join();
            check(Loaded(), "loaded for the object");
            CoFreeUnusedLibraries();   // an object is alive: the library stays
            check(Loaded(), "kept while the object lives");
            std::thread([&] { filter.Release(); }).join();
            CoFreeUnusedLibraries();
            check(!Loaded(), "unloaded once released");
            // Without the exit handlers: the unloaded library's tables would count as leaks.
            std::_Exit(failures);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(CodecBridgeHostGraph, WritesAnAviOfKeyFramesThatFfmpegDecodes)
{
    // One compressor and picture format. Exact cases must decode to the very source pictures, the
    // others only come close to them.
    struct Case {
        const char16_t* compressor;
        const GUID* subtype;
        const char* pixelFormat;
        int bytes;
        const char* codec;
        bool exact;
    };
    // The second entry spells its description in lower case, so it passes only if descriptions
    // compare without regard to case.
    const Case cases[] = {
        {u"KOBU FFV1 Lossless Video Compressor", &MEDIASUBTYPE_RGB24, "bgr24", 3, "ffv1", true},
        {u"kobu ffv1 lossless video compressor", &MEDIASUBTYPE_RGB32, "bgr0", 4, "ffv1", true},
        {u"KOBU Motion JPEG Video Compressor", &MEDIASUBTYPE_RGB24, "bgr24", 3, "mjpeg", false},
        {u"KOBU Motion JPEG Video Compressor", &MEDIASUBTYPE_RGB32, "bgr0", 4, "mjpeg", false},
    };
    const LONG width = 320, height = 240;
    const int frames = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.pixelFormat);
        const Pictures pictures = MakePictures(m_folder.Dir(), c.pixelFormat, c.bytes, width, height, frames);
        ASSERT_EQ(pictures.bottomUp.size(), size_t(frames));
        CComPtr<IBaseFilter> filter;
        ASSERT_EQ(CoCreateInstance(CLSID_VideoForWindowsFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter.p)),
                  S_OK);
        CComPtr<IVideoForWindowsFilter> vfw;
        ASSERT_EQ(filter->QueryInterface(IID_PPV_ARGS(&vfw.p)), S_OK);
        ASSERT_TRUE(vfw->SetCompressor(c.compressor));
        const auto path = Output(std::string(c.codec) + "-" + c.pixelFormat);
        {
            // The graph lives in a block of its own, so its filters are released before the file
            // is read back.
            AviGraph g;
            ASSERT_EQ(BuildAvi(g, filter, *c.subtype, width, height, pictures.bottomUp, path), S_OK);
            ASSERT_EQ(g.graph.RunToEnd(60000), EC_COMPLETE);
            g.graph.control->Stop();
        }
        EXPECT_EQ(Probe(path), std::string("codec_name=") + c.codec + "|width=320|height=240|nb_read_frames=10");
        int packets = 0;
        EXPECT_TRUE(AllKeyFrames(path, &packets));
        // As many packets as source frames: no sample was dropped on the way.
        EXPECT_EQ(packets, frames);
        if (c.exact) {
            // Compared as 24-bit pictures: the fourth byte of an RGB32 picture carries nothing.
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            // The decoded pictures are compared with the top-down source, so a picture written
            // upside down would fail here as well.
            const auto decoded = FrameMd5({"-i", path.string(), "-pix_fmt", "bgr24", "-f", "framemd5", "-"});
            const auto source = FrameMd5({"-f", "rawvideo", "-pix_fmt", c.pixelFormat, "-s", size, "-i",
                                          pictures.topDownFile.string(), "-pix_fmt", "bgr24", "-f", "framemd5", "-"});
            // Checked on its own, because two empty lists would be equal in the next line if
            // ffmpeg failed for both.
            EXPECT_EQ(decoded.size(), size_t(frames));
            EXPECT_EQ(decoded, source);
        } else {
            // The bound is in decibels; a lossy codec cannot match checksums, so only closeness is
            // asked for.
            EXPECT_GE(Psnr(path, pictures, width, height), 30.0);
        }
    }
}

TEST_F(CodecBridgeHostGraph, AStopAndASecondRunStartAgainAtTheFirstFrame)
{
    const LONG width = 160, height = 120;
    const Pictures pictures = MakePictures(m_folder.Dir(), "bgr24", 3, width, height, 5);
    ASSERT_EQ(pictures.bottomUp.size(), 5u);
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoForWindowsFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter.p)),
              S_OK);
    CComPtr<IVideoForWindowsFilter> vfw;
    filter->QueryInterface(IID_PPV_ARGS(&vfw.p));
    ASSERT_TRUE(vfw->SetCompressor(u"KOBU FFV1 Lossless Video Compressor"));
    const auto path = Output("twice");
    AviGraph g;
    // The graph is built once and run twice, so the second run has only the filter's own stop and
    // start to reset its state.
    ASSERT_EQ(BuildAvi(g, filter, MEDIASUBTYPE_RGB24, width, height, pictures.bottomUp, path), S_OK);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(g.graph.RunToEnd(60000), EC_COMPLETE);
        // Running, the compressor stays: the streaming thread is using it.
        EXPECT_FALSE(vfw->SetCompressor(u"KOBU Motion JPEG Video Compressor"));
        // Until this call the filter is not stopped even though the stream has ended, which is why
        // the change of compressor above is refused.
        g.graph.control->Stop();
        // Five frames after each run: the second run replaces the file instead of adding to it.
        EXPECT_EQ(Probe(path), "codec_name=ffv1|width=160|height=120|nb_read_frames=5");
        const auto decoded = FrameMd5({"-i", path.string(), "-pix_fmt", "bgr24", "-f", "framemd5", "-"});
        const auto source = FrameMd5({"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "160x120", "-i",
                                      pictures.topDownFile.string(), "-f", "framemd5", "-"});
        EXPECT_EQ(decoded, source);
    }
    // The refused changes left the name as it was first set.
    EXPECT_EQ(std::u16string(vfw->GetCompressor()), u"KOBU FFV1 Lossless Video Compressor");
}
