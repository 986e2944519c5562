// Writes the seed corpora of the fuzz targets into a folder, one subfolder per target, from
// files the station's own code makes: records of every format, a folder's attribute file,
// the queue file, the disk list, saved settings and a machine description.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/disklog.h"
#include "engine/options.h"
#include "engine/threadcopy.h"
#include "foundation/record.h"
#include "platform/attrstore.h"
#include "platform/clock.h"
#include "platform/dosattrib.h"
#include "support.h"

namespace {

using namespace kv;
namespace fs = std::filesystem;

fs::path Out;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(Out / target);
    fuzz::WriteFile(Out / target / name, bytes);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TFileInfo Sample(int compression) {
    TFileInfo info;
    info.MachineID = 1;
    info.Channel = 3;
    info.MachineName = "Пост 1";
    info.ChannelName = "Диспетчер";
    info.Comment = compression % 2 ? "смена 2" : "";
    info.Start = encodeDateTime({2004, 3, 15, 14, 5, 9, 0}).value();
    info.DaysToKeep = 30;
    info.DataType = compression == 6 ? 1 : 0;
    info.Compression = static_cast<std::uint8_t>(compression);
    return info;
}

void Records() {
    for (int c = 0; c < CompressionCount; ++c) {
        std::uint8_t header[HeaderSize];
        BuildHeader(Sample(c), header);
        std::string bytes(reinterpret_cast<const char*>(header), HeaderSize);
        for (int i = 0; i < 96; ++i) bytes.push_back(static_cast<char>(i * 37 + c));
        Seed("record", "format" + std::to_string(c), bytes);
    }
}

void Names() {
    const std::string ints(40, '\0');
    Seed("names", "record", "0315_140509.0103\\x2004.03.15  14.05\\xUndeletable" + ints);
    Seed("names", "suffix", "0315_140509.0103.1\\x2004.02.30  25.61\\x..\\x" + ints);
}

void Attributes() {
    const auto creation = encodeDateTime({2004, 4, 14, 14, 5, 0, 0}).value();
    const auto record = sys::encodeDosAttrib(sys::AttrArchive | sys::AttrReadOnly,
                                             static_cast<sys::FileTime>(creation * 1e9));
    Seed("attributes", "dosattrib", '\0' + std::string(record.begin(), record.end()));
    Seed("attributes", "oldform", std::string("\0" "0x21\0", 6));
    const fs::path folder = fuzz::DriveC() / "store";
    fs::create_directories(folder);
    fuzz::WriteFile(folder / "0315_140509.0103", "x");
    sys::attrstore::update(folder, "0315_140509.0103", sys::attrstore::Entry{0x21, 1234567});
    sys::attrstore::update(folder, "0315_140510.0103", sys::attrstore::Entry{0x20, 7654321});
    Seed("attributes", "store", '\1' + ReadFile(folder / sys::attrstore::FileName));
}

void CopyLeft() {
    const TCopyOperation empty;
    const TCopyOperation a("c:\\2004.03.15  14.05\\0315_140509.0103",
                           "c:\\Undeletable\\0315_140509.0103");
    const TCopyOperation b("c:\\2004.03.15  14.05\\0315_140609.0102",
                           "c:\\2004.03.15  14.06\\0315_140609.0102");
    auto bytes = [](const TCopyOperation& op) {
        return std::string(reinterpret_cast<const char*>(&op), sizeof op);
    };
    Seed("copyleft", "two", bytes(empty) + bytes(a) + bytes(b));
    Seed("copyleft", "one", bytes(a));
}

void DiskLog() {
    std::vector<TDiskLogEntry> entries(3);
    entries[0].SetLabel("АРХИВ-1");
    entries[0].Serial = 0x1234ABCD;
    entries[0].FirstRecord = 38061.5;
    entries[0].LastRecord = 38062.25;
    entries[1].Serial = 77;
    entries[2].SetLabel("LABEL-OF-TWENTY-SIX-CHARS!");
    entries[2].FirstRecord = 38000;
    entries[2].LastRecord = 38000;
    Seed("disklog", "three", EncodeDiskList(entries));
}

void Registry(const fs::path& source) {
    Seed("registry", "first-settings", ReadFile(source / "package/first-settings/registry.toml"));
    {
        TOptions options;
        options.NumberOfBoards = 2;
        options.Board[1].Channel[2].Name = "Телеметрия";
        options.Board[1].Channel[2].Type = 1;
        options.Board[1].Channel[2].COMSpeed = 3;
        options.Save();
    }
    Seed("registry", "saved", ReadFile(fuzz::Station() / "registry.toml"));
}

void Machine() {
    Seed("machine", "demo",
         "[drives.c]\ntype = \"fixed\"\npath = \"drives/c\"\n"
         "[drives.e]\ntype = \"removable\"\npath = \"drives/e\"\ndevice = \"/dev/sdb1\"\n"
         "[ports]\nCOM1 = \"/dev/ttyUSB0\"\n"
         "[simulation]\nboards = 4\nsystem = true\n");
    Seed("machine", "default", "");
}

void Usb() {
    // Read from its end by the target: a board that answers by itself, then transfers.
    Seed("usb", "signals",
         std::string("\x84\x01\x01\x00\x00\x84\x00\x00\x00\x00\x80\x7f\x11\x00\x00\x00", 16) +
             std::string(600, '\x55') + std::string("\x00\x01\x00\x01\x01\x00\x00\x01", 8));
    Seed("usb", "plain", std::string(64, '\x01'));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <source folder> <corpus folder>\n");
        return 2;
    }
    Out = argv[2];
    Records();
    Names();
    Attributes();
    CopyLeft();
    DiskLog();
    Registry(argv[1]);
    Machine();
    Usb();
    return 0;
}
