// AudioEngine: ids, states and finish callbacks over a backend; the backend is polled once per frame by the
// scheduler and finish callbacks are handed to the main-thread task queue.
#include "engine/audio/AudioEngine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "engine/TaskQueue.h"
#include "engine/audio/AudioBackend.h"

namespace engine {
namespace {

// Read once, when instance() first builds its static engine; a later setInstanceBackend() changes
// this value but not the engine already running.
AudioBackendChoice g_instanceChoice = AudioBackendChoice::Automatic;

float clampVolume(float volume) {
    return std::clamp(volume, 0.0f, 1.0f);
}

// Doesn't return null, so the engine calls m_backend without checks. The environment variable is
// looked at just for Automatic: with SDL_AUDIODRIVER=dummy, Automatic becomes Null while an
// explicit Sdl still opens the mixer. When the SDL backend cannot open, both fall through to the
// null one.
std::unique_ptr<AudioBackend> chooseBackend(AudioBackendChoice choice) {
    if (choice == AudioBackendChoice::Automatic) {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        if (driver && std::strcmp(driver, "dummy") == 0) choice = AudioBackendChoice::Null;
    }
    if (choice != AudioBackendChoice::Null) {
        if (std::unique_ptr<AudioBackend> backend = createSdlAudioBackend()) return backend;
        Log::write(LogLevel::Warn, "audio: playing nothing (null backend)");
    }
    return createNullAudioBackend();
}

}  // namespace

AudioEngine::AudioEngine(Scheduler& scheduler, TaskQueue& taskQueue, AudioBackendChoice choice)
    : m_scheduler(scheduler),
      m_taskQueue(taskQueue),
      m_backend(chooseBackend(choice)),
      m_alive(std::make_shared<bool>(true)) {
    // Registered last, once the backend and the token exist, because tick() uses both. The this
    // pointer doubles as the key the destructor unschedules with.
    m_scheduler.scheduleUpdate(this, [this](float dt) { tick(dt); });
}

// The scheduler's lambda holds a raw this, so it must be removed before the members go.
AudioEngine::~AudioEngine() {
    m_scheduler.unscheduleUpdate(this);
    // Callbacks already queued see the token gone and do nothing.
    m_alive.reset();
}

AudioEngine& AudioEngine::instance() {
    static AudioEngine engine(Director::instance().scheduler(), Director::instance().taskQueue(),
                              g_instanceChoice);
    return engine;
}

void AudioEngine::setInstanceBackend(AudioBackendChoice choice) {
    g_instanceChoice = choice;
}

int AudioEngine::play(const std::string& path, AudioKind kind, bool loop, float volume,
                      FinishCallback onFinish) {
    std::string fullPath = FileUtils::instance().fullPathForFilename(path);
    if (fullPath.empty()) {
        Log::writef(LogLevel::Warn, "audio: file not found: %s", path.c_str());
        return InvalidId;
    }
    // Done after the path lookup, so a missing file leaves the current music playing; a file that
    // exists but that the backend refuses still ends it.
    if (kind == AudioKind::Music && m_musicId != InvalidId) stop(m_musicId);
    int id = m_nextId;
    // Wraps from INT_MAX to 0, not into negative numbers, so InvalidId (-1) is not handed out. A
    // play the backend refuses still uses up its id.
    m_nextId = m_nextId == INT_MAX ? 0 : m_nextId + 1;
    volume = clampVolume(volume);
    // The play is recorded after the backend accepts it, so a failure leaves no entry and its
    // callback is dropped uncalled.
    if (!m_backend->play(id, fullPath, kind, loop, volume)) return InvalidId;
    m_plays[id] = Play{path, std::move(fullPath), kind, AudioState::Playing, volume, std::move(onFinish)};
    if (kind == AudioKind::Music) m_musicId = id;
    return id;
}

void AudioEngine::setFinishCallback(int id, FinishCallback onFinish) {
    if (Play* play = find(id)) play->onFinish = std::move(onFinish);
}

// Forgetting the play here is what silences its finish callback: if the backend still reports the
// id later, tick() finds no entry and skips it.
void AudioEngine::stop(int id) {
    if (!find(id)) return;
    m_backend->stop(id);
    forget(id);
}

void AudioEngine::pause(int id) {
    Play* play = find(id);
    if (!play || play->state != AudioState::Playing) return;
    m_backend->pause(id);
    play->state = AudioState::Paused;
}

void AudioEngine::resume(int id) {
    Play* play = find(id);
    if (!play || play->state != AudioState::Paused) return;
    m_backend->resume(id);
    play->state = AudioState::Playing;
}

void AudioEngine::setVolume(int id, float volume) {
    Play* play = find(id);
    if (!play) return;
    play->volume = clampVolume(volume);
    m_backend->setVolume(id, play->volume);
}

// An unknown id gives 0, the same as a muted play; state() tells the two apart.
float AudioEngine::volume(int id) const {
    const Play* play = find(id);
    return play ? play->volume : 0.0f;
}

AudioState AudioEngine::state(int id) const {
    const Play* play = find(id);
    return play ? play->state : AudioState::Invalid;
}

// Looping over m_plays while calling pause() works because pause() changes an entry's state but
// does not add or erase entries.
void AudioEngine::pauseAll() {
    for (auto& [id, play] : m_plays) pause(id);
}

// Resumes every paused play, including those paused one by one before pauseAll().
void AudioEngine::resumeAll() {
    for (auto& [id, play] : m_plays) resume(id);
}

// Goes to the backend directly instead of through stop(), whose forget() would erase from m_plays
// during the loop.
void AudioEngine::stopAll() {
    for (auto& [id, play] : m_plays) m_backend->stop(id);
    m_plays.clear();
    m_musicId = InvalidId;
}

void AudioEngine::uncache(const std::string& path) {
    std::string fullPath = FileUtils::instance().fullPathForFilename(path);
    if (fullPath.empty()) return;
    // Ids are collected first because stop() erases from the map being searched.
    std::vector<int> ids;
    for (const auto& [id, play] : m_plays) {
        if (play.fullPath == fullPath) ids.push_back(id);
    }
    for (int id : ids) stop(id);
    m_backend->uncache(fullPath);
}

void AudioEngine::uncacheAll() {
    // Plays must end before the cache goes, since a backend may be playing straight from its
    // cached data.
    stopAll();
    m_backend->uncacheAll();
}

const char* AudioEngine::backendName() const {
    return m_backend->name();
}

AudioEngine::Play* AudioEngine::find(int id) {
    auto it = m_plays.find(id);
    return it == m_plays.end() ? nullptr : &it->second;
}

const AudioEngine::Play* AudioEngine::find(int id) const {
    auto it = m_plays.find(id);
    return it == m_plays.end() ? nullptr : &it->second;
}

void AudioEngine::forget(int id) {
    m_plays.erase(id);
    if (id == m_musicId) m_musicId = InvalidId;
}

void AudioEngine::tick(float dt) {
    std::vector<int> finished;
    m_backend->update(dt, finished);
    // The entry is removed before its callback is posted, so by the time the callback runs
    // state(id) is Invalid and the callback may start or stop plays without disturbing this loop.
    // Path and callback are moved out first because forget() destroys the entry.
    for (int id : finished) {
        auto it = m_plays.find(id);
        if (it == m_plays.end()) continue;
        FinishCallback onFinish = std::move(it->second.onFinish);
        std::string path = std::move(it->second.path);
        forget(id);
        if (!onFinish) continue;
        std::weak_ptr<bool> alive = m_alive;
        m_taskQueue.post([alive, onFinish = std::move(onFinish), id, path = std::move(path)] {
            if (alive.lock()) onFinish(id, path);
        });
    }
}

}  // namespace engine
