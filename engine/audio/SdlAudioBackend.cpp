// The SDL2_mixer backend: effects are decoded once into cached chunks and mixed on channels, music is
// streamed. Ends are found by polling the channels on the main thread each frame, so no mixer callback runs
// on the audio thread and a channel's reuse can never be mistaken for another play's end.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <unordered_map>

#include "engine/Log.h"
#include "engine/audio/AudioBackend.h"

namespace engine {
namespace {

// Sizes both the mixer's channels and m_channelIds, so a channel number indexes the vector
// directly. It also caps the effects sounding at once; music does not take a channel.
constexpr int kChannels = 32;
constexpr int kFrequency = 44100;
// Sample frames per mixed buffer: 1024 at 44100 Hz is about 23 ms. A smaller buffer cuts latency
// but leaves less time to refill it.
constexpr int kChunkSamples = 1024;

// The mixer is process-wide state: at most one backend may own it.
bool g_mixerOwned = false;

// Maps 0.0-1.0 to the mixer's 0-128, rounding to the nearest step: 0.7 gives 89.6 + 0.5 = 90.1, so
// 90.
int mixerVolume(float volume) {
    return static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}

// Effects are tracked by m_channelIds, which holds the play id on each channel or InvalidId, and
// music by m_music with m_musicId. An id leaves this bookkeeping when it is stopped or reported as
// finished, so an end is reported once.
class SdlAudioBackend final : public AudioBackend {
public:
    SdlAudioBackend() : m_channelIds(kChannels, AudioEngine::InvalidId) { g_mixerOwned = true; }

    // Order matters: playback halts before its data is freed, and chunks and music are freed while
    // the mixer is still open. Ownership is released last, so a new backend cannot open the mixer
    // halfway through.
    ~SdlAudioBackend() override {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        if (m_music) Mix_FreeMusic(m_music);
        for (auto& [path, chunk] : m_chunks) Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_mixerOwned = false;
    }

    const char* name() const override { return "sdl"; }

    bool play(int id, const std::string& fullPath, AudioKind kind, bool loop, float volume) override {
        return kind == AudioKind::Music ? playMusic(id, fullPath, loop, volume)
                                        : playEffect(id, fullPath, loop, volume);
    }

    void stop(int id) override {
        if (id == m_musicId) {
            freeMusic();
            return;
        }
        int channel = channelOf(id);
        if (channel < 0) return;
        // Cleared so that the next update() does not take the halted channel for a play that ended
        // by itself.
        m_channelIds[channel] = AudioEngine::InvalidId;
        Mix_HaltChannel(channel);
    }

    void pause(int id) override {
        if (id == m_musicId) {
            Mix_PauseMusic();
        } else if (int channel = channelOf(id); channel >= 0) {
            Mix_Pause(channel);
        }
    }

    void resume(int id) override {
        if (id == m_musicId) {
            Mix_ResumeMusic();
        } else if (int channel = channelOf(id); channel >= 0) {
            Mix_Resume(channel);
        }
    }

    void setVolume(int id, float volume) override {
        if (id == m_musicId) {
            Mix_VolumeMusic(mixerVolume(volume));
        } else if (int channel = channelOf(id); channel >= 0) {
            Mix_Volume(channel, mixerVolume(volume));
        }
    }

    // Frees the decoded chunk the channels read from, which is why the engine stops the file's
    // plays first. Music has no entry here, so for a music file this does nothing.
    void uncache(const std::string& fullPath) override {
        auto it = m_chunks.find(fullPath);
        if (it == m_chunks.end()) return;
        Mix_FreeChunk(it->second);
        m_chunks.erase(it);
    }

    void uncacheAll() override {
        for (auto& [path, chunk] : m_chunks) Mix_FreeChunk(chunk);
        m_chunks.clear();
    }

