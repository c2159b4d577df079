#pragma once
// The output check of the decoder test connection (the connection itself is
// DecoderSelectDialog::TestDecoderConnection): PCM audio in WAVEFORMATEX; RGB32, NV12, YUY2 or UYVY
// video of the test source's full height, judged as the pin proposes it before any downstream
// connection. 1080-line checks take VIDEOINFOHEADER2 only, the 720-line check either header.

#include "decoders/DecoderKinds.h"

// Takes over one reference on the pin and releases it.
bool IsAcceptableDecoderOutput(IPin* output, DecoderOutputCheck check);
