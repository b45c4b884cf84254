#include "Jrn_QueryBaseFr.h"

#include "Jrn_Query.h"

TJrnQueryBaseFr::TJrnQueryBaseFr(QWidget *Parent)
    : TBaseFrame(Parent)
{
}

TJrnQueryBaseFr::~TJrnQueryBaseFr()
{
    // First, so that no worker reaches QueryChanged of a half-destroyed page.
    m_query.reset();
}

void TJrnQueryBaseFr::QueryChanged(TJrnJournalQuery &, int)
{
    NeedsRefresh.store(true);
}

void TJrnQueryBaseFr::SetQuery(std::unique_ptr<TJrnJournalQuery> NewQuery)
{
    // The old query unregisters from its journal in its destructor; the
    // journal's observer lock keeps a notifying thread from reaching it then.
    m_query = std::move(NewQuery);
    if (m_query) {
        m_query->SetOnChange([this](TJrnJournalQuery &Sender, int Kind) { QueryChanged(Sender, Kind); });
        QueryChanged(*m_query, 0);
    } else {
        NeedsRefresh.store(true);
    }
}

void TJrnQueryBaseFr::SetQueryFrom(TJrnJournal &Journal)
{
    SetQuery(std::make_unique<TJrnJournalQuery_All>(&Journal));
}
