#pragma once
// The maker's codec libraries: a class id names the library in the program's folder that makes
// the object; the library is loaded once, asked through its DllGetClassObject, and kept loaded for
// the rest of the process.

#include "core/codecs/MakerCodecInterfaces.h"
#include "dshow/renderers/EvrPresenter.h"
#include "dshow/base/Interfaces.h"

// The filter of a class id of the table (QuickSync decoders and encoders, Cineform and Intel
// encoders): E_FAIL for any other class id, without touching the disk; the failure of loading or
// creating otherwise. On success *ppFilter holds the new filter (a previous one is released).
HRESULT CreateMakerCodec(REFCLSID clsid, IBaseFilter** ppFilter);
// The burn-in program's form: *library receives the library when this call loaded it, else null,
// for the caller to free once its object is gone. A failure frees what the call loaded.
HRESULT CreateMakerCodec(REFCLSID clsid, IBaseFilter** filter, HMODULE* library);
// The maker's EVR presenter from "libkobup-32.dll".
HRESULT CreateMakerPlugin(IMFVideoPresenter** ppPresenter, HMODULE* phModule = nullptr);
// An object of a library in the program's folder.
HRESULT CreateObjectFromProgramFolder(LPCSTR fileName, REFCLSID clsid, IUnknown** ppObject,
                                      HMODULE* phModule = nullptr);
// An object of a library by path; a library loaded here for a failed creation is freed again.
HRESULT CreateObjectFromLibrary(LPCSTR path, REFCLSID clsid, IUnknown** ppObject, HMODULE* phModule = nullptr);

// The library of a class id of the table ("libkobu2-32.dll"), null for others.
const char* MakerCodecLibrary(REFCLSID clsid);
