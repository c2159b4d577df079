/*
 * Words the outcome of a QuickSync query as a short mark and lets a selection dialog replace a
 * decoder choice.
 */
#include "options/DecoderChoice.h"

#include "core/codecs/QuickSyncProbe.h"
#include "ui/WinUser.h"

namespace {

QuickSyncQueryResult QueryInstalledQuickSync()
{
    QuickSyncQueryResult r;
    int32_t major = 0, minor = 0, status = 0;
    r.hr = QueryQuickSyncSupport(&r.intelCpu, &major, &minor, &status, &r.implementation, &r.partialAcceleration);
    return r;
}

} // namespace

QuickSyncQuery g_queryQuickSync = QueryInstalledQuickSync;

std::string QuickSyncSupportMark(const QuickSyncQueryResult& r)
{
    if (FAILED(r.hr))
        return " (unsupported/f)";
    if (r.implementation < 0)
        return " (unsupported/x)";
    // The low byte is the kind of implementation and the higher bits are dropped: 0x0302 gives 2,
    // which is marked as hardware.
    const int32_t base = r.implementation & 0xFF;
    if (base == 0)
        return " (unsupported)";
    // Partial acceleration is tested first, so it hides whether the processor is Intel's.
    if (base == 1)
        return r.partialAcceleration ? " (software/p)" : r.intelCpu ? " (software)" : " (software/z)";
    return r.partialAcceleration ? " (hardware/p)" : " (hardware)";
}

bool SelectDecoder(DecoderSelectDialog& dialog, DecoderChoice& working)
{
    if (GetKeyState(VK_SHIFT) < 0)
        dialog.m_showTestReport = 1;
    // The dialog starts from the working class id; unless it ends with IDOK, working stays
    // untouched.
    dialog.m_currentClsid = working.clsid;
    if (dialog.DoModal() != IDOK)
        return false;
    working.clsid = dialog.m_currentClsid;
    working.name = dialog.m_currentName;
    return true;
}
