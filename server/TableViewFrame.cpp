// The room's table model.
#include "server/TableViewFrame.h"

#include "server/ClientUserItem.h"

// Holds who sits at each table of a room and the table's playing, locked and focus flags.
// CTableViewFrame::ConfigTableFrame has to run first: it sizes one flat chair array and hands each
// CTableView its slice of it. Room-wide calls then find the view through GetTableViewItem and pass
// the work on, with null, false or no effect for a table out of range. A view reports changes back
// through the frame's UpdateTableView. User pointers are stored as given and not deleted here.
void CTableView::InitTableView(uint16_t tableID, uint16_t chairCount, ITableViewFrame* frame) {
    m_wTableID = tableID;
    m_wChairCount = chairCount <= MAX_CHAIR ? chairCount : uint16_t(MAX_CHAIR);
    // Storage given by BindChairStorage is already set here and is kept as it is; an unbound view
    // makes its own, empty chairs.
    if (m_pIClientUserItem == nullptr) {
        m_ownChairs.assign(m_wChairCount, nullptr);
        m_pIClientUserItem = m_ownChairs.data();
    }
    m_pITableViewFrame = frame;
}

IClientUserItem* CTableView::GetClientUserItem(uint16_t chair) const {
    return chair < m_wChairCount ? m_pIClientUserItem[chair] : nullptr;
}

bool CTableView::SetClientUserItem(uint16_t chair, IClientUserItem* user) {
    if (chair >= m_wChairCount) return false;
    m_pIClientUserItem[chair] = user;
    if (m_pITableViewFrame) m_pITableViewFrame->UpdateTableView(m_wTableID);
    return true;
}

void CTableView::SetTableStatus(bool playing, bool locked) {
    if (playing == m_bPlaying && locked == m_bLocker) return;
    m_bPlaying = playing;
    m_bLocker = locked;
    if (m_pITableViewFrame) m_pITableViewFrame->UpdateTableView(m_wTableID);
}

void CTableView::SetFocusFrame(bool focus) {
    if (focus == m_bFocusFrame) return;
    m_bFocusFrame = focus;
    if (m_pITableViewFrame) m_pITableViewFrame->UpdateTableView(m_wTableID);
}

// Counts and searches in one pass. With chairs A, empty, B, empty the result is 2 and chair is 1,
// whoever asks; with A and B at a full two-chair table, B's ID gives 0 and chair 1.
uint16_t CTableView::GetNullChairCount(uint16_t& chair, uint32_t userID) const {
    chair = INVALID_CHAIR;
    uint16_t empty = 0;
    uint16_t userChair = INVALID_CHAIR;
    for (uint16_t i = 0; i < m_wChairCount; ++i) {
        IClientUserItem* user = m_pIClientUserItem[i];
        if (user == nullptr) {
            if (empty == 0) chair = i;
            ++empty;
        } else if (userChair == INVALID_CHAIR && user->GetUserID() == userID) {
            userChair = i;
        }
    }
    if (empty == 0) chair = userChair;
    return empty;
}

bool CTableViewFrame::ConfigTableFrame(uint16_t tableCount, uint16_t chairCount, uint16_t) {
    if (chairCount > MAX_CHAIR) return false;
    // The old views hold raw pointers into the chair array, so they go before assign can move it.
    m_TableViewArray.reset();
    m_ChairStorage.assign(size_t(tableCount) * chairCount, nullptr);
    m_wTableCount = tableCount;
    m_wChairCount = chairCount;
    m_TableViewArray = std::make_unique<CTableView[]>(tableCount);
    for (uint16_t i = 0; i < tableCount; ++i) {
        // Chairs lie table after table: with 4 chairs each, table 2 starts at entry 8. Binding
        // comes before InitTableView, which would otherwise allocate a separate array.
        m_TableViewArray[i].BindChairStorage(m_ChairStorage.data() + size_t(i) * chairCount);
        m_TableViewArray[i].InitTableView(i, chairCount, this);
    }
    return true;
}

ITableView* CTableViewFrame::GetTableViewItem(uint16_t table) const {
    if (table == INVALID_TABLE || table >= m_wTableCount) return nullptr;
    return &m_TableViewArray[table];
}

IClientUserItem* CTableViewFrame::GetClientUserItem(uint16_t table, uint16_t chair) const {
    ITableView* view = GetTableViewItem(table);
    return view ? view->GetClientUserItem(chair) : nullptr;
}

bool CTableViewFrame::SetClientUserItem(uint16_t table, uint16_t chair, IClientUserItem* user) {
    ITableView* view = GetTableViewItem(table);
    if (view) view->SetClientUserItem(chair, user);
    return true;
}

bool CTableViewFrame::GetPlayFlag(uint16_t table) const {
    ITableView* view = GetTableViewItem(table);
    return view ? view->GetPlayFlag() : false;
}

bool CTableViewFrame::GetLockerFlag(uint16_t table) const {
    ITableView* view = GetTableViewItem(table);
    return view ? view->GetLockerFlag() : false;
}

void CTableViewFrame::SetFocusFrame(uint16_t table, bool focus) {
    if (ITableView* view = GetTableViewItem(table)) view->SetFocusFrame(focus);
}

void CTableViewFrame::SetTableStatus(uint16_t table, bool playing, bool locked) {
    if (ITableView* view = GetTableViewItem(table)) view->SetTableStatus(playing, locked);
}

uint16_t CTableViewFrame::GetNullChairCount(uint16_t table, uint16_t& chair, uint32_t userID) const {
    ITableView* view = GetTableViewItem(table);
    if (view == nullptr) {
        chair = INVALID_CHAIR;
        return 0;
    }
    return view->GetNullChairCount(chair, userID);
}
