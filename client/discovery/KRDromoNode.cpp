/*
 * Ties one appliance's configuration to the widget row that shows it, and sorts such nodes by
 * name. buildRow() fills a new view controller from the configuration and hands both it and its
 * view to the node; updateRow() later refreshes the same row in place. Sorting depends on a dirty
 * flag in each node, so setNodeDirty(true) has to come before a sort that should reorder its
 * children.
 */
#include "client/discovery/KRDromoNode.h"

#include "client/controls/ImageFactory.h"
#include "client/discovery/KRDromoView.h"
#include "client/discovery/KRDromoViewController.h"
#include "core/util/ArraySorting.h"

KRDromoNode::KRDromoNode() = default;
// Defined here, where KRDromoViewController is a complete type, because the unique_ptr member must
// be able to delete it.
KRDromoNode::~KRDromoNode() = default;

KRDromoNodePtr KRDromoNode::node()
{
    return std::make_shared<KRDromoNode>();
}

void KRDromoNode::setDromoViewController(std::unique_ptr<KRDromoViewController> controller)
{
    m_dromoViewController = std::move(controller);
}

void KRDromoNode::sortByDromoName(bool ascending)
{
    // A clean node keeps its order even when the direction asked for has changed. The children are
    // still visited, since each has its own flag.
    if (m_isSortDirty) {
        ArraySorting::sortUsingSelector(
            m_children,
            [](const KRNodePtr& later, const KRNodePtr& earlier) {
                return std::static_pointer_cast<KRDromoNode>(later)->dromoNameSorting(
                    std::static_pointer_cast<KRDromoNode>(earlier));
            },
            ascending);
        m_isSortDirty = false;
    }
    for (const KRNodePtr& child : m_children)
        std::static_pointer_cast<KRDromoNode>(child)->sortByDromoName(ascending);
}

int KRDromoNode::dromoNameSorting(const KRDromoNodePtr& other) const
{
    // A node without a configuration compares as an empty name, so it comes before named ones: ""
    // against "Attic" gives -1, while "attic" against "Attic" gives 0.
    const QString mine = m_kavroConfiguration ? m_kavroConfiguration->getHumanName() : QString();
    const QString theirs = other && other->m_kavroConfiguration ? other->m_kavroConfiguration->getHumanName() : QString();
    const int result = mine.compare(theirs, Qt::CaseInsensitive);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

KRDromoNodePtr KRDromoNode::buildRow(const KRKavroConfiguration& configuration)
{
    KRDromoNodePtr node = KRDromoNode::node();
    std::unique_ptr<KRDromoViewController> row = KRDromoViewController::controller();
    if (!node || !row)
        return nullptr;
    row->setDromoName(configuration.getHumanName());
    row->setDromoIp(configuration.getIpAddress());
    row->setDromoId(configuration.getSerial());
    row->setDromoImage(ImageFactory::getInstance()->genieImage());
    row->setPopupButtonHidden(true);
    node->setKavroConfiguration(configuration);
    // The view must be fetched before the move below, which leaves row empty.
    node->setView(row->getView());
    node->setDromoViewController(std::move(row));
    node->setId(configuration.getSerial());
    return node;
}

// The node's id, picture and sort flag stay as they are, so a new name does not move the row by
// itself.
void KRDromoNode::updateRow(const KRKavroConfiguration& configuration)
{
    setKavroConfiguration(configuration);
    if (m_dromoViewController) {
        m_dromoViewController->setDromoName(configuration.getHumanName());
        m_dromoViewController->setDromoIp(configuration.getIpAddress());
        m_dromoViewController->setDromoId(configuration.getSerial());
    }
}
