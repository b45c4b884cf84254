#pragma once
// The tags of a journal query with the number of posts carrying each: the
// journal page shows it when its Tags category is chosen. The rows are
// copies of the query's tag statistics, taken once per rebuild.

#include "Jrn_Query.h"
#include "Jrn_QueryBaseFr.h"

#include <QTimer>
#include <vector>

class TJrn_HdrPopupMenu;
class TZoVirtualTree;
struct TZoVTNode;

class TFrameStat final : public TJrnQueryBaseFr
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrameStat)

public:
    //! AutoRefresh: a timer of its own rebuilds the list when the query
    //! changed; without it the list changes only with a new query.
    explicit TFrameStat(QWidget *Parent = nullptr, bool AutoRefresh = true);
    ~TFrameStat() override;

    //! The statistics shown; 0 (tags) is the only one.
    void SetMode(int Mode);
    int Mode() const { return m_mode; }
    void SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery) override;
    //! Rebuilds the list when the query is marked for refresh.
    void Timer1Timer();
    //! Rebuilds from the query at once.
    void Rebuild();

    TZoVirtualTree *Tree() const { return m_tree; }
    TJrn_HdrPopupMenu *HeaderMenu() const { return m_headerMenu; }
    //! The row of a node, null for none.
    const TJrnQueryStat *RowOf(TZoVTNode *Node) const;

private:
    std::vector<TJrnQueryStat> m_rows; // row 0: the posts without tags
    TZoVirtualTree *m_tree;              // Owned through the QObject tree.
    TJrn_HdrPopupMenu *m_headerMenu;     // Owned by the tree.
    QTimer m_timer;
    int m_mode = 0;
};
