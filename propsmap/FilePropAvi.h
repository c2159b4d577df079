#pragma once
// The File > Properties page of DV AVI type 1 and 2 and raw DV files, read through the main
// window's CVideoFile: type, size, duration and frames (dropped ones counted), system, rate, size,
// aspect, audio, time zone and, for AVI, the start time code and reel a DV editor stored.

#include "propsmap/FilePropPage.h"

class CVideoFile;

PropertyRows DvFilePropertyRows(CVideoFile* file);

class CFilePropAvi : public CFilePropPage {
public:
    CVideoFile* m_pVideoFile = nullptr;

    PropertyRows ProbeRows() override { return DvFilePropertyRows(m_pVideoFile); }
};
