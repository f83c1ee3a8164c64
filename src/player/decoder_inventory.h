#pragma once

#include "core/diagnostics/codec_inventar.h"

#include <QList>

namespace vyl {

// The video decoders the player engine can use on this machine: its codec
// library's software decoders, and the hardware decoders of every decoding
// device that opens (VA-API with its profiles and largest pictures; VDPAU
// and CUDA by what the codec library can hand to them). A device that does
// not open adds nothing; nothing found is the empty list.
class DecoderInventory {
public:
    // Blocks while it opens the devices: run it off the UI thread.
    static QList<EngineDecoder> query();
    // Makes the query the codec inventory's decoder source.
    static void install();

    // The parts of the query.
    static QList<EngineDecoder> softwareDecoders();
    static QList<EngineDecoder> hardwareDecoders();

private:
    DecoderInventory() = delete;
};

} // namespace vyl
