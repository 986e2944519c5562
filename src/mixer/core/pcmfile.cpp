#include "mixer/core/pcmfile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/signalfile.h"
#include "mixer/core/mixerui.h"
#include "mixer/core/strings.h"
#include "platform/filesystem.h"
#include "platform/privatefiles.h"
#include "platform/registry.h"
#include "platform/station.h"
#include "platform/volume.h"

namespace kv::mixer {

namespace {

constexpr std::size_t CopyChunk = 65536;
constexpr std::size_t PictureBuffer = 128000;
constexpr const char* FolderName = "KZ310PlayerTempFiles";

// One folder for the whole run, chosen at the first load and again after it was removed.
struct TempFolderState {
    std::string path;   // host path
    bool ready = false;
};
TempFolderState& Folder() {
    static TempFolderState state;
    return state;
}

// The fixed drive with the most free space; 0 when none has any.
char RoomiestFixedDrive() {
    char best = 0;
    std::int64_t most = 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        if (sys::driveKind(letter) != sys::DriveType::Fixed) continue;
        const auto space = sys::volumeSpace(letter);
        if (space.freeBytes > most) {
            most = space.freeBytes;
            best = letter;
        }
    }
    return best;
}

std::string ChooseFolder() {
    if (const char drive = RoomiestFixedDrive()) {
        const std::string temp = std::string(1, drive) + ":\\Temp";
        if (const auto root = sys::resolvePath(temp)) {
            sys::createFolder(root->string());  // an existing one is fine
            const std::string folder = (*root / FolderName).string();
            if (sys::makePrivateFolder(folder)) return folder;
        }
    }
    // No fixed drive with room, or its folder belongs to somebody else.
    std::string folder = sys::makePrivateTempFolder("kv7000-mixer-");
    if (folder.empty()) throw ETextException(text(MStr::NoFreeDrive));
    return folder;
}

// The voice picture, column by column as the samples go by: column c takes the samples from
// c x N / 1024 up to (c + 1) x N / 1024 and draws a line from their smallest to their
// largest value (both starting at 0).
class PictureBuilder {
public:
    explicit PictureBuilder(std::int64_t total) : total_(total), end_(ColumnEnd(0)) {}
    void Add(const std::int16_t* samples, std::size_t count) {
        while (count > 0 && column_ < TWavePicture::Width) {
            if (seen_ >= end_) {
                NextColumn();
                continue;
            }
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(
                end_ - seen_, static_cast<std::int64_t>(count)));
            for (std::size_t i = 0; i < n; ++i) {
                low_ = std::min<int>(low_, samples[i]);
                high_ = std::max<int>(high_, samples[i]);
            }
            samples += n;
            count -= n;
            seen_ += static_cast<std::int64_t>(n);
        }
        seen_ += static_cast<std::int64_t>(count);  // beyond the promised length
    }
    bool Complete() const { return seen_ == total_; }
    std::unique_ptr<TWavePicture> Finish() {
        while (column_ < TWavePicture::Width) NextColumn();
        return std::make_unique<TWavePicture>(picture_);
    }

private:
    std::int64_t ColumnEnd(int column) const { return (column + 1) * total_ / TWavePicture::Width; }
    void NextColumn() {
        const auto c = static_cast<std::size_t>(column_);
        picture_.Top[c] = static_cast<std::int16_t>(PictureRow(low_));
        picture_.Bottom[c] = static_cast<std::int16_t>(PictureRow(high_));
        low_ = high_ = 0;
        ++column_;
        end_ = ColumnEnd(column_);
    }
    TWavePicture picture_;
    std::int64_t total_;
    std::int64_t end_;
    std::int64_t seen_ = 0;
    int column_ = 0;
    int low_ = 0, high_ = 0;
};

// The decoded samples go to the temporary file in large writes; one that falls short fails
// the load. The file holds little-endian samples, as this machine does.
class FileSink : public PcmSink {
public:
    FileSink(sys::File& file, PictureBuilder* picture) : file_(file), picture_(picture) {
        buffer_.reserve(Capacity);
    }
    void WriteSamples(const std::int16_t* samples, std::size_t count) override {
        if (picture_) picture_->Add(samples, count);
        while (count > 0) {
            const std::size_t n = std::min(count, Capacity - buffer_.size());
            buffer_.insert(buffer_.end(), samples, samples + n);
            samples += n;
            count -= n;
            if (buffer_.size() == Capacity) Flush();
        }
    }
    void Flush() {
        if (!buffer_.empty() && !file_.write(buffer_.data(), buffer_.size() * sizeof(std::int16_t)))
            throw EIOError(text(MStr::TempWriteError), SevError);
        buffer_.clear();
    }

private:
    static_assert(std::endian::native == std::endian::little);
    static constexpr std::size_t Capacity = 1 << 15;
    sys::File& file_;
    PictureBuilder* picture_;
    std::vector<std::int16_t> buffer_;
};

