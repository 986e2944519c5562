#pragma once
// What the engine asks of the Mixer's window: message boxes, the warnings about a missing
// output, the question about 16 kbps records, and the progress window of a load. All calls
// come on the main thread.
#include <cstdint>
#include <string>

namespace kv::mixer {

class TMixerUi {
public:
    enum class Icon { None, Stop };
    /// Which output a playback warning is about.
    enum class Device { Telemetry = 0, Sound = 1 };

    virtual ~TMixerUi() = default;
    /// A message box with one OK button.
    virtual void ShowMessage(const std::string& text, const std::string& caption, Icon icon) = 0;
    /// The warning window about an output the Mixer runs without.
    virtual void ShowPlaybackWarning(Device device) = 0;
    /// On which board a 16 kbps record was made: -1 the new one, -2 the old one, anything
    /// else when the operator did not say.
    virtual int Ask8x2Version() = 0;
    /// The progress window of a load: shown with a label and the bar's maximum; Progress
    /// moves the bar and lets the window handle its events; false means the operator
    /// cancelled.
    virtual void BeginProgress(const std::string& label, std::int64_t maximum) = 0;
    virtual bool Progress(std::int64_t position) = 0;
    virtual void EndProgress() = 0;
};

}  // namespace kv::mixer
