#pragma once
// What the audio transforms that pass their input's format on share: the output types they take,
// the type they offer, and buffers like their input's.

#include "dshow/base/Streams.h"

// Audio with a format block, else VFW_E_TYPE_NOT_ACCEPTED.
HRESULT CheckAudioTransformOutput(const CMediaType* mtOut);
// The input's connection type at position 0; E_UNEXPECTED while the input is unconnected.
HRESULT GetInputConnectionType(CTransformInputPin* pInput, int iPosition, CMediaType* pMediaType);
// The properties of the input's allocator; E_UNEXPECTED while the input is unconnected, E_FAIL
// when it has no allocator.
HRESULT GetInputAllocatorProperties(CTransformInputPin* pInput, ALLOCATOR_PROPERTIES* pProperties);
