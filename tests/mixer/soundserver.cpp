#include "soundserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include "platform/process.h"

namespace kv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Find(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

template <class Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

std::string SoundServer::Program() { return Find("pulseaudio"); }

SoundServer::SoundServer(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_ / "run");
    fs::permissions(folder_ / "run", fs::perms::owner_all);
    const fs::path socket = folder_ / "native";
    {
        std::ofstream config(folder_ / "server.pa");
        config << "load-module module-null-sink sink_name=station rate=8000 channels=1 format=s16le\n"
               << "set-default-sink station\n"
               << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string()
               << "\n";
    }
    // The server, and every client in this process, see only this folder.
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", folder_.string()},
        {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
        {"PULSE_RUNTIME_PATH", (folder_ / "run").string()},
        {"PULSE_STATE_PATH", (folder_ / "state").string()},
        {"PULSE_SERVER", "unix:" + socket.string()},
    };
    for (const auto& [name, value] : environment) {
        const char* before = std::getenv(name.c_str());
        saved_.emplace_back(name, before ? before : std::string("\x01"));
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // As root the server warns and runs; --system is not needed with a socket of its own.
    server_ = sys::startFile(Program(), {"-n", "-F", (folder_ / "server.pa").string(),
                                         "--daemonize=no", "--exit-idle-time=-1",
                                         "--disallow-exit", "--use-pid-file=no",
                                         "--disable-shm=yes"});
    if (server_ != 0 && !WaitFor([&] { return fs::exists(socket); })) {
        kill();
    }
}

SoundServer::~SoundServer() {
    if (capture_) stopCapture();
    if (server_) {
        sys::endProcess(server_, Program(), SIGTERM);
        if (!sys::waitForExit(server_, 10s)) kill();
        server_ = 0;
    }
    for (const auto& [name, value] : saved_) {
        if (value == "\x01") {
            ::unsetenv(name.c_str());
        } else {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
}

bool SoundServer::startCapture() {
    const fs::path file = folder_ / "capture.raw";
    fs::remove(file);
    capture_ = sys::startFile(Find("parec"),
                              {"--device=station.monitor", "--raw", "--format=s16le",
                               "--rate=8000", "--channels=1", "--latency-msec=20",
                               file.string()});
    // The null sink plays silence while nothing else plays: samples arriving mean the
    // recording runs.
    return capture_ != 0 && WaitFor([&] {
               std::error_code error;
               return fs::file_size(file, error) > 1000 && !error;
           });
}

std::vector<std::int16_t> SoundServer::stopCapture() {
    if (capture_) {
        sys::endProcess(capture_, Find("parec"), SIGINT);
        sys::waitForExit(capture_, 10s);
        capture_ = 0;
    }
    std::ifstream in(folder_ / "capture.raw", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    return samples;
}

void SoundServer::kill() {
    if (!server_) return;
    sys::endProcess(server_, Program(), SIGKILL);
    sys::waitForExit(server_, 10s);
    server_ = 0;
}

void SoundServerTest::SetUp() {
    MixerTest::SetUp();
    if (SoundServer::Program().empty()) GTEST_SKIP() << "pulseaudio is not installed";
    server_ = std::make_unique<SoundServer>(home_ / "sound");
    ASSERT_TRUE(server_->started());
}

void SoundServerTest::TearDown() {
    server_.reset();
    MixerTest::TearDown();
}

}  // namespace kv::test
