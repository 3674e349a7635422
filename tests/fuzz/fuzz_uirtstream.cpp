// Bytes of a USB-UIRT's raw receive stream and texts handed to the driver library: a train
// either ends within its bound or keeps collecting, its Pronto text decodes again with as many
// durations, and a transmit command for any text is well formed (length byte, zero checksum sum).
#include "irbase/ccfirencoding.h"
#include "uirt/uirtprotocol.h"
#include "uirtcodec.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UirtCodec::RawTrain train;
    for (size_t i = 0; i < size; ++i)
        train.feed(data[i]);
    if (train.durations().size() > UirtCodec::RawTrain::MaxDurations)
        std::abort();
    if (train.isDone()) {
        const std::string pronto = UirtCodec::learnedPronto(train.carrierByte(), train.durations());
        if (!pronto.empty()) {
            if (pronto.size() >= 2048)
                std::abort();
            Nortavex::CCFIrEncoding encoding;
            if (!encoding.parse(QString::fromStdString(pronto)))
                std::abort();
            const size_t expected = train.durations().size() + train.durations().size() % 2;
            if (size_t(encoding.oneTime().size()) != expected)
                std::abort();
        }
    }
    if (size >= 6)
        (void)UirtCodec::codeText(data);

    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int format : { 0, 16 }) {
        std::vector<uint8_t> command;
        long long totalUs = 0;
        if (!UirtCodec::transmitCommand(text, format, size > 0 ? data[0] : 0, &command, &totalUs))
            continue;
        unsigned sum = 0;
        for (uint8_t b : command)
            sum += b;
        if (command.size() < 5 || command[0] != Uirt::TransmitRaw || command[1] != command.size() - 3
            || (sum & 0xFF) != 0 || totalUs <= 0)
            std::abort();
    }
    return 0;
}