// The 16 kbps question, then the station's decoders into the sink.
bool Decode(TSignalFile& reader, FileSink& sink, const ProgressCallback& progress, TMixerUi& ui) {
    if (reader.GetSampleCount() <= 0) return false;
    if (reader.Compression == 3 || reader.Compression == 6) {
        // Both are the same 16 kbps stream from two board generations. Setting 2 leaves the
        // choice to the operator, record by record; the decoders follow the compression then.
        std::int64_t behaviour = 0;
        sys::Registry::instance().readInt("Software\\Harkwell\\Mixer", "8x2Behaviour", behaviour);
        if (behaviour == 2) {
            const int answer = ui.Ask8x2Version();
            if (answer == -1) {
                reader.Compression = 6;
            } else if (answer == -2) {
                reader.Compression = 3;
            } else {
                ui.ShowMessage(text(MStr::ProbablyNewBoard), "", TMixerUi::Icon::None);
            }
        }
    }
    if (!DecodeToStream(reader, sink, progress)) return false;
    sink.Flush();
    return true;
}

// Samples to skip at the front when a read starts before the record: positions set from the
// axis are not whole samples, and a hair below a whole number still means that number.
std::int64_t WholeSamples(double periods) {
    return static_cast<std::int64_t>(periods + 0.01);
}

}  // namespace

std::string TempFolder() { return Folder().ready ? Folder().path : std::string(); }

TPCMFile::TPCMFile(TMixerUi& ui) : Ui(ui) {}

TPCMFile::~TPCMFile() {
    Close();
    auto& folder = Folder();
    if (!folder.ready) return;
    sys::removeFolder(folder.path);  // only when empty
    if (!sys::folderExists(folder.path)) folder.ready = false;
}

void TPCMFile::MakeTempName() {
    auto& folder = Folder();
    if (!folder.ready || !sys::folderExists(folder.path)) {
        folder.path = ChooseFolder();
        folder.ready = true;
    }
    TempName = sys::createPrivateFile(folder.path, "PCM");
    if (TempName.empty()) throw ETextException(text(MStr::TempCreateError));
}

bool TPCMFile::LoadRecord(const std::string& path) {
    if (IsOpen() || !TempName.empty()) Close();
    const std::string caption = text(MStr::CannotLoad) + path;
    if (!LoadFileInfo(Info, path)) {
        Ui.ShowMessage(text(MStr::HeaderError), caption, TMixerUi::Icon::None);
        return false;
    }
    MakeTempName();
    Handle = sys::File::open(TempName, sys::OpenMode::ReadWrite);
    if (!Handle) {
        Ui.ShowMessage(text(MStr::OpenError), text(MStr::CannotOpen) + TempName,
                       TMixerUi::Icon::None);
        Close();
        return false;
    }
    Loaded = IsTelemetry() ? LoadTelemetry(path) : LoadVoice(path);
    if (!Loaded) {
        Close();
        return false;
    }
    Handle.close();  // opened again when the play position reaches the record
    return true;
}

