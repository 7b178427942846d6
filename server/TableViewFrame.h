// The room's tables as a model without drawing: CTableView (one table's chairs and flags) and
// CTableViewFrame (all tables of the room, configured from the server's table and chair counts).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "server/CMD_GameServer.h"

class IClientUserItem;
class ITableViewFrame;

class ITableView {
public:
    virtual ~ITableView() = default;
    virtual void InitTableView(uint16_t tableID, uint16_t chairCount, ITableViewFrame* frame) = 0;
    virtual IClientUserItem* GetClientUserItem(uint16_t chair) const = 0;
    virtual bool SetClientUserItem(uint16_t chair, IClientUserItem* user) = 0;
    virtual void SetTableStatus(bool playing, bool locked) = 0;
    virtual void SetFocusFrame(bool focus) = 0;
    virtual bool GetPlayFlag() const = 0;
    virtual bool GetLockerFlag() const = 0;
    virtual uint16_t GetNullChairCount(uint16_t& chair, uint32_t userID) const = 0;
};

class ITableViewFrame {
public:
    virtual ~ITableViewFrame() = default;
    virtual bool ConfigTableFrame(uint16_t tableCount, uint16_t chairCount, uint16_t serverID) = 0;
    virtual ITableView* GetTableViewItem(uint16_t table) const = 0;
    virtual IClientUserItem* GetClientUserItem(uint16_t table, uint16_t chair) const = 0;
    virtual bool SetClientUserItem(uint16_t table, uint16_t chair, IClientUserItem* user) = 0;
    virtual bool GetPlayFlag(uint16_t table) const = 0;
    virtual bool GetLockerFlag(uint16_t table) const = 0;
    virtual void SetFocusFrame(uint16_t table, bool focus) = 0;
    virtual void SetTableStatus(uint16_t table, bool playing, bool locked) = 0;
    virtual void SetTableStatus(bool waiting) = 0;
    virtual uint16_t GetNullChairCount(uint16_t table, uint16_t& chair, uint32_t userID) const = 0;
    virtual bool VisibleTable(uint16_t table) const = 0;
    virtual bool FlashGameTable(uint16_t table) const = 0;
    virtual bool FlashGameChair(uint16_t table, uint16_t chair) const = 0;
    virtual bool UpdateTableView(uint16_t table) = 0;
    virtual uint16_t GetTableCount() const = 0;
    virtual uint16_t GetChairCount() const = 0;
};

class CTableView : public ITableView {
public:
    CTableView() = default;
    CTableView(const CTableView&) = delete;
    CTableView& operator=(const CTableView&) = delete;

    // Makes the view keep its chairs in storage (chair count entries, owned by the caller) instead of its
    // own allocation; called before InitTableView.
    void BindChairStorage(IClientUserItem** storage) { m_pIClientUserItem = storage; }
    void InitTableView(uint16_t tableID, uint16_t chairCount, ITableViewFrame* frame) override;
    // Null for a chair at or beyond the chair count.
    IClientUserItem* GetClientUserItem(uint16_t chair) const override;
    // False for a chair at or beyond the chair count.
    bool SetClientUserItem(uint16_t chair, IClientUserItem* user) override;
    void SetTableStatus(bool playing, bool locked) override;
    void SetFocusFrame(bool focus) override;
    bool GetPlayFlag() const override { return m_bPlaying; }
    bool GetLockerFlag() const override { return m_bLocker; }
    // Empty chairs; chair gets the first empty one, else the chair of userID, else INVALID_CHAIR.
    uint16_t GetNullChairCount(uint16_t& chair, uint32_t userID) const override;

private:
    bool m_bLocker = false;
    bool m_bPlaying = false;
    bool m_bFocusFrame = false;
    uint16_t m_wTableID = 0;
    uint16_t m_wChairCount = 0;
    // chair count entries (at most MAX_CHAIR), in the frame's storage or in m_ownChairs.
    IClientUserItem** m_pIClientUserItem = nullptr;
    std::vector<IClientUserItem*> m_ownChairs;
    ITableViewFrame* m_pITableViewFrame = nullptr;
};

class CTableViewFrame : public ITableViewFrame {
public:
    // A chair count above MAX_CHAIR is refused.
    bool ConfigTableFrame(uint16_t tableCount, uint16_t chairCount, uint16_t serverID) override;
    // Null for INVALID_TABLE or a table beyond the count.
    ITableView* GetTableViewItem(uint16_t table) const override;
    IClientUserItem* GetClientUserItem(uint16_t table, uint16_t chair) const override;
    // True even when the table does not exist.
    bool SetClientUserItem(uint16_t table, uint16_t chair, IClientUserItem* user) override;
    bool GetPlayFlag(uint16_t table) const override;
    bool GetLockerFlag(uint16_t table) const override;
    void SetFocusFrame(uint16_t table, bool focus) override;
    void SetTableStatus(uint16_t table, bool playing, bool locked) override;
    void SetTableStatus(bool) override {}
    uint16_t GetNullChairCount(uint16_t table, uint16_t& chair, uint32_t userID) const override;
    bool VisibleTable(uint16_t table) const override { return table < m_wTableCount; }
    bool FlashGameTable(uint16_t table) const override { return GetTableViewItem(table) != nullptr; }
    bool FlashGameChair(uint16_t table, uint16_t) const override {
        return GetTableViewItem(table) != nullptr;
    }
    bool UpdateTableView(uint16_t table) override { return GetTableViewItem(table) != nullptr; }
    uint16_t GetTableCount() const override { return m_wTableCount; }
    uint16_t GetChairCount() const override { return m_wChairCount; }
    void SetMatchStatus(uint8_t status) { m_cbMatchStatus = status; }
    uint8_t GetMatchStatus() const { return m_cbMatchStatus; }

private:
    uint16_t m_wTableCount = 0;
    uint16_t m_wChairCount = 0;
    uint8_t m_cbMatchStatus = 0;
    // One allocation for all views and one for all chairs, so a room of many tables costs two allocations.
    std::unique_ptr<CTableView[]> m_TableViewArray;
    std::vector<IClientUserItem*> m_ChairStorage;
};
