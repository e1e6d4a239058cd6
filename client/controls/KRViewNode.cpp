/*
 * Ties a widget to a tree node and takes the widgets of whole subtrees out of their parents.
 * Taking out deletes nothing: a widget without a parent is left to its node, which deletes it when
 * another view is set or the node ends.
 */
#include "client/controls/KRViewNode.h"

namespace {

void detach(QWidget* view)
{
    if (view && view->parentWidget()) {
        view->hide();
        view->setParent(nullptr);
    }
}

// Null for a child of another node type; the callers skip such a child together with everything
// below it.
KRViewNode* asViewNode(const KRNodePtr& node)
{
    return dynamic_cast<KRViewNode*>(node.get());
}

}

KRViewNode::~KRViewNode()
{
    // The pointer is null if the view's parent has deleted it already, and the delete then does
    // nothing.
    delete m_view.data();
}

KRViewNodePtr KRViewNode::node()
{
    return std::make_shared<KRViewNode>();
}

void KRViewNode::setView(QWidget* view)
{
    QWidget* old = m_view;
    m_view = view;
    // Setting the same view again must not delete it.
    if (old && old != view && !old->parentWidget())
        delete old;
}

void KRViewNode::removeFromSuperView()
{
    detach(m_view);
    for (const KRNodePtr& child : m_children) {
        if (KRViewNode* v = asViewNode(child))
            v->removeFromSuperView();
    }
}

void KRViewNode::removeSubViewsFromSuperView()
{
    for (const KRNodePtr& child : m_children) {
        if (KRViewNode* v = asViewNode(child))
            v->removeFromSuperView();
    }
}

void KRViewNode::removeSubViewFromSuperView(KRViewNode* node)
{
    if (!node)
        return;
    for (const KRNodePtr& child : node->m_children) {
        if (KRViewNode* v = asViewNode(child))
            removeSubViewFromSuperView(v);
    }
    detach(node->m_view);
}
