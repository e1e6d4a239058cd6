#pragma once

#include "client/controls/KRNode.h"

#include <QPointer>
#include <QWidget>

class KRViewNode;
using KRViewNodePtr = std::shared_ptr<KRViewNode>;

// A node with the row view that a view-based outline places for it. The node's end
// takes its view out of its parent and deletes it.
class KRViewNode : public KRNode {
public:
    KRViewNode() = default;
    ~KRViewNode() override;

    static KRViewNodePtr node();

    // The old view stays in its parent, which keeps it; one without a parent is deleted.
    void setView(QWidget* view);
    QWidget* getView() const { return m_view; }

    // The node's own view leaves its parent, then the views of the whole subtree.
    void removeFromSuperView();
    // Every view below the node leaves its parent; the node's own view stays.
    void removeSubViewsFromSuperView();
    // The given node's subtree, children first, then the node's own view.
    void removeSubViewFromSuperView(KRViewNode* node);

protected:
    QPointer<QWidget> m_view;
};
