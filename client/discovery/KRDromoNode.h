#pragma once

#include "client/controls/KRViewNode.h"
#include "core/records/KRKavroConfiguration.h"

#include <memory>
#include <optional>

class KRDromoNode;
class KRDromoViewController;
using KRDromoNodePtr = std::shared_ptr<KRDromoNode>;

// The node of one appliance in an appliance list: its configuration and its row. The root
// of a list has no configuration.
class KRDromoNode : public KRViewNode {
public:
    KRDromoNode();
    ~KRDromoNode() override;

    static KRDromoNodePtr node();

    void setDromoViewController(std::unique_ptr<KRDromoViewController> controller);
    KRDromoViewController* getDromoViewController() const { return m_dromoViewController.get(); }
    void setKavroConfiguration(const std::optional<KRKavroConfiguration>& configuration)
    {
        m_kavroConfiguration = configuration;
    }
    const std::optional<KRKavroConfiguration>& getKavroConfiguration() const { return m_kavroConfiguration; }
    // The configuration's serial; null without one.
    QString serial() const { return m_kavroConfiguration ? m_kavroConfiguration->getSerial() : QString(); }

    // Sorting: the children by appliance name, without regard to case, then each child's.
    void sortByDromoName(bool ascending);
    int dromoNameSorting(const KRDromoNodePtr& other) const;
    void setNodeDirty(bool dirty) { m_isSortDirty = dirty; }

    // The row of a configuration (name, address, serial, the genie picture, no options
    // button); null when the row cannot be made.
    static KRDromoNodePtr buildRow(const KRKavroConfiguration& configuration);
    // The row shows a changed configuration.
    void updateRow(const KRKavroConfiguration& configuration);

private:
    std::unique_ptr<KRDromoViewController> m_dromoViewController;
    std::optional<KRKavroConfiguration> m_kavroConfiguration;
};
