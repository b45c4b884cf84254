/*
 * Builds a synthetic journal from one seeded Mersenne Twister: the catalogues first (friend
 * groups, moods, userpics), then posts spread evenly over the configured years, then comments
 * attached to posts and to earlier comments, then read and favourite marks. Every random choice
 * goes through TTextMaker in a fixed order, so changing, adding or reordering a draw changes
 * everything generated after it. JrnJournalTextBytes measures the result as UTF-16 bytes of the
 * post and comment texts.
 */
#include "JournalGenerator.h"

#include "Jrn_Journal.h"

#include <QStringList>
#include <algorithm>
#include <random>

namespace {

// Both word lists hold 20 entries, which Word's Between(0, 19) relies on.
const char *const LatinWords[] = {
    "the",    "weekend", "lake",    "music", "friends", "coffee", "train",   "city",    "winter", "book",
    "garden", "evening", "concert", "photo", "river",   "letter", "holiday", "morning", "work",   "dream",
};
const char16_t *const CyrillicWords[] = {
    u"журнал", u"вечер", u"друзья",     u"поездка",  u"музыка", u"зима",    u"книга",  u"город",  u"утро", u"работа",
    u"письмо", u"река",  u"фотография", u"праздник", u"сад",    u"концерт", u"погода", u"дорога", u"море", u"сон",
};
// The eight moods are registered with ids 1 to 8, the range from which posts pick a mood id.
const char *const Moods[] = {"happy", "tired", "calm", "busy", "sleepy", "excited", "sad", "thoughtful"};

class TTextMaker
{
public:
    explicit TTextMaker(quint32 Seed) : m_rnd(Seed) {}

    // Inclusive on both ends; a new distribution is made for each call and draws from the shared
    // engine.
    int Between(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(m_rnd); }
    // Between(0, 99) < Percent, so Chance(0) is never true and Chance(100) always is.
    bool Chance(int Percent) { return Between(0, 99) < Percent; }

    QString Word(bool Cyrillic)
    {
        return Cyrillic ? QString::fromUtf16(CyrillicWords[Between(0, 19)])
                        : QString::fromLatin1(LatinWords[Between(0, 19)]);
    }

    //! About Length characters of sentences, mostly in one script, with
    //! line breaks and now and then a link or a user tag.
    QString Text(int Length, bool Html)
    {
        // The main script is chosen once per text; each word keeps it with an 85% chance and takes
        // the other script otherwise.
        const bool cyrillic = Chance(60);
        QString s;
        s.reserve(Length + 64);
        // Whole sentences are added until Length is reached, so the text overshoots by up to one
        // sentence and its tail; Length + 64 is reserved for that, and a longer overshoot just
        // reallocates.
        while (s.size() < Length) {
            const int words = Between(4, 14);
            for (int w = 0; w < words; ++w) {
                if (w > 0)
                    s += QLatin1Char(' ');
                s += Word(Chance(85) ? cyrillic : !cyrillic);
            }
            s += QLatin1Char('.');
            // The link is tried first and the user tag only when that draw fails, so a sentence
            // gets at most one of them. Without Html no draw is made here, so plain and HTML texts
            // use the engine differently.
            if (Html && Chance(10))
                s += QStringLiteral(" <a href=\"https://example.org/p?id=%1&amp;x=1\">ссылка</a>")
                         .arg(Between(1, 99999));
            else if (Html && Chance(5))
                s += QStringLiteral(" <lj user=\"user%1\">").arg(Between(1, 500));
            // About one sentence in five ends with CR LF, the others with a space.
            s += Chance(20) ? QStringLiteral("\r\n") : QStringLiteral(" ");
        }
        return s;
    }

private:
    std::mt19937 m_rnd;
};

} // namespace

