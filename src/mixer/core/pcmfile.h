#pragma once
// One loaded record: its sound in a temporary file that can be read by sample position
// without decoding (16-bit samples for voice, the record's bytes for telemetry), with its
// header information and wave picture. Temporary files live in one private folder per run,
// readable only by their owner, and are gone once their record is closed.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/decoder.h"
#include "foundation/record.h"
#include "mixer/core/constants.h"
#include "mixer/core/wavepicture.h"
#include "platform/file.h"

namespace kv {
class TSignalFile;
}

namespace kv::mixer {

class TMixerUi;

class TPCMFile {
public:
    /// The ui shows the load's progress and what went wrong; it must outlive the file.
    explicit TPCMFile(TMixerUi& ui);
    /// Close, then the temporary folder goes when it is empty.
    ~TPCMFile();
    TPCMFile(const TPCMFile&) = delete;
    TPCMFile& operator=(const TPCMFile&) = delete;

    /// Loads the record at path (a station path or a host path) into a new temporary file and
    /// draws its picture. False when it could not: the operator has been told why, unless he
    /// cancelled. Throws ETextException (string 14613 or 14612) when no temporary file can
    /// be made at all.
    bool LoadRecord(const std::string& path);
    /// Closes and deletes the temporary file and frees the picture.
    void Close();

    /// Copies this file's part of the voice block starting at ReadPosition into block
    /// (BlockSamples samples, cleared by the caller); false when the record does not cover
    /// it. ReadPosition moves on by one block in every case.
    bool ReadVoiceBlock(std::int16_t* block);
    /// The same for count telemetry bytes starting at ReadPosition.
    bool ReadTelemetryBlock(std::uint8_t* buffer, std::size_t count);

    /// A record is loaded: its temporary file holds its sound.
    bool IsOpen() const { return Loaded; }
    bool IsTelemetry() const { return Info.DataType == 1; }
    TDateTime Start() const { return Info.Start; }
    TDateTime End() const { return Info.Start + Info.Duration; }
    const TWavePicture* Picture() const { return Picture_.get(); }

    std::string TempName;
    /// The time of the next block this file is asked for.
    TSamplePosition ReadPosition;
    TFileInfo Info;

private:
    void MakeTempName();
    bool LoadTelemetry(const std::string& path);
    bool LoadVoice(const std::string& path);
    void DrawVoicePicture();
    bool ReadAt(std::int64_t offset, void* data, std::size_t size);

    TMixerUi& Ui;
    // Open while loading and while the play position lies in the record: a Mixer with
    // thousands of records loaded holds only the descriptors of those it plays.
    sys::File Handle;
    bool Loaded = false;
    std::unique_ptr<TWavePicture> Picture_;
};

/// Decodes an open record into the file as 16-bit samples, through the station's
/// decoders. For a 16 kbps record the Mixer's "8x2Behaviour" says which board made it (2:
/// ask the operator). False when the record holds nothing to decode or its compression has
/// no decoder. Throws ETextException(CancelledByUser) when progress says stop, and
/// EIOError when the file does not take the samples.
bool DecodeToHandle(TSignalFile& reader, sys::File& handle, const ProgressCallback& progress,
                    TMixerUi& ui);

/// The folder of this run's temporary files; empty while none exists.
std::string TempFolder();

}  // namespace kv::mixer
