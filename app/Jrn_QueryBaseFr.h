#pragma once
// The base of the pages that show posts of a journal: the page owns a query
// and rebuilds on its own timer when the query reports a change. The change
// report comes on whatever thread changed the journal, so it only sets a
// flag.

#include "UBaseFrame.h"

#include <atomic>
#include <memory>

class TJrnJournal;
class TJrnJournalQuery;

class TJrnQueryBaseFr : public TBaseFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrnQueryBaseFr)

public:
    explicit TJrnQueryBaseFr(QWidget *Parent = nullptr);
    //! Frees the query. A page that overrides QueryChanged frees it in its
    //! own destructor (SetQuery(nullptr)), before its override is gone.
    ~TJrnQueryBaseFr() override;

    //! The query's change handler; any thread. Marks the page for a rebuild.
    virtual void QueryChanged(TJrnJournalQuery &Query, int Kind);
    //! Frees the old query, takes NewQuery, and marks the page for a rebuild.
    virtual void SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery);
    //! SetQuery with a new all-posts query of Journal.
    void SetQueryFrom(TJrnJournal &Journal);
    void Invalidate() { NeedsRefresh.store(true); }

    TJrnJournalQuery *Query() const { return m_query.get(); }

    std::atomic<bool> NeedsRefresh{true};

private:
    std::unique_ptr<TJrnJournalQuery> m_query;
};