void JrnGenerateJournal(TJrnJournal &Journal, const TJrnGeneratorOptions &Options)
{
    TTextMaker make(Options.Seed);
    Journal.SetDescription(QStringLiteral("Дневник и заметки"));
    {
        // The catalogue changes are made while this writer object for the journal is alive, and
        // the block ends it before any posts are added.
        const TJrnContentWriter lock(&Journal);
        for (int g = 1; g <= 5; ++g)
            Journal.FriendGroups().SetGroup(QStringLiteral("Группа %1").arg(g), g + 1, g);
        for (int m = 0; m < 8; ++m)
            Journal.Moods().Add(QString::fromLatin1(Moods[m]), m + 1, 0);
        for (int u = 0; u < 10; ++u) {
            TJrnUserpic &pic = Journal.Userpics().Add(QStringLiteral("https://l-userpic.example/%1/1").arg(u),
                                                      QStringLiteral("pic%1").arg(u));
            pic.Keywords << QStringLiteral("kw%1").arg(u) << make.Word(true);
        }
        // The default userpic is the first one added, named by its URL.
        Journal.Userpics().SetDefault(QStringLiteral("https://l-userpic.example/0/1"));
    }

    const int posts = Options.Posts;
    // Days between consecutive posts; max(posts, 1) avoids a division by zero with no posts. With
    // the defaults, 20 * 365 / 20000 = 0.365 days.
    const double daysPerPost = Options.Years * 365.0 / std::max(posts, 1);
    const TDateTime start = ZoEncodeDate(Options.FirstYear, 1, 1);
    std::vector<TJrnPost *> made;
    made.reserve(size_t(posts));
    for (int i = 0; i < posts; ++i) {
        auto post = std::make_unique<TJrnPost>(&Journal);
        post->SetItemId(i + 1);
        post->SetAnum(make.Between(0, 255));
        post->SetEvent(make.Text(make.Between(200, 3000), true));
        if (make.Chance(80))
            post->SetSubject(make.Text(make.Between(10, 60), false).trimmed());
        // Post i is placed i * daysPerPost days after the start, plus a random second of the day
        // in day units; 43200 seconds adds 0.5.
        post->SetEventTime(start + i * daysPerPost + make.Between(0, 86399) / 86400.0);
        // The security split: 60% public, 20% allow mask 1, 10% mask 0, and 10% a value of 1 to 31
        // shifted left by 2, so only bits 2 to 6 can be set.
        const int security = make.Between(0, 99);
        if (security < 60) {
            post->SetFlags(JrnFlagMask(TJrnPost::pfPublic));
        } else if (security < 80) {
            post->SetAllowMask(1);
        } else if (security < 90) {
            post->SetAllowMask(0);
        } else {
            post->SetAllowMask(quint32(make.Between(1, 31)) << 2);
        }
        if (make.Chance(50)) {
            QStringList tags;
            for (int t = make.Between(1, 4); t > 0; --t)
                tags << (make.Chance(50) ? make.Word(true) : QStringLiteral("tag%1").arg(make.Between(1, 50)));
            post->SetTagsText(tags.join(QLatin1Char(',')));
        }
        if (make.Chance(30))
            post->SetMoodId(make.Between(1, 8));
        else if (make.Chance(20))
            post->SetMoodText(make.Word(true));
        if (make.Chance(20))
            post->SetMusic(make.Text(20, false).trimmed());
        if (make.Chance(10))
            post->SetLocation(make.Word(true));
        if (make.Chance(30))
            post->SetUserpic(QStringLiteral("pic%1").arg(make.Between(0, 9)));
        if (make.Chance(10))
            post->SetRevNum(make.Between(1, 5));
        post->SetUrl(QStringLiteral("https://someone.livejournal.com/%1.html").arg(post->ditemid()));
        // A pointer is kept before the post moves into the collection; the comment loop picks
        // posts by index through these pointers.
        made.push_back(post.get());
        Journal.Posts().Add(std::move(post));
    }

    // Comments go mostly to a few popular posts and form threads: a reply
    // answers one of the last comments of the same post, so chains run deep.
    std::vector<std::vector<qint32>> threadIds(made.size());
    // The condition on made skips all comments when there are no posts.
    for (int id = 1; id <= Options.Comments && !made.empty(); ++id) {
        // With a 70% chance a comment goes to one of up to 500 evenly spaced posts. With 20000
        // posts the stride is 40, giving indexes 0, 40, …, 19960; otherwise any post can be
        // picked.
        const int popular = std::min(posts, 500);
        const int pick =
            make.Chance(70) ? make.Between(0, popular - 1) * (posts / popular) : make.Between(0, posts - 1);
        TJrnPost *post = made[size_t(pick)];
        auto comment = std::make_unique<TJrnComment>(&Journal);
        comment->SetId(id);
        // Ids of the comments already on this post, indexed by ItemId - 1, which equals the post's
        // index because item ids were assigned as i + 1.
        std::vector<qint32> &thread = threadIds[size_t(post->ItemId() - 1)];
        // Three in four comments on a post that already has comments answer one of its last three
        // comments, so the chains grow deep. The first comment on a post never gets a parent set.
        if (!thread.empty() && make.Chance(75)) {
            const int back = std::min<int>(int(thread.size()), 3);
            comment->SetParentId(thread[thread.size() - size_t(make.Between(1, back))]);
        }
        thread.push_back(id);
        // Only 30% of comment bodies may contain HTML.
        comment->SetBody(make.Text(make.Between(20, 800), make.Chance(30)));
        if (make.Chance(30))
            comment->SetSubject(QStringLiteral("Re: ") + make.Word(true));
        if (make.Chance(90))
            comment->SetPoster(QStringLiteral("user%1").arg(make.Between(1, 500)));
        else
            comment->SetFlags(JrnFlagMask(TJrnComment::cfAnonymous));
        if (make.Chance(20))
            comment->SetPosterIP(QStringLiteral("10.%1.%2.%3")
                                     .arg(make.Between(0, 255))
                                     .arg(make.Between(0, 255))
                                     .arg(make.Between(1, 254)));
        if (make.Chance(30))
            comment->SetUserpicKeyword(QStringLiteral("kw%1").arg(make.Between(0, 9)));
        // The comment date is one minute to 30 days after its post, in fractions of a day.
        comment->SetDate(post->EventTime() + make.Between(60, 86400 * 30) / 86400.0);
        if (make.Chance(5))
            comment->SetState(quint8(make.Between(1, 3)));
        // The comment goes into the collection first and is then attached to its post through the
        // kept pointer.
        TJrnComment *c = comment.get();
        Journal.Comments().Add(std::move(comment));
        post->AttachComment(c);
    }

    // Read marks go to every first, second or third post in turn, about half of them; favourites
    // go to every 50th to 150th post.
    for (int i = 1; i <= posts; i += make.Between(1, 3))
        Journal.UserData().SetRead(i, true);
    for (int i = 1; i <= posts; i += make.Between(50, 150))
        Journal.UserData().SetFavorite(i, true);
}

// Adds up the string lengths, in UTF-16 code units, of the listed fields of every post and
// comment, then doubles the total to get bytes.
qint64 JrnJournalTextBytes(const TJrnJournal &Journal)
{
    qint64 units = 0;
    const TJrnPostCollection &posts = Journal.Posts();
    for (int i = 0; i < posts.Count(); ++i) {
        const TJrnPost &p = *posts.Items(i);
        units += p.GetEvent().size() + p.Subject().size() + p.Author().size() + p.MoodText().size() + p.Music().size() +
                 p.Location().size() + p.ExtraProps().size() + p.Userpic().size() + p.Url().size() +
                 p.GetTagsText().size();
    }
    const TJrnCommentCollection &comments = Journal.Comments();
    for (int i = 0; i < comments.Count(); ++i) {
        const TJrnComment &c = *comments.Items(i);
        units += c.GetBody().size() + c.Subject().size() + c.Poster().size() + c.PosterIP().size() +
                 c.UserpicKeyword().size() + c.ExtraProps().size();
    }
    return units * 2;
}
