// The audio engine: music (one track at a time, streamed) and effects (many at once, cached) from MP3 and WAV
// files, each play known by an id. Backed by SDL2_mixer, or by a null backend that plays nothing but keeps
// the same ids, states and finish callbacks, timed by the frame scheduler from the files' headers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace engine {

class Scheduler;
class TaskQueue;

enum class AudioKind { Music, Effect };
enum class AudioState { Invalid, Playing, Paused };
enum class AudioBackendChoice {
    Automatic,  // SDL2_mixer on an audio device; the null backend with SDL_AUDIODRIVER=dummy or no device
    Sdl,        // SDL2_mixer on whatever driver SDL picks (the null backend when it cannot open)
    Null,
};

class AudioBackend;

// Main thread only. Plays are polled by a per-frame update of the scheduler, so their ends are noticed
// while the scheduler runs (not while the director is paused). Promises:
// - play() returns an id >= 0, or InvalidId (logged) when the file cannot be found, read or decoded;
// - a finish callback runs on the main thread, from the task queue, after a play that was not looped
//   reached its end; a play ended by stop(), stopAll(), uncache() or a newer music never calls it;
// - no callback runs after the engine is destroyed;
// - operations on an unknown or finished id do nothing.
// Relative file names are looked up through the file utilities' search paths. The scheduler and the task
// queue given to the constructor must outlive the engine.
class AudioEngine {
public:
    static constexpr int InvalidId = -1;
    using FinishCallback = std::function<void(int id, const std::string& path)>;

    AudioEngine(Scheduler& scheduler, TaskQueue& taskQueue,
                AudioBackendChoice choice = AudioBackendChoice::Automatic);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // The process-wide engine on the director's scheduler and task queue, created on first use with the
    // backend chosen by setInstanceBackend() (Automatic unless set before).
    static AudioEngine& instance();
    static void setInstanceBackend(AudioBackendChoice choice);

    // Starts path as music (replacing the music playing, if any) or as an effect; volume is clamped to
    // 0.0-1.0. A looped play never finishes by itself.
    int play(const std::string& path, AudioKind kind, bool loop = false, float volume = 1.0f,
             FinishCallback onFinish = {});
    int playMusic(const std::string& path, bool loop = true, float volume = 1.0f) {
        return play(path, AudioKind::Music, loop, volume);
    }
    int playEffect(const std::string& path, bool loop = false, float volume = 1.0f,
                   FinishCallback onFinish = {}) {
        return play(path, AudioKind::Effect, loop, volume, std::move(onFinish));
    }

    // Replaces the finish callback of a live play (an empty one removes it).
    void setFinishCallback(int id, FinishCallback onFinish);

    void stop(int id);
    void pause(int id);
    void resume(int id);
    void setVolume(int id, float volume);
    float volume(int id) const;
    AudioState state(int id) const;

    void pauseAll();
    void resumeAll();
    void stopAll();

    // Stops every play of the file and drops its cached data (decoded effect or header facts).
    void uncache(const std::string& path);
    void uncacheAll();

    // "sdl" or "null".
    const char* backendName() const;
    // Plays that are playing or paused.
    std::size_t playingCount() const { return m_plays.size(); }

private:
    struct Play {
        std::string path;
        std::string fullPath;
        AudioKind kind;
        AudioState state;
        float volume;
        FinishCallback onFinish;
    };

    Play* find(int id);
    const Play* find(int id) const;
    void forget(int id);
    void tick(float dt);

    Scheduler& m_scheduler;
    TaskQueue& m_taskQueue;
    std::unique_ptr<AudioBackend> m_backend;
    // Queued finish callbacks hold this weakly, so none runs after the engine is gone.
    std::shared_ptr<bool> m_alive;
    std::unordered_map<int, Play> m_plays;
    int m_nextId = 0;
    int m_musicId = InvalidId;
};

}  // namespace engine
