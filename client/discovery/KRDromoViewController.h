#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class KRDromoDetailsView;
class KRDromoHeaderView;
class KRDromoView;
class QLabel;
class QToolButton;

// The row of one appliance in the Discovery tab's list and the wizard's: its picture, its
// name (cut at the tail), its network address and its serial. The texts come from the
// appliance and are shown as they are. The row view belongs to the node that shows it.
class KRDromoViewController : public QObject {
    Q_OBJECT
public:
    static std::unique_ptr<KRDromoViewController> controller();

    KRDromoView* getView() const { return m_dromoView; }

    // Each does nothing for a null argument.
    void setDromoName(const QString& name);
    void setDromoIp(const QString& ip);
    void setDromoId(const QString& serial);
    void setDromoImage(const QImage& image);
    void setPopupButtonHidden(bool hidden);

    QLabel* nameField() const { return m_dromoNameTextField; }
    QLabel* ipField() const { return m_dromoIPTextField; }
    QLabel* idField() const { return m_dromoIdTextField; }
    QToolButton* optionsButton() const { return m_dromoOptionsButton; }

private:
    KRDromoViewController();

    KRDromoView* m_dromoView = nullptr;
    KRDromoDetailsView* m_dromoDetailsView = nullptr;
    KRDromoHeaderView* m_dromoHeaderView = nullptr;
    QLabel* m_dromoNameTextField = nullptr;
    QLabel* m_dromoIPTextField = nullptr;
    QLabel* m_dromoIdTextField = nullptr;
    QLabel* m_dromoImageView = nullptr;
    QToolButton* m_dromoOptionsButton = nullptr;
    QString m_dromoNameFormat;
    QString m_dromoIPFormat;
    QString m_dromoIdFormat;
};
