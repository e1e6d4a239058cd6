#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class KRDromoListView;
class KRShadowTextField;
class QWidget;

// The Discovery tab's list page: the appliance list under two lines, how many appliances
// were found and what to do.
class KRDiscoveryListController : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<KRDiscoveryListController> controller();
    ~KRDiscoveryListController() override;

    KRDromoListView* getKavrosOutlineView() const { return m_kavrosOutlineView; }
    QWidget* getView() const { return m_view; }
    void setDiscoveryInfo(const QString& text);
    void setDiscoverySelectTip(const QString& text);

    KRShadowTextField* discoveryInfo() const { return m_discoveryInfo; }
    KRShadowTextField* discoverySelectTip() const { return m_discoverySelectTip; }

private:
    KRDiscoveryListController();

    KRDromoListView* m_kavrosOutlineView = nullptr;
    QPointer<QWidget> m_view;
    KRShadowTextField* m_statusTextField = nullptr;
    KRShadowTextField* m_discoveryInfo = nullptr;
    KRShadowTextField* m_discoverySelectTip = nullptr;
};
