// The backend interface behind AudioEngine (internal to engine/audio): it plays by id and reports, once per
// frame, which plays reached their end. The engine keeps the ids, states and callbacks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"

namespace engine {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    virtual const char* name() const = 0;
    // Starts a play of the file at fullPath; false (logged) when it cannot be played. A music play
    // replaces the backend's current music (the engine has stopped it first).
    virtual bool play(int id, const std::string& fullPath, AudioKind kind, bool loop, float volume) = 0;
    virtual void stop(int id) = 0;
    virtual void pause(int id) = 0;
    virtual void resume(int id) = 0;
    virtual void setVolume(int id, float volume) = 0;
    // Drops cached data of the file; the engine has stopped its plays first.
    virtual void uncache(const std::string& fullPath) = 0;
    virtual void uncacheAll() = 0;
    // One frame: appends the ids of plays that ended by themselves since the last call and forgets them.
    virtual void update(float dt, std::vector<int>& finished) = 0;
};

std::unique_ptr<AudioBackend> createNullAudioBackend();
// nullptr (logged) when SDL audio or the mixer cannot be opened, or another SDL backend is open.
std::unique_ptr<AudioBackend> createSdlAudioBackend();

}  // namespace engine
