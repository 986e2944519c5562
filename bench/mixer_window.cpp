// The Mixer's window with 2,000 short records loaded: how long the load takes, and how long
// one mouse move of a selection takes, drawing included. The window follows the mouse when a
// move is handled and drawn well within the 20 ms between two moves of a quick hand.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "controls/strings.h"
#include "foundation/record.h"
#include "foundation/strings.h"
#include "mixer/core/strings.h"
#include "mixer/mainwindow.h"
#include "mixer/mixergrid.h"
#include "mixer/mixerstrings.h"
#include "mixer/windowui.h"
#include "platform/limits.h"
#include "platform/registry.h"
#include "platform/station.h"

namespace fs = std::filesystem;
using bench::Clock;

namespace {

constexpr int Records = 2000;
constexpr int Channels = 16;
constexpr int SamplesEach = 1600;  // 0.2 s
constexpr double MoveTargetMs = 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Records of sixteen channels, one every two seconds of each channel, as PCM.
std::vector<std::string> WriteRecords(const fs::path& drive) {
    std::vector<std::string> paths;
    std::string data(SamplesEach * 2, '\0');
    for (int i = 0; i < SamplesEach; ++i) {
        const auto v = static_cast<std::int16_t>((i * 977) % 20000 - 10000);
        data[2 * i] = static_cast<char>(v & 0xFF);
        data[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    const auto start = kv::encodeDateTime({2004, 3, 15, 14, 0, 0, 0}).value();
    for (int r = 0; r < Records; ++r) {
        kv::TFileInfo info;
        info.MachineID = 1;
        info.Channel = static_cast<std::uint8_t>(r % Channels);
        info.Start = start + (r / Channels) * 2.0 / 86400;
        info.DaysToKeep = 30;
        info.Compression = 0;
        std::uint8_t header[kv::HeaderSize];
        kv::BuildHeader(info, header);
        char name[32];
        std::snprintf(name, sizeof name, "r%05d.%04d", r, info.Channel);
        const fs::path path = drive / "2004.03.15  14.00" / name;
        fs::create_directories(path.parent_path());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(header, 1, sizeof header, f);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        paths.push_back(path.string());
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mixer_window WORK-FOLDER\n");
        return 2;
    }
    const fs::path home = fs::absolute(argv[1]);
    fs::remove_all(home);
    fs::create_directories(home / "drives" / "c");
    setenv("KV7000_HOME", home.c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kv::sys::Machine::reload();
    kv::sys::raiseOpenFileLimit();  // as the Mixer does at start
    QApplication app(argc, argv);
    kv::installFoundationStrings();
    kv::installControlsStrings();
    kv::mixer::installMixerCoreStrings();
    kv::installMixerStrings();
    auto& registry = kv::sys::Registry::instance();
    registry.writeInt("Software\\Harkwell\\Mixer\\Messages", "0", 0);
    registry.writeInt("Software\\Harkwell\\Mixer\\Messages", "1", 0);
    int boxes = 0;
    kv::TWindowUi::MessageBox = [&](QWidget*, const QString& text, const QString&, bool) {
        if (++boxes == 1) std::printf("first message: %s\n", text.toUtf8().constData());
    };

    const auto paths = WriteRecords(home / "drives" / "c");
    kv::mixer::TMixerOutputs outputs;
    outputs.SoundDevice = "null";
    const bool recorder = false;  // no bus either: the board warning is switched off above
    outputs.RecorderRunning = &recorder;
    auto owned = std::make_unique<kv::TFormKV7KMixer>(outputs);
    auto& window = *owned;
    window.resize(1000, 700);
    window.show();
    window.Timer1().stop();
    QApplication::processEvents();

    const auto loadStart = Clock::now();
    const int added = window.AddFiles(paths);
    QApplication::processEvents();
    const double loadMs = Ms(Clock::now() - loadStart);

    auto& grid = window.Grid();
    const int left = grid.ColWidth0() + 10, right = grid.ClientWidth() - 10;
    QTest::mousePress(&grid, Qt::LeftButton, {}, {left, 50});
    double worst = 0, total = 0;
    int moves = 0;
    for (int x = left; x < right; x += 4, ++moves) {
        const auto t0 = Clock::now();
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 50), grid.mapToGlobal(QPointF(x, 50)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&grid, &move);
        grid.repaint();
        const double ms = Ms(Clock::now() - t0);
        worst = std::max(worst, ms);
        total += ms;
    }
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, {right, 50});
    const auto t0 = Clock::now();
    grid.repaint();
    const double redrawMs = Ms(Clock::now() - t0);

    std::printf("Mixer window, %d of %d short records in %d channels (%d messages)\n", added, Records,
                window.Engine().ChannelCount(), boxes);
    std::printf("  load                        %8.0f ms  (%.2f ms a record)\n", loadMs, loadMs / Records);
    std::printf("  mouse move with drawing     %8.2f ms mean, %.2f ms worst  (target below %.0f ms)  %s\n",
                total / moves, worst, MoveTargetMs, worst < MoveTargetMs ? "ok" : "SLOW");
    std::printf("  full redraw after release   %8.2f ms\n", redrawMs);
    const auto closeStart = Clock::now();
    owned.reset();  // every temporary file goes with the window
    std::printf("  close                       %8.0f ms\n", Ms(Clock::now() - closeStart));
    fs::remove_all(home);
    return 0;
}
