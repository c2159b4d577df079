#pragma once
// The video-input device whose external device identifier starts with the given 64-bit id.

#include "dshow/base/Interfaces.h"

// idLow and idHigh: the id's halves. The first match, with one reference, and S_OK; E_FAIL for an
// empty category; when none matches, the failure of the last device's last step, or E_FAIL.
HRESULT FindCaptureDeviceById(DWORD idLow, DWORD idHigh, IBaseFilter** ppFilter);
