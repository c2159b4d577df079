/*
 * Describes the filter and its property page in constant tables and builds the COM server over
 * them. The setup record points to the pin table, and the filter's class template points to that
 * record. The server is created on the first call of CodecBridgeModule and shared by later ones.
 */
#include "codecbridge/CodecBridgeClasses.h"

#include "codecbridge/PropertyPage.h"
#include "codecbridge/VideoForWindowsFilter.h"
#include "dshow/base/Guids.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAnyVideo = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyVideo},
    {"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyVideo},
};

} // namespace

// The pin count of 2 must agree with the entries in kPins, as readers of the record have only this
// number to go by.
const AMOVIESETUP_FILTER g_CodecBridgeSetup = {&CLSID_VideoForWindowsFilter, "codecbridge", MERIT_NORMAL, 2, kPins};

const CFactoryTemplate g_Templates[2] = {
    {"codecbridge", &CLSID_VideoForWindowsFilter, VideoForWindowsFilter::CreateInstance, nullptr, &g_CodecBridgeSetup},
    {"codecbridge Properties", &CLSID_VideoForWindowsPropertyPage, PropertyPage::CreateInstance, nullptr, nullptr},
};

CKobuServerModule& CodecBridgeModule()
{
    static CKobuServerModule module(g_Templates);
    return module;
}
