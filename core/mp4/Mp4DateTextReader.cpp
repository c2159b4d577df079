/*
 * Turns fixed-size date text samples into calendar fields and a recording date. Probe filters the
 * track by kind and largest sample size, then decodes one sync sample through ReadDate. ReadDate
 * repeats the size test because it can also be called without Probe.
 */
#include "core/mp4/Mp4DateTextReader.h"

#include "core/base/UtcFields.h"
#include "core/camera/CameraDateText.h"
#include "core/mp4/Mp4Track.h"

bool Mp4DateTextReader::Probe(int64_t* recordingDate)
{
    const auto& index = m_track.Index();
    if (m_track.GetKind() != Mp4KindText || !index || index->largestSampleSize != kCameraDateTextSize)
        return false;
    int32_t y, mo, d, h, mi;
    double s;
    bool valid = false;
    const HRESULT hr = ReadDate(m_track.SyncTable()->SyncSampleBefore(0), &y, &mo, &d, &h, &mi, &s, &valid);
    if (FAILED(hr) || !valid)
        return false;
    // The fraction is cut off before the conversion, so 12.9 seconds counts as 12.
    const int64_t date = UtcFieldsToUnixSeconds(y, mo, d, h, mi, int64_t(s)) + kMp4EpochTo1970;
    if (date > 0)
        *recordingDate = date;
    return true;
}

HRESULT Mp4DateTextReader::ReadDate(int32_t n, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                    int32_t* minute, double* seconds, bool* valid)
{
    *valid = false;
    if (m_track.Index()->largestSampleSize != kCameraDateTextSize)
        return E_FAIL;
    BYTE b[kCameraDateTextSize] = {};
    const HRESULT hr = m_track.ReadSampleAt(n, b, kCameraDateTextSize);
    if (FAILED(hr))
        return hr;
    // The fields count only once *valid is true, which is set after this parse succeeds.
    if (!ReadCameraDateText(b, year, month, day, hour, minute, seconds))
        return E_FAIL;
    *valid = true;
    return S_OK;
}
