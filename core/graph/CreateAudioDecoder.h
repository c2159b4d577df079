#pragma once
// The AC-3 or AAC decoder a player, an overlay AVI or a sound graph is told to use, by class id.

#include "dshow/base/DShow.h"

#include <string>

// The Media Foundation decoder is made in process; any other class id through the class table. A
// decoder that cannot be made is named in *failure (the text the user sees).
HRESULT CreateAudioDecoder(const CLSID& decoderId, const char* decoderName, IBaseFilter** decoder,
                           std::string* failure);