    void update(float, std::vector<int>& finished) override {
        // Plays that ended unseen because the mixer reused their channel before this poll come first.
        finished.insert(finished.end(), m_endedUnpolled.begin(), m_endedUnpolled.end());
        m_endedUnpolled.clear();
        for (int channel = 0; channel < kChannels; ++channel) {
            // Mix_Playing() also counts a paused channel as playing, so a paused effect is not
            // reported as finished. Mix_PlayingMusic() below does the same for music.
            if (m_channelIds[channel] != AudioEngine::InvalidId && !Mix_Playing(channel)) {
                finished.push_back(m_channelIds[channel]);
                m_channelIds[channel] = AudioEngine::InvalidId;
            }
        }
        if (m_musicId != AudioEngine::InvalidId && !Mix_PlayingMusic()) {
            finished.push_back(m_musicId);
            freeMusic();
        }
    }

private:
    bool playEffect(int id, const std::string& fullPath, bool loop, float volume) {
        Mix_Chunk* chunk = chunkFor(fullPath);
        if (!chunk) return false;
        // The first -1 asks for any free channel. The loop argument counts extra repeats: 0 plays
        // once, -1 repeats without end.
        int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
        if (channel < 0 || channel >= kChannels) {
            Log::writef(LogLevel::Warn, "audio: no free channel for %s: %s", fullPath.c_str(),
                        Mix_GetError());
            if (channel >= 0) Mix_HaltChannel(channel);
            return false;
        }
        // The mixer picked a free channel: a play still mapped to it ended before this frame's poll.
        if (m_channelIds[channel] != AudioEngine::InvalidId) m_endedUnpolled.push_back(m_channelIds[channel]);
        m_channelIds[channel] = id;
        // A channel keeps the volume of its previous play, so it is set for every new one.
        Mix_Volume(channel, mixerVolume(volume));
        return true;
    }

    bool playMusic(int id, const std::string& fullPath, bool loop, float volume) {
        freeMusic();
        Mix_Music* music = Mix_LoadMUS(fullPath.c_str());
        if (!music) {
            Log::writef(LogLevel::Warn, "audio: cannot load music %s: %s", fullPath.c_str(), Mix_GetError());
            return false;
        }
        // Set before playback starts so that the opening is not heard at the previous track's
        // volume.
        Mix_VolumeMusic(mixerVolume(volume));
        // Unlike the channel call, this argument counts total plays: 1 plays once, -1 repeats
        // without end.
        if (Mix_PlayMusic(music, loop ? -1 : 1) != 0) {
            Log::writef(LogLevel::Warn, "audio: cannot play music %s: %s", fullPath.c_str(), Mix_GetError());
            Mix_FreeMusic(music);
            return false;
        }
        m_music = music;
        m_musicId = id;
        return true;
    }

    // The returned chunk stays owned by m_chunks. A failed load is not remembered, so the next
    // play of the file tries again.
    Mix_Chunk* chunkFor(const std::string& fullPath) {
        if (auto it = m_chunks.find(fullPath); it != m_chunks.end()) return it->second;
        Mix_Chunk* chunk = Mix_LoadWAV(fullPath.c_str());
        if (!chunk) {
            Log::writef(LogLevel::Warn, "audio: cannot load effect %s: %s", fullPath.c_str(), Mix_GetError());
            return nullptr;
        }
        m_chunks[fullPath] = chunk;
        return chunk;
    }

    // Expects a real play id: InvalidId would match the first unused channel. Returns -1 for a
    // play that has ended or is music.
    int channelOf(int id) const {
        auto it = std::find(m_channelIds.begin(), m_channelIds.end(), id);
        return it == m_channelIds.end() ? -1 : static_cast<int>(it - m_channelIds.begin());
    }

    // Clears the id even when no music is loaded, and halts before freeing because the mixer
    // streams from m_music. Calling it twice is harmless.
    void freeMusic() {
        m_musicId = AudioEngine::InvalidId;
        if (!m_music) return;
        Mix_HaltMusic();
        Mix_FreeMusic(m_music);
        m_music = nullptr;
    }

    std::vector<int> m_channelIds;
    std::vector<int> m_endedUnpolled;
    std::unordered_map<std::string, Mix_Chunk*> m_chunks;
    Mix_Music* m_music = nullptr;
    int m_musicId = AudioEngine::InvalidId;
};

}  // namespace

std::unique_ptr<AudioBackend> createSdlAudioBackend() {
    // Checked before anything is opened, because a second backend's shutdown would close the mixer
    // under the first.
    if (g_mixerOwned) {
        Log::write(LogLevel::Warn, "audio: the mixer is already open");
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::writef(LogLevel::Warn, "audio: no audio device: %s", SDL_GetError());
        return nullptr;
    }
    // Missing MP3 support is logged but does not stop the backend, which can still play WAV files.
    if ((Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3) == 0) {
        Log::writef(LogLevel::Warn, "audio: MP3 decoding unavailable: %s", Mix_GetError());
    }
    if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, 2, kChunkSamples) != 0) {
        Log::writef(LogLevel::Warn, "audio: cannot open the mixer: %s", Mix_GetError());
        // Undoes the earlier steps by hand: the object whose destructor would do it does not exist
        // yet, and g_mixerOwned is still false, so a later attempt may try again.
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(kChannels);
    return std::make_unique<SdlAudioBackend>();
}

}  // namespace engine
