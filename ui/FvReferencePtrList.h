// Weak references to one object: the object owns an FvReferencePtrList, every holder of a weak reference
// owns an FvDoubleLinkNode2 linked into it; when the object dies the list nulls every node's pointer.
// An intrusive circular doubly linked list, so linking and unlinking never allocate. Main thread only.
#pragma once

template <class T>
class FvReferencePtrList;

// One weak reference: the stored pointer and the links. Destroying a node unlinks it, so a holder may
// die before the object it refers to.
template <class T>
class FvDoubleLinkNode2 {
public:
    FvDoubleLinkNode2() = default;
    explicit FvDoubleLinkNode2(T* pointer) : m_pointer(pointer) {}
    FvDoubleLinkNode2(const FvDoubleLinkNode2&) = delete;
    FvDoubleLinkNode2& operator=(const FvDoubleLinkNode2&) = delete;
    ~FvDoubleLinkNode2() { unlink(); }

    T* get() const { return m_pointer; }
    void set(T* pointer) { m_pointer = pointer; }
    bool isLinked() const { return m_next != this; }

    // Leaves whatever list the node is in; the stored pointer stays.
    void unlink() {
        m_previous->m_next = m_next;
        m_next->m_previous = m_previous;
        m_previous = m_next = this;
    }

private:
    friend class FvReferencePtrList<T>;

    void insertAfter(FvDoubleLinkNode2& head) {
        m_previous = &head;
        m_next = head.m_next;
        head.m_next->m_previous = this;
        head.m_next = this;
    }

    FvDoubleLinkNode2* m_previous = this;
    FvDoubleLinkNode2* m_next = this;
    T* m_pointer = nullptr;
};

template <class T>
class FvReferencePtrList {
public:
    FvReferencePtrList() = default;
    FvReferencePtrList(const FvReferencePtrList&) = delete;
    FvReferencePtrList& operator=(const FvReferencePtrList&) = delete;
    ~FvReferencePtrList() { _ClearReference(); }

    // Moves node from any list it is in to the front of this one.
    void _AddReference(FvDoubleLinkNode2<T>& node) {
        node.unlink();
        node.insertAfter(m_head);
    }

    // Nulls the stored pointer of every node and unlinks them all; the list is empty afterwards.
    void _ClearReference() {
        while (m_head.m_next != &m_head) {
            FvDoubleLinkNode2<T>* node = m_head.m_next;
            node->m_pointer = nullptr;
            node->unlink();
        }
    }

    bool empty() const { return m_head.m_next == &m_head; }

private:
    // The sentinel: its pointer is never used.
    FvDoubleLinkNode2<T> m_head;
};
