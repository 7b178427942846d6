// A two-image toggle on the engine button: a tap flips the selected state, shows the matching image and
// tells the change callback; setting the state from code tells nobody.
#pragma once

#include <functional>
#include <string>

#include "engine/widgets/Button.h"

class SelectBox : public engine::Button {
public:
    using ChangeCallback = std::function<void(SelectBox* box, bool selected)>;

    // Shows the unselected image; both images are loaded (and cached) at once.
    static SelectBox* create(const std::string& unselectedFile, const std::string& selectedFile);

    // Toggles when the state differs; the callback is not called.
    void setSelectStatus(bool selected);
    bool getSelectStatus() const { return m_selected; }
    // Flips the state and the image.
    void changeStatus();
    void setChangeCallback(ChangeCallback callback) { m_callback = std::move(callback); }

    const std::string& getUnselectedFile() const { return m_unselectedFile; }
    const std::string& getSelectedFile() const { return m_selectedFile; }

protected:
    SelectBox() = default;
    // A tap released on the box; a touch dragged off it (or taken over by a scrolling list) does nothing.
    void onReleased() override;

private:
    bool m_selected = false;
    std::string m_unselectedFile;
    std::string m_selectedFile;
    ChangeCallback m_callback;
};
