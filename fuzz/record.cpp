// A record file as it may come from any disk: the header parsed, built again and parsed
// back, then the file opened by the record reader, its times stored and checked as the
// properties dialog does, and its sound decoded whole.
#include <cstring>

#include "foundation/decoder.h"
#include "foundation/exceptions.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "foundation/signalfile.h"
#include "support.h"

namespace {

using namespace kv;

struct CountingSink : PcmSink {
    std::size_t samples = 0;
    void WriteSamples(const std::int16_t*, std::size_t count) override { samples += count; }
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckHeaderRoundTrip(const std::uint8_t* data) {
    TFileInfo info;
    if (!ParseHeader(info, data)) return;
    std::uint8_t again[HeaderSize];
    fuzz::Check(BuildHeader(info, again), "a header that parses builds again");
    TFileInfo back;
    fuzz::Check(ParseHeader(back, again), "a built header parses");
    fuzz::Check(back.MachineID == info.MachineID && back.Channel == info.Channel &&
                    SameBits(back.Start, info.Start) && back.DaysToKeep == info.DaysToKeep &&
                    back.DataType == info.DataType && back.Compression == info.Compression,
                "the numbers of a header survive building it again");
    (void)RecordDescription(info);
    (void)RecordFileName(info);
    (void)FlagByte(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        // As the Recorder does at start, so that headers are built with their text.
        LoadHeaderTextTemplate();
        return (fuzz::DriveC() / "0315_140509.0103").string();
    }();
    if (size >= HeaderSize) CheckHeaderRoundTrip(data);

    fuzz::WriteFile(path, data, size);
    TSignalFile record;
    fuzz::Check(record.Open(path), "a record file of any content opens");
    (void)record.GetDuration();
    (void)record.GetSampleCount();
    if (record.Compression < CompressionCount) {
        (void)StoreFileTimes(record, path);
        (void)CheckFileTimes(record);
    }
    (void)record.SeekTime(1.0 / 86400);
    record.Seek(0);
    CountingSink sink;
    try {
        (void)DecodeToStream(record, sink, [](std::int64_t done, std::int64_t total) {
            return done <= total;
        });
    } catch (const ETextException&) {
        fuzz::Fail("decoding was cancelled without being asked to");
    }
    return 0;
}
