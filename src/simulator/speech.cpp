#include "simulator/speech.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include <fmt/format.h>

namespace kv::sim {
namespace {

constexpr int Rate = 8000;

// The synthesiser has one global state: one phrase at a time, all under this lock.
std::mutex speechLock;
std::map<std::string, std::shared_ptr<const std::vector<std::int16_t>>> cache;
std::vector<std::int16_t>* collecting = nullptr;
int synthRate = 0;  // 0: not tried yet, -1: no voice

int collect(short* wav, int count, espeak_EVENT*) {
    if (wav && collecting) collecting->insert(collecting->end(), wav, wav + count);
    return 0;
}

bool ensureVoice() {
    if (synthRate == 0) {
        synthRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                      espeakINITIALIZE_DONT_EXIT);
        if (synthRate <= 0 || espeak_SetVoiceByName("ru") != EE_OK) {
            synthRate = -1;
        } else {
            espeak_SetSynthCallback(collect);
        }
    }
    return synthRate > 0;
}

// Down to 8 kHz; each output sample averages the input it covers, which keeps the
// synthesiser's upper band from folding back into the speech.
std::vector<std::int16_t> resample(const std::vector<std::int16_t>& in, int from) {
    const double step = static_cast<double>(from) / Rate;
    const auto n = static_cast<std::size_t>(static_cast<double>(in.size()) / step);
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double lo = static_cast<double>(i) * step;
        const auto a = static_cast<std::size_t>(lo);
        const auto b = std::min(in.size(), static_cast<std::size_t>(lo + step) + 1);
        long sum = 0;
        for (std::size_t k = a; k < b; ++k) sum += in[k];
        out[i] = static_cast<std::int16_t>(sum / static_cast<long>(std::max<std::size_t>(b - a, 1)));
    }
    return out;
}

std::vector<std::int16_t> warble(const std::string& text) {
    const std::size_t n = Rate * (400 + 60 * text.size()) / 1000;
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 3 * t);
        const double envelope = std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        out[i] = static_cast<std::int16_t>(9000 * envelope * std::sin(2 * std::numbers::pi * pitch * t));
    }
    return out;
}

}  // namespace

std::shared_ptr<const std::vector<std::int16_t>> spokenPhrase(const std::string& text) {
    std::lock_guard lock(speechLock);
    if (auto it = cache.find(text); it != cache.end()) return it->second;
    std::vector<std::int16_t> samples;
    if (ensureVoice()) {
        std::vector<std::int16_t> raw;
        collecting = &raw;
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                     nullptr, nullptr);
        espeak_Synchronize();
        collecting = nullptr;
        samples = resample(raw, synthRate);
    }
    if (samples.empty()) samples = warble(text);
    auto p = std::make_shared<const std::vector<std::int16_t>>(std::move(samples));
    cache.emplace(text, p);
    return p;
}

bool speechAvailable() {
    std::lock_guard lock(speechLock);
    return ensureVoice();
}

SpeechScript::SpeechScript(int board, int channel) {
    static const char* const common[] = {
        "Проверка связи.", "Приём, как слышите?", "Вас понял, выполняю.",
        "Повторите, пожалуйста.", "Готов к работе.", "Конец связи.",
    };
    const int id = board * 4 + channel;
    lines_.push_back({fmt::format("Плата {}, канал {}.", board + 1, channel + 1),
                      static_cast<std::size_t>(Rate) * (1 + id % 3)});
    for (int k = 0; k < 3; ++k) {
        // Pauses from under one second to several, so detectors both hold and drop.
        const std::size_t pause = static_cast<std::size_t>(Rate) * (600 + 1700 * ((id + k) % 4)) / 1000;
        lines_.push_back({common[(id + 2 * k) % 6], pause});
    }
}

void SpeechScript::take(std::size_t count, std::vector<std::int16_t>& out) {
    while (count > 0) {
        if (!phrase_) phrase_ = spokenPhrase(lines_[line_].text);
        const std::size_t spoken = phrase_->size();
        const std::size_t end = spoken + lines_[line_].pauseSamples;
        const std::size_t n = std::min(count, end - pos_);
        for (std::size_t i = 0; i < n; ++i, ++pos_)
            out.push_back(pos_ < spoken ? (*phrase_)[pos_] : std::int16_t{0});
        count -= n;
        if (pos_ == end) {
            pos_ = 0;
            line_ = (line_ + 1) % lines_.size();
            phrase_.reset();
        }
    }
}

}  // namespace kv::sim