bool TPCMFile::LoadTelemetry(const std::string& path) {
    sys::File record = sys::File::open(path, sys::OpenMode::Read);
    if (!record) {
        Ui.ShowMessage(text(MStr::OpenError), text(MStr::CannotOpen) + path, TMixerUi::Icon::None);
        return false;
    }
    const std::int64_t size = record.size();
    if (size <= static_cast<std::int64_t>(HeaderSize)) {
        Ui.ShowMessage(text(MStr::DecodeError), text(MStr::CannotLoad) + path,
                       TMixerUi::Icon::None);
        return false;
    }
    Ui.BeginProgress(text(MStr::Copying) + path,
                     (size - static_cast<std::int64_t>(HeaderSize)) / static_cast<std::int64_t>(CopyChunk));
    std::vector<std::uint8_t> chunk(CopyChunk);
    std::int64_t offset = HeaderSize;
    std::int64_t steps = 0;
    bool ok = true;
    bool cancelled = false;
    for (;;) {
        const std::int64_t got = record.readAt(chunk.data(), chunk.size(), offset);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!Handle.write(chunk.data(), static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
        offset += got;
        if (!Ui.Progress(++steps)) {
            cancelled = true;
            break;
        }
    }
    Ui.EndProgress();
    if (cancelled) return false;
    if (!ok) {
        Ui.ShowMessage(text(MStr::TempWriteError), text(MStr::CannotLoad) + path,
                       TMixerUi::Icon::None);
        return false;
    }
    Picture_ = std::make_unique<TWavePicture>();
    Picture_->Filled = true;
    return true;
}

bool TPCMFile::LoadVoice(const std::string& path) {
    TSignalFile reader;
    if (!reader.Open(path)) {
        Ui.ShowMessage(text(MStr::OpenError), text(MStr::CannotOpen) + path, TMixerUi::Icon::None);
        return false;
    }
    Ui.BeginProgress(text(MStr::Decoding) + path, reader.GetSampleCount());
    std::string failure;
    bool decoded = false;
    // The picture is drawn as the samples go to the file: the 4 kHz formats give two
    // samples a code.
    const bool doubled = reader.Compression == 1 || reader.Compression == 2;
    PictureBuilder picture(reader.GetSampleCount() * (doubled ? 2 : 1));
    try {
        FileSink sink(Handle, &picture);
        decoded = Decode(
            reader, sink, [this](std::int64_t done, std::int64_t) { return Ui.Progress(done); },
            Ui);
        if (!decoded) failure = text(MStr::DecodeError);
    } catch (const ETextException& e) {
        if (e.what() != std::string(CancelledByUser)) failure = e.what();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    Ui.EndProgress();
    if (!decoded) {
        if (!failure.empty())
            Ui.ShowMessage(failure, text(MStr::CannotLoad) + path, TMixerUi::Icon::None);
        return false;
    }
    if (picture.Complete()) {
        Picture_ = picture.Finish();
    } else {
        DrawVoicePicture();  // the record held fewer codes than its size promised
    }
    return true;
}

bool DecodeToHandle(TSignalFile& reader, sys::File& handle, const ProgressCallback& progress,
                    TMixerUi& ui) {
    FileSink sink(handle, nullptr);
    return Decode(reader, sink, progress, ui);
}

void TPCMFile::Close() {
    Loaded = false;
    if (Handle) Handle.close();
    if (!TempName.empty()) {
        if (!sys::deleteFile(TempName)) {
            Ui.ShowMessage(text(MStr::DeleteError), text(MStr::CannotDelete) + TempName,
                           TMixerUi::Icon::None);
        }
        TempName.clear();
    }
    Picture_.reset();
}

bool TPCMFile::ReadAt(std::int64_t offset, void* data, std::size_t size) {
    if (!Loaded || size == 0) return false;
    if (!Handle) Handle = sys::File::open(TempName, sys::OpenMode::Read);
    return Handle && Handle.readAt(data, size, offset) > 0;
}

bool TPCMFile::ReadVoiceBlock(std::int16_t* block) {
    const TDateTime position = ReadPosition;
    ReadPosition.advance(BlockSamples);
    if (position > End() || position + BlockDays < Start()) {
        if (Handle) Handle.close();
        return false;
    }
    double d = position - Start();
    std::int64_t skip = 0;
    if (d < 0) {
        skip = std::min<std::int64_t>(WholeSamples(-d / SamplePeriodDays), BlockSamples);
        d = 0;
    }
    const auto offset = static_cast<std::int64_t>(std::nearbyint(d / SamplePeriodDays * 2)) & ~1LL;
    const auto want = static_cast<std::size_t>(BlockSamples - static_cast<std::size_t>(skip));
    // Bytes in the file are little-endian samples, as the station's machines are.
    ReadAt(offset, block + skip, want * sizeof(std::int16_t));
    return true;
}

bool TPCMFile::ReadTelemetryBlock(std::uint8_t* buffer, std::size_t count) {
    const TDateTime position = ReadPosition;
    const double length = static_cast<double>(count) * SamplePeriodDays;
    ReadPosition.advance(static_cast<std::int64_t>(count));
    if (position > End() || position + length < Start()) {
        if (Handle) Handle.close();
        return false;
    }
    double d = position - Start();
    std::int64_t skip = 0;
    if (d < 0) {
        skip = std::min<std::int64_t>(WholeSamples(-d / SamplePeriodDays),
                                      static_cast<std::int64_t>(count));
        d = 0;
    }
    const auto offset = static_cast<std::int64_t>(std::nearbyint(d / SamplePeriodDays));
    ReadAt(offset, buffer + skip, count - static_cast<std::size_t>(skip));
    return true;
}

void TPCMFile::DrawVoicePicture() {
    PictureBuilder picture(Handle.size() / 2);
    std::vector<std::int16_t> buffer(PictureBuffer / 2);
    for (std::int64_t offset = 0;;) {
        const std::int64_t got = Handle.readAt(buffer.data(), buffer.size() * 2, offset);
        if (got < 2) break;
        picture.Add(buffer.data(), static_cast<std::size_t>(got / 2));
        offset += got / 2 * 2;
    }
    Picture_ = picture.Finish();
}

}  // namespace kv::mixer
