/*
 * Holds one process-wide pointer to the reader services, stored and read atomically; null until
 * set.
 */
#include "core/graph/DvMovReader.h"

#include <atomic>

namespace {
std::atomic<const DvMovReaderServices*> g_services{nullptr};
}

void SetDvMovReaderServices(const DvMovReaderServices* services) { g_services = services; }

const DvMovReaderServices* GetDvMovReaderServices() { return g_services; }
