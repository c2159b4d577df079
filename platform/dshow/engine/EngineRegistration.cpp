#include "dshow/base/Allocator.h"
#include "dshow/base/Factory.h"
#include "dshow/base/MediaPropertyBag.h"
#include "dshow/base/RefClock.h"
#include "dshow/engine/CaptureGraphBuilder.h"
#include "dshow/engine/FilterGraph.h"

namespace {

const CFactoryTemplate kTemplates[] = {
    {"Filter Graph", &CLSID_FilterGraph, CFilterGraph::CreateInstance, nullptr, nullptr},
    {"Filter Graph no thread", &CLSID_FilterGraphNoThread, CFilterGraph::CreateInstance, nullptr, nullptr},
    {"System Clock", &CLSID_SystemClock, CSystemClock::CreateInstance, nullptr, nullptr},
    {"Memory Allocator", &CLSID_MemoryAllocator, CMemAllocator::CreateInstance, nullptr, nullptr},
    {"Media Property Bag", &CLSID_MediaPropertyBag, CMediaPropertyBag::CreateInstance, nullptr, nullptr},
    {"Capture Graph Builder 2", &CLSID_CaptureGraphBuilder2, CCaptureGraphBuilder::CreateInstance, nullptr, nullptr},
};

}  // namespace

// Every program that links the graph engine has the graph manager, the capture graph builder, the
// system clock, the memory allocator and the property bag registered before main runs: the linker is told to keep this
// object (see CMakeLists.txt).
extern "C" {
int kobu_dshow_engine_registration_anchor = 0;
}
namespace {
const bool g_registered = (KobuRegisterTemplates(kTemplates), true);
}
