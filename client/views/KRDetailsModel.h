#pragma once

#include "client/views/KRNodeTreeModel.h"

class KRDetailsNode;

// The details panel's rows: a KRDetailsNode tree in four columns (name, date modified,
// size, kind), each cell's text made from the row's records.
class KRDetailsModel : public KRNodeTreeModel {
    Q_OBJECT
public:
    enum Column { NameColumn, DateModifiedColumn, SizeColumn, TypeColumn, ColumnCount };
    // Rows of deleted entries, drawn struck through and one point lower.
    static constexpr int DeletedRole = Qt::UserRole + 902;

    using KRNodeTreeModel::KRNodeTreeModel;

    // The columns' identifiers, from which the sort texts are made.
    static QString identifierOfColumn(int column);
    static int columnWithIdentifier(const QString& identifier);

    // A row's texts; null when the cell stays empty.
    static QString nameText(const KRDetailsNode& node);
    static QString dateModifiedText(const KRDetailsNode& node);
    static QString sizeText(const KRDetailsNode& node);
    static QString typeText(const KRDetailsNode& node);
    static QString cellText(const KRDetailsNode& node, int column);
    static bool isDeleted(const KRDetailsNode& node);

    KRDetailsNode* detailsNode(const QModelIndex& index) const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};
