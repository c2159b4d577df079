#pragma once
// The build steps the sound-extraction graphs of the families share: the raw-frame writer (CDump)
// on the audio pin, and the system's file writer behind the WAV destination. Each failure leaves its
// text in *failure.

#include "dshow/base/DShow.h"

#include <string>

class CDump;

// Makes a CDump writing to output (each sample after the prefix, when given), adds it as
// filterName and connects the audio pin straight to it; writerName names it in the texts ("Could
// not add <writerName>"). *dump holds one reference, also after a failure; *made is set once the
// output file exists.
HRESULT AddDumpWriter(IGraphBuilder* graph, IPin* audio, const char* output, const BYTE* prefix, ULONG prefixBytes,
                      const char* filterName, const std::string& writerName, CDump** dump, bool* made,
                      std::string* failure);

// Adds the file writer under the output path, overwriting, and connects the WAV destination to it.
HRESULT AddWavFileWriter(IGraphBuilder* graph, IBaseFilter* wavDest, const char* output, std::string* failure);
