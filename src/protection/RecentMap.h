#pragma once

#include "protection/RateLimit.h"

#include <QHash>
#include <QString>

#include <list>

namespace protection {

// Keys with the time each was last touched, oldest first, so that dropping what is older
// than a window and evicting the oldest over a capacity cost constant time per key.
template <typename Value> class RecentMap
{
public:
    struct Node
    {
        QString key;
        Millis at = 0;
        Value value{};
    };

    explicit RecentMap(qsizetype capacity) : m_capacity(capacity) {}

    Value* find(const QString& key)
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &(*it)->value;
    }

    // Moves the key to the newest end with the time given; a new key starts with a default
    // value, evicting the oldest key when the map is full. *created says which it was.
    Value& touch(const QString& key, Millis at, bool* created = nullptr)
    {
        auto it = m_index.constFind(key);
        if (it != m_index.cend()) {
            m_order.splice(m_order.end(), m_order, *it);
            m_order.back().at = at;
            if (created)
                *created = false;
            return m_order.back().value;
        }
        while (qsizetype(m_order.size()) >= m_capacity && !m_order.empty())
            popOldest();
        m_order.push_back(Node{key, at, Value{}});
        m_index.insert(key, std::prev(m_order.end()));
        if (created)
            *created = true;
        return m_order.back().value;
    }

    // Drops every key last touched before the time given; calls drop(node) for each first.
    template <typename Drop> void expireBefore(Millis before, Drop drop)
    {
        while (!m_order.empty() && m_order.front().at < before) {
            drop(m_order.front());
            popOldest();
        }
    }
    void expireBefore(Millis before)
    {
        expireBefore(before, [](const Node&) {});
    }

    const Node* oldest() const { return m_order.empty() ? nullptr : &m_order.front(); }
    void popOldest()
    {
        m_index.remove(m_order.front().key);
        m_order.pop_front();
    }

    void clear()
    {
        m_order.clear();
        m_index.clear();
    }
    qsizetype size() const { return qsizetype(m_order.size()); }
    bool isEmpty() const { return m_order.empty(); }
    const std::list<Node>& nodes() const { return m_order; }
    std::list<Node>& nodes() { return m_order; }

private:
    qsizetype m_capacity;
    std::list<Node> m_order;
    QHash<QString, typename std::list<Node>::iterator> m_index;
};

} // namespace protection
