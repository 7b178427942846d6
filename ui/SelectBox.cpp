// Select boxes: image swap and the change callback.
#include "ui/SelectBox.h"

SelectBox* SelectBox::create(const std::string& unselectedFile, const std::string& selectedFile) {
    auto* box = new SelectBox();
    box->autorelease();
    box->m_unselectedFile = unselectedFile;
    box->m_selectedFile = selectedFile;
    box->loadTextureNormal(unselectedFile);
    // Loaded once so that the first tap does not decode it; then the unselected image shows again.
    box->loadTextureNormal(selectedFile);
    box->loadTextureNormal(unselectedFile);
    return box;
}

void SelectBox::setSelectStatus(bool selected) {
    if (selected != m_selected) changeStatus();
}

void SelectBox::changeStatus() {
    m_selected = !m_selected;
    loadTextureNormal(m_selected ? m_selectedFile : m_unselectedFile);
}

void SelectBox::onReleased() {
    engine::Button::onReleased();
    changeStatus();
    if (m_callback) {
        // The callback may remove the box; keep it alive until this returns.
        engine::RefPtr<SelectBox> self(this);
        ChangeCallback callback = m_callback;
        callback(this, m_selected);
    }
}
