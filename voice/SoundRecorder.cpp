// The recorder: SDL2's queued capture (no callback, so no thread of ours) or the sample file.
#include "voice/SoundRecorder.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine/ByteOrder.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "voice/WavFile.h"

namespace voice {
namespace {

using engine::Log;
using engine::LogLevel;

// Records up to six seconds of speech from SDL's capture queue, or measures elapsed time and cuts
// a sample WAV to that length. start() picks the mode and registers update() with the scheduler;
// each tick then either drains the device into m_samples or adds to m_elapsed. stop() unregisters
// the callback and writes record.wav from the source in use, while cancel() unregisters it and
// discards what was gathered. m_mode steers all of these and is Idle outside a recording.
constexpr size_t kMaxSamples = static_cast<size_t>(SoundRecorder::kSampleRate * SoundRecorder::kMaxSeconds);

std::string recordPath() {
    return engine::FileUtils::instance().writablePath() + "record.wav";
}

}  // namespace

SoundRecorder::SoundRecorder() : SoundRecorder(engine::Director::instance().scheduler()) {}

SoundRecorder::SoundRecorder(engine::Scheduler& scheduler) : m_scheduler(scheduler) {}

// The scheduled callback captures this, so a recorder destroyed while running must unregister it
// first, or the scheduler would call into a dead object.
SoundRecorder::~SoundRecorder() {
    cancel();
}

SoundRecorder& SoundRecorder::instance() {
    static SoundRecorder recorder;
    return recorder;
}

SoundRecorder::Mode SoundRecorder::start() {
    // Closes a device still open and unregisters the old callback before the state below is reset
    // and update() is scheduled again.
    cancel();
    m_samples.clear();
    m_elapsed = 0;
    // File mode is assumed until a device has really opened; every failing branch below just logs
    // and leaves it in place.
    m_mode = Mode::File;
    if (!m_headless) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Log::writef(LogLevel::Info, "recorder: no audio (%s), recording from the sample file",
                        SDL_GetError());
        } else {
            m_audioInitialised = true;
            if (SDL_GetNumAudioDevices(1) <= 0) {
                Log::write(LogLevel::Info, "recorder: no capture device, recording from the sample file");
            } else {
                SDL_AudioSpec wanted{};
                wanted.freq = static_cast<int>(kSampleRate);
                wanted.format = AUDIO_S16SYS;
                wanted.channels = 1;
                wanted.samples = 1024;
                SDL_AudioSpec obtained{};
                // No allowed changes: SDL converts whatever the device gives to 8000 Hz mono 16-bit.
                m_device = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
                if (m_device == 0) {
                    Log::writef(LogLevel::Info,
                                "recorder: the capture device does not open (%s), recording from "
                                "the sample file",
                                SDL_GetError());
                } else {
                    m_mode = Mode::Microphone;
                    // SDL opens a device paused, so nothing is captured until this call.
                    SDL_PauseAudioDevice(m_device, 0);
                }
            }
        }
        // The audio subsystem may have started although no device opened; this gives it back,
        // since file mode has no use for it.
        if (m_mode == Mode::File) closeDevice();
    }
    m_scheduler.scheduleUpdate(this, [this](float dt) { update(dt); });
    Log::writef(LogLevel::Info, "recorder: started (%s)", m_mode == Mode::Microphone ? "microphone" : "file");
    return m_mode;
}

std::string SoundRecorder::stop() {
    if (m_mode == Mode::Idle) return {};
    m_scheduler.unscheduleUpdate(this);
    std::string path;
    if (m_mode == Mode::Microphone) {
        // Fetches what was queued since the last update(); closing the device first would lose the
        // end of the speech.
        drainDevice();
        closeDevice();
        path = writeFromDevice();
    } else {
        path = writeFromFile();
    }
    m_mode = Mode::Idle;
    m_samples.clear();
    return path;
}

void SoundRecorder::cancel() {
    if (m_mode == Mode::Idle) return;
    m_scheduler.unscheduleUpdate(this);
    closeDevice();
    m_mode = Mode::Idle;
    m_samples.clear();
    m_elapsed = 0;
    Log::write(LogLevel::Info, "recorder: cancelled");
}

