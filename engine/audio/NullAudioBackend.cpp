// The null audio backend: no device, no decoding. Each play lasts the duration read from its file's headers,
// counted with the frames' dt while not paused.
#include <fstream>
#include <map>
#include <unordered_map>

#include "engine/Log.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioDuration.h"

namespace engine {
namespace {

// Sound files above this size are refused rather than read whole to find their length.
constexpr std::streamoff kMaximumFileSize = 64 << 20;

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::streamoff size = in.tellg();
    if (size < 0 || size > kMaximumFileSize) return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

class NullAudioBackend final : public AudioBackend {
public:
    const char* name() const override { return "null"; }

    bool play(int id, const std::string& fullPath, AudioKind, bool loop, float) override {
        std::optional<double> duration = durationOf(fullPath);
        if (!duration) return false;
        m_plays[id] = Play{*duration, loop, false};
        return true;
    }

    void stop(int id) override { m_plays.erase(id); }

    void pause(int id) override {
        if (auto it = m_plays.find(id); it != m_plays.end()) it->second.paused = true;
    }

    void resume(int id) override {
        if (auto it = m_plays.find(id); it != m_plays.end()) it->second.paused = false;
    }

    void setVolume(int, float) override {}

    void uncache(const std::string& fullPath) override { m_durations.erase(fullPath); }
    void uncacheAll() override { m_durations.clear(); }

    void update(float dt, std::vector<int>& finished) override {
        // Ordered by id so that plays ending in the same frame report in the order they started.
        for (auto it = m_plays.begin(); it != m_plays.end();) {
            Play& play = it->second;
            if (!play.paused && !play.loop) {
                play.remaining -= dt;
                if (play.remaining <= 0) {
                    finished.push_back(it->first);
                    it = m_plays.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }

private:
    struct Play {
        double remaining;
        bool loop;
        bool paused;
    };

    std::optional<double> durationOf(const std::string& fullPath) {
        if (auto it = m_durations.find(fullPath); it != m_durations.end()) return it->second;
        std::optional<std::string> bytes = readSmallFile(fullPath);
        if (!bytes) {
            Log::writef(LogLevel::Warn, "audio: cannot read %s", fullPath.c_str());
            return std::nullopt;
        }
        std::optional<double> duration = audioDurationSeconds(*bytes);
        if (!duration) {
            Log::writef(LogLevel::Warn, "audio: %s is neither WAV nor MP3", fullPath.c_str());
            return std::nullopt;
        }
        m_durations[fullPath] = *duration;
        return duration;
    }

    std::map<int, Play> m_plays;
    std::unordered_map<std::string, double> m_durations;
};

}  // namespace

std::unique_ptr<AudioBackend> createNullAudioBackend() {
    return std::make_unique<NullAudioBackend>();
}

}  // namespace engine
