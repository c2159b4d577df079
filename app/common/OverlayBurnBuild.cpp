/*
 * Copies the burn-in choices into one settings record, field by field and without checking them;
 * only is720 comes from the caller.
 */
#include "app/common/OverlayBurnBuild.h"

OverlayAviBuildSettings OverlayBuildSettings(const COptionValues& o, bool is720)
{
    OverlayAviBuildSettings s;
    s.compressor = o.BurnCompName;
    s.aacDecoder = o.AacAGuid;
    s.aacDecoderName = o.AacAName;
    s.ac3Decoder = o.Ac3AGuid;
    s.ac3DecoderName = o.Ac3AName;
    s.withAudio = o.BurnIA;
    s.decodeAudio = o.BurnUAD;
    s.crop = o.BurnCR;
    s.is720 = is720;
    return s;
}