// In microphone mode the sample count is the clock: 12000 samples at 8000 Hz are 1.5 s. Idle
// shares the other branch, where m_elapsed survives stop() but not a cancelled recording or a new
// start().
double SoundRecorder::recordedSeconds() const {
    if (m_mode == Mode::Microphone) return static_cast<double>(m_samples.size()) / kSampleRate;
    return std::min(m_elapsed, kMaxSeconds);
}

void SoundRecorder::update(float dt) {
    if (m_mode == Mode::Microphone) {
        drainDevice();
    } else if (m_mode == Mode::File) {
        // A negative dt counts as zero, so the recorded time cannot run backwards.
        m_elapsed += std::max(dt, 0.0f);
    }
}

void SoundRecorder::drainDevice() {
    if (m_device == 0) return;
    int16_t buffer[1024];
    for (;;) {
        const Uint32 bytes = SDL_DequeueAudio(m_device, buffer, sizeof buffer);
        if (bytes == 0) break;
        const size_t count = bytes / sizeof(int16_t);
        // The cap is 8000 × 6 = 48000 samples. With 47500 already held, room is 500 and a full
        // read of 1024 samples adds only its first 500; at the cap room is 0 and the read is
        // thrown away.
        const size_t room = kMaxSamples - std::min(kMaxSamples, m_samples.size());
        // Beyond 6 s the queue is still emptied, so it cannot grow while the finger stays down.
        m_samples.insert(m_samples.end(), buffer, buffer + std::min(count, room));
    }
}

// The device and the subsystem are tracked apart because start() can hold the second without the
// first. Both are reset once released, so calling this again does nothing.
void SoundRecorder::closeDevice() {
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_audioInitialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioInitialised = false;
    }
}

std::string SoundRecorder::writeFromDevice() {
    const std::string path = recordPath();
    if (!writeWholeFile(path, wavFileBytes(kSampleRate, 1, m_samples.data(), m_samples.size()))) {
        Log::writef(LogLevel::Warn, "recorder: cannot write %s: %s", path.c_str(), std::strerror(errno));
        return {};
    }
    Log::writef(LogLevel::Info, "recorder: %.2f s from the microphone",
                static_cast<double>(m_samples.size()) / kSampleRate);
    return path;
}

// Stands in for the microphone: finds the sample through the search paths, keeps as much of its
// start as the recording lasted and writes that to record.wav. An unset or unreadable sample gives
// an empty path.
std::string SoundRecorder::writeFromFile() {
    const std::string path = recordPath();
    const std::string source = m_sampleFile.empty()
                                   ? std::string()
                                   : engine::FileUtils::instance().fullPathForFilename(m_sampleFile);
    const auto bytes = source.empty() ? std::nullopt : readWholeFile(source, kWavFileLimit);
    if (!bytes) {
        Log::writef(LogLevel::Warn, "recorder: the sample file \"%s\" cannot be read", m_sampleFile.c_str());
        return {};
    }
    WavImage image;
    std::string out;
    if (parseWav(*bytes, image) != WavReadResult::Ok) {
        // Passed on as it is: the converter names what is wrong with it.
        out = *bytes;
    } else {
        const double seconds = std::min(m_elapsed, kMaxSeconds);
        // A frame is one 16-bit value per channel, 4 bytes in stereo; parseWav has already refused
        // zero channels, so the division below holds. A recording of 2.5 s at 44100 Hz asks for
        // 110250 frames and gets fewer when the sample is shorter.
        const size_t frameBytes = 2u * image.format.channels;
        const size_t frames = std::min(image.data.size() / frameBytes,
                                       static_cast<size_t>(std::llround(seconds * image.format.sampleRate)));
        std::vector<int16_t> samples(frames * image.format.channels);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = engine::loadLE<int16_t>(image.data.data() + 2 * i);
        out = wavFileBytes(image.format.sampleRate, image.format.channels, samples.data(), samples.size());
        Log::writef(LogLevel::Info, "recorder: %.2f s from the sample file",
                    static_cast<double>(frames) / image.format.sampleRate);
    }
    if (!writeWholeFile(path, out)) {
        Log::writef(LogLevel::Warn, "recorder: cannot write %s: %s", path.c_str(), std::strerror(errno));
        return {};
    }
    return path;
}

}  // namespace voice
