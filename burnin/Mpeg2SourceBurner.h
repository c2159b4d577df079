#pragma once
// CMpeg2SourceBurner: what the HDV and program-stream burners build alike. Both hand the reader's
// MPEG-2 video to the job's decoder, through "CSC" to the family's layer and on to the output
// chain, and hang the family's grabber on the reader's "Meta" pin. The family gives its texts and
// makes its layer (the base's layer hooks) and grabber.

#include "burnin/Burner.h"

#include "core/graph/GraphPins.h"

#include "com/ComPtr.h"

#include <new>

class CMpeg2SourceBurner : public CBurner {
protected:
    // The family's texts of the video steps; the decoder's name and class id fill the %s.
    struct VideoPathTexts {
        const char* addDecoder;       // the decoder cannot be added to the graph
        const char* noDecoderInput;   // it has no input pin (null: not looked for)
        const char* noDecoderOutput;  // it has no output pin
        BurnInConverterTexts converter;
    };

    // The family's own.
    virtual const VideoPathTexts& VideoTexts() const = 0;

    // From the reader's video pin: the job's first decoder, the MPEG-2 one.
    HRESULT AddVideoDecoder(IPin* video, BurnInVideoDecoder* decoder) override;

    // The family's grabber (its constructor takes an HRESULT*), set up by the family, on the
    // reader's "Meta" pin into a "Null Renderer".
    template <class Grabber, class SetUp>
    HRESULT AddGrabber(const char* name, const char* createFailure, const char* addFailure, SetUp setUp)
    {
        HRESULT made = S_OK;
        auto* grab = new (std::nothrow) Grabber(&made);
        if (!grab)
            return Fail(createFailure, E_FAIL);
        CComPtr<IBaseFilter> grabber(grab);
        if (FAILED(made))
            return Fail(createFailure, E_FAIL);
        setUp(*grab);
        CComPtr<IPin> meta;
        const HRESULT hr = FindStreamOutputPin(m_pReader, &meta);
        if (FAILED(hr))
            return Fail("Could not get meta pin", hr);
        return AddMetadataBranch(meta, grabber, name, addFailure);
    }
};
