// The desktop recorder behind the bridge's startSoundRecord/stopSoundRecord: an SDL2 capture device at
// 8000 Hz mono 16-bit, drained on the main thread every frame, or, without a usable device, a sample WAV file
// standing in for the microphone. At most 6 s are kept; the microphone is open only between start and
// stop (or cancel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class Scheduler;
}

namespace voice {

class SoundRecorder {
public:
    enum class Mode { Idle, Microphone, File };

    static constexpr uint32_t kSampleRate = 8000;
    static constexpr double kMaxSeconds = 6.0;

    // Frames are counted on scheduler (the director's by default), so a scaled frame clock shortens
    // recordings in file mode. The scheduler must outlive the recorder.
    SoundRecorder();
    explicit SoundRecorder(engine::Scheduler& scheduler);
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    // The process-wide recorder of the bridge, on the director's scheduler.
    static SoundRecorder& instance();

    // Headless runs never open a device.
    void setHeadless(bool headless) { m_headless = headless; }
    // The WAV of file mode (the script value "VoiceRecordFile"); relative names go through the search paths.
    void setSampleFile(const std::string& path) { m_sampleFile = path; }

    // Starts a recording (a running one is discarded first): the capture device, or file mode when
    // headless, when there is no capture device or when it cannot be opened. Returns the mode taken.
    Mode start();
    // Ends the recording and writes "record.wav" in the writable directory; returns its path, or "" when
    // nothing was recording or the file cannot be written (logged). A recording of t seconds in file mode
    // is the sample's first t seconds (at most 6) with its rate and channels; a sample that is not 16-bit
    // PCM is copied as it is, for the converter to refuse.
    std::string stop();
    // Ends the recording and keeps nothing.
    void cancel();

    bool isRecording() const { return m_mode != Mode::Idle; }
    Mode mode() const { return m_mode; }
    // Seconds recorded so far (device samples, or the frame clock in file mode), at most 6.
    double recordedSeconds() const;

private:
    void update(float dt);
    void drainDevice();
    void closeDevice();
    std::string writeFromDevice();
    std::string writeFromFile();

    engine::Scheduler& m_scheduler;
    bool m_headless = false;
    std::string m_sampleFile;
    Mode m_mode = Mode::Idle;
    uint32_t m_device = 0;
    bool m_audioInitialised = false;
    std::vector<int16_t> m_samples;
    double m_elapsed = 0;
};

}  // namespace voice
