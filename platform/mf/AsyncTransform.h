#pragma once
// An asynchronous transform over a synchronous one: it asks for input and announces output
// through its media events (METransformNeedInput, METransformHaveOutput, and
// METransformDrainComplete after a drain), and stays locked until its user sets
// MF_TRANSFORM_ASYNC_UNLOCK, as the platform's asynchronous transforms do.

#include "mf/MfTransform.h"

HRESULT KobuCreateAsyncTransform(IMFTransform* pSync, IMFTransform** ppAsync);
