#pragma once
// Two small singly linked lists of one shape: a head node that holds the item
// count, then the items. PelmShared::TChainArr holds integers (the record ids
// of TComBox), Chain::TChainArr real numbers (the values and medians of a
// statistic). They are separate types; neither derives from the other.
// Reading item i walks i + 1 nodes; appending goes straight to the tail, so a
// group of many values is collected in linear time.
#include <cstdint>

namespace ossira5 {

namespace PelmShared {

class TChainArr {
public:
    struct Node {
        Node* Next = nullptr;
        std::int32_t Value = 0;
    };

    TChainArr();
    ~TChainArr();
    TChainArr(const TChainArr&) = delete;
    TChainArr& operator=(const TChainArr&) = delete;

    void Add(std::int32_t value);
    void Clear();
    // Item `index` from 0; -1 gives the head's value, the count. Defined for
    // -1 and 0 to count - 1 only (0 for any other index).
    std::int32_t Get(int index) const;
    bool Exists(int index) const;
    Node* NodeAt(int index) const; // null when item `index` does not exist
    static void FreeChain(Node* node);

private:
    Node* m_head;
    Node* m_tail; // the last node (the head when empty): Add does not walk
};

} // namespace PelmShared

namespace Chain {

class TChainArr {
public:
    struct Node {
        Node* Next = nullptr;
        double Value = 0;
    };

    TChainArr();
    ~TChainArr();
    TChainArr(const TChainArr&) = delete;
    TChainArr& operator=(const TChainArr&) = delete;

    void Add(double value);
    void Clear();
    double Get(int index) const; // -1: the count as a real number
    bool Exists(int index) const;
    Node* NodeAt(int index) const;
    int Count() const; // the head's value truncated toward zero
    static void FreeChain(Node* node);

private:
    Node* m_head;
    Node* m_tail; // the last node (the head when empty): Add does not walk
};

} // namespace Chain

} // namespace ossira5
