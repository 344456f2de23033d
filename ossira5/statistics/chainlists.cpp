/*
 * Implements both lists over the same three templates, which need only a node's Next. The head
 * exists from construction to destruction, so walks start without a null check and m_tail has a
 * node to point at even in an empty list. Add and Clear must keep the head's count, the chain and
 * m_tail in step.
 */
#include "chainlists.h"

namespace ossira5 {

namespace {

// The walk behind Get, shared by both lists: from the head (position 0)
// while a next node exists and the position differs from `index`.
template <class Node>
bool existsAfter(Node* head, int index) {
    if (index == -1)
        return true;
    if (index < -1)
        return false;
    Node* n = head;
    int pos = 0;
    while (n->Next && pos != index) {
        n = n->Next;
        ++pos;
    }
    // With two items, index 1 stops on the first item, whose Next is the second: true. Index 2
    // stops on the second, which has no Next: false.
    return pos == index && n->Next != nullptr;
}

template <class Node>
Node* nodeAt(Node* head, int index) {
    if (index == -1)
        return head;
    if (!existsAfter(head, index))
        return nullptr;
    Node* n = head;
    // The check above guarantees these steps; they end on the node before the item, so index 0
    // takes none.
    for (int pos = 0; pos != index; ++pos)
        n = n->Next;
    return n->Next;
}

template <class Node>
void freeChain(Node* node) {
    while (node) {
        // Next must be read before the delete frees the node holding it.
        Node* next = node->Next;
        delete node;
        node = next;
    }
}

} // namespace

namespace PelmShared {

// m_tail copies m_head, so m_head must stay declared first in the class.
TChainArr::TChainArr() : m_head(new Node), m_tail(m_head) {}
TChainArr::~TChainArr() { freeChain(m_head); }

void TChainArr::Add(std::int32_t value) {
    m_tail->Next = new Node{nullptr, value};
    m_tail = m_tail->Next;
    ++m_head->Value;
}

void TChainArr::Clear() {
    freeChain(m_head->Next);
    m_head->Next = nullptr;
    m_head->Value = 0;
    // Without this the next Add would write through a freed node.
    m_tail = m_head;
}

std::int32_t TChainArr::Get(int index) const {
    const Node* n = NodeAt(index);
    return n ? n->Value : 0;
}

bool TChainArr::Exists(int index) const { return existsAfter(m_head, index); }
TChainArr::Node* TChainArr::NodeAt(int index) const { return nodeAt(m_head, index); }
void TChainArr::FreeChain(Node* node) { freeChain(node); }

} // namespace PelmShared

namespace Chain {

TChainArr::TChainArr() : m_head(new Node), m_tail(m_head) {}
TChainArr::~TChainArr() { freeChain(m_head); }

void TChainArr::Add(double value) {
    m_tail->Next = new Node{nullptr, value};
    m_tail = m_tail->Next;
    m_head->Value += 1.0;
}

void TChainArr::Clear() {
    freeChain(m_head->Next);
    m_head->Next = nullptr;
    m_head->Value = 0;
    m_tail = m_head;
}

double TChainArr::Get(int index) const {
    const Node* n = NodeAt(index);
    return n ? n->Value : 0;
}

bool TChainArr::Exists(int index) const { return existsAfter(m_head, index); }
TChainArr::Node* TChainArr::NodeAt(int index) const { return nodeAt(m_head, index); }
int TChainArr::Count() const { return static_cast<int>(m_head->Value); }
void TChainArr::FreeChain(Node* node) { freeChain(node); }

} // namespace Chain

} // namespace ossira5
