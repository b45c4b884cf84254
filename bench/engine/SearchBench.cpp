// A search over a journal of 20,000 posts and 400,000 comments, against a
// bare loop of case-insensitive QString::indexOf over the same texts. The
// texts are plain already, so a raw search and the baseline read the same
// characters; the plain search adds the HTML-to-text conversion of every
// body on top. Times are process CPU time: the search runs on a thread of
// its own at a lower priority, which a busy machine would punish in wall time.
#include "Jrn_Dates.h"
#include "Jrn_Journal.h"
#include "Jrn_Search.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int PostCount = 20000;
constexpr int CommentCount = 400000;

const char *const Words[] = {
    "the",   "journal", "winter",  "garden", "letter", "morning", "river",  "window", "coffee", "train",
    "music", "friend",  "evening", "street", "summer", "paper",   "dog",    "city",   "light",  "story",
    "утро",  "письмо",  "река",    "окно",   "кофе",   "поезд",   "музыка", "друг",   "вечер",  "улица",
    "лето",  "бумага",  "собака",  "город",  "свет",   "история", "зима",   "сад",    "дом",    "книга",
};

QString Sentence(std::mt19937 &Random, int Length)
{
    static const QStringList words = [] {
        QStringList list;
        for (const char *word : Words)
            list.append(QString::fromUtf8(word));
        return list;
    }();
    std::uniform_int_distribution<qsizetype> pick(0, words.size() - 1);
    QString text;
    text.reserve(Length + 16);
    while (text.size() < Length) {
        if (!text.isEmpty())
            text.append(text.size() % 7 == 0 ? QStringLiteral(". ") : QStringLiteral(" "));
        text.append(words[pick(Random)]);
    }
    return text;
}

//! One journal for every benchmark: plain texts, comments spread over posts.
TJrnJournal &Journal()
{
    static const std::unique_ptr<TJrnJournal> journal = [] {
        auto j = std::make_unique<TJrnJournal>(QStringLiteral("alice"), false);
        std::mt19937 random(20260101);
        for (int id = 1; id <= PostCount; ++id) {
            TJrnFetchedPost rec;
            rec.ItemId = id;
            rec.Anum = id % 256;
            rec.Subject = Sentence(random, 30);
            rec.Event = Sentence(random, 800);
            rec.Poster = id % 3 ? QString() : QStringLiteral("bob");
            rec.Location = id % 5 ? QString() : QStringLiteral("Тверь");
            rec.Tags = QStringLiteral("life,books");
            rec.MoodText = QStringLiteral("calm");
            rec.Music = id % 4 ? QString() : QStringLiteral("Bach");
            rec.EventTime = ZoEncodeDate(2003 + id % 20, 1 + id % 12, 1 + id % 28);
            rec.Url = QStringLiteral("https://alice.livejournal.com/%1.html").arg(qint64(id) * 256 + rec.Anum);
            j->Posts().AddOrUpdate(rec);
        }
        for (int id = 1; id <= CommentCount; ++id) {
            TJrnFetchedComment rec;
            rec.Id = id;
            rec.ItemId = 1 + (id - 1) / (CommentCount / PostCount);
            rec.Subject = id % 5 ? QString() : Sentence(random, 20);
            rec.Body = Sentence(random, 150);
            j->Comments().AddOrUpdate(rec);
        }
        return j;
    }();
    return *journal;
}

//! The texts the search reads, post by post: the post's fields, then its
//! comments' subjects and bodies. They share the journal's buffers.
struct TPostTexts
{
    std::vector<QString> Fields;
    std::vector<QString> Comments;
};

const std::vector<TPostTexts> &Texts()
{
    static const std::vector<TPostTexts> texts = [] {
        TJrnJournal &journal = Journal();
        std::vector<TPostTexts> all(size_t(journal.Posts().Count()));
        for (int i = 0; i < journal.Posts().Count(); ++i) {
            const TJrnPost *post = journal.Posts().Items(i);
            all[size_t(i)].Fields = {post->Subject(),
                                     post->Author(),
                                     post->Location(),
                                     post->GetTagsText(),
                                     post->MoodText(),
                                     post->Music(),
                                     JrnFormatLjDate(post->EventTime()),
                                     post->Url(),
                                     post->GetEvent()};
            for (const qint32 intId : post->CommentIntIDs()) {
                const TJrnComment *comment = journal.Comments().ByIntID(intId);
                all[size_t(i)].Comments.push_back(comment->Subject());
                all[size_t(i)].Comments.push_back(comment->GetBody());
            }
        }
        return all;
    }();
    return texts;
}

QString Needle(int Index)
{
    // Absent from the journal, so every text is read to its end.
    return Index == 0 ? QStringLiteral("Sunflower") : QString::fromUtf8("Подсолнух");
}

bool AnyHas(const std::vector<QString> &Texts, const QString &Needle)
{
    for (const QString &text : Texts)
        if (text.indexOf(Needle, 0, Qt::CaseInsensitive) >= 0)
            return true;
    return false;
}

void BM_IndexOfBaseline(benchmark::State &State)
{
    const std::vector<TPostTexts> &texts = Texts();
    const QString needle = Needle(int(State.range(0)));
    for (auto _ : State) {
        int hits = 0;
        for (const TPostTexts &post : texts)
            hits += AnyHas(post.Fields, needle) || AnyHas(post.Comments, needle);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_IndexOfBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

//! Arguments: the needle, Raw.
void BM_Search(benchmark::State &State)
{
    TJrnJournal &journal = Journal();
    Texts(); // built outside the timing, as for the baseline
    TSearchInfo info;
    info.Text = Needle(int(State.range(0)));
    info.Raw = State.range(1) != 0;
    info.Posts = true;
    info.Comments = true;
    for (auto _ : State) {
        TJrnSearchResults results;
        TJrnSearchThread thread(journal, results, 0, info);
        thread.Start();
        thread.WaitFor();
        benchmark::DoNotOptimize(results.Count());
    }
}
BENCHMARK(BM_Search)
    ->ArgNames({"needle", "raw"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

} // namespace
