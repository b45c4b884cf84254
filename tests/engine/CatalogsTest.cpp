/*
 * Unit tests for three catalogs: friend groups addressed by slot number and by bit mask, moods
 * looked up by numeric id, and userpics keyed by picture address with keywords and a default. Each
 * test starts from an empty catalog and checks the results of calls made in sequence, so later
 * expectations depend on the earlier calls.
 */
#include "Jrn_Catalogs.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

TEST(JrnFriendGroups, SlotsAndMasks)
{
    TJrnFriendGroups groups;
    // An unset slot reports a generated name from its number, an Order one higher than the slot,
    // and Used false.
    const TJrnFriendGroup five = groups.GetGroup(5);
    EXPECT_EQ(five.Name, QStringLiteral("Group 5"));
    EXPECT_EQ(five.Order, 6);
    EXPECT_FALSE(five.Used);

    // The test checks only that slot 0 keeps its generated name after these calls.
    groups.SetGroup(QStringLiteral("zero"), 0, 1);
    groups.SetGroup(QStringLiteral("too far"), 32, 1);
    EXPECT_EQ(groups.GetGroup(0).Name, QStringLiteral("Group 0"));

    groups.SetGroup(QStringLiteral("Друзья"), 2, 10);
    groups.SetGroup(QStringLiteral("Work"), 3, 20);
    // Bit k of the mask selects slot k+1. Mask 6 has bits 1 and 2, so it gives slots 2 and 3
    // joined by a comma. Mask 0x40000000 is bit 30, so it gives slot 31, which still has its
    // generated name.
    EXPECT_EQ(groups.NamesOfMask(6), QStringLiteral("Друзья,Work"));
    EXPECT_EQ(groups.NamesOfMask(0), QString());
    EXPECT_EQ(groups.NamesOfMask(0x40000000), QStringLiteral("Group 31"));
}

TEST(JrnMoods, LookupAndLastId)
{
    TJrnMoods moods;
    // MaxId is 0 on an empty catalog and then follows the id of the last Add, not the largest.
    // After adding 5, 90 and 12 it is 12.
    EXPECT_EQ(moods.MaxId(), 0);
    moods.Add(QStringLiteral("happy"), 5, 0);
    moods.Add(QStringLiteral("sad"), 90, 0);
    moods.Add(QStringLiteral("calm"), 12, 5);
    EXPECT_EQ(moods.MaxId(), 12);
    EXPECT_EQ(moods.NameOf(90), QStringLiteral("sad"));
    EXPECT_EQ(moods.NameOf(7), QString());
    moods.Add(QStringLiteral("none"), 0, 0);
    // An entry added with id 0 can't be found by that id.
    EXPECT_EQ(moods.FindById(0), nullptr);
}

TEST(JrnUserpics, KeywordsPictureIdsAndDefault)
{
    TJrnUserpics pics;
    // The picture ID comes from a keyword's part after '#' (123), else from a numeric path segment
    // of the address (4567 from .../4567/89), else from the keyword itself.
    EXPECT_EQ(pics.AddKeyword(QStringLiteral("pic#123"), QStringLiteral("http://u/a")).ID, QStringLiteral("123"));
    EXPECT_EQ(pics.AddKeyword(QStringLiteral("cat"), QStringLiteral("http://u/4567/89")).ID, QStringLiteral("4567"));
    EXPECT_EQ(pics.AddKeyword(QStringLiteral("dog"), QStringLiteral("http://u/x")).ID, QStringLiteral("dog"));
    // A second keyword for the same address joins the same picture.
    pics.AddKeyword(QStringLiteral("kitten"), QStringLiteral("http://u/4567/89"));
    // There are three pictures, not four, because kitten joined the cat picture at index 1;
    // keyword lookup ignores case.
    ASSERT_EQ(pics.Count(), 3);
    EXPECT_EQ(pics.Items(1).Keywords, (QStringList{QStringLiteral("cat"), QStringLiteral("kitten")}));
    EXPECT_EQ(pics.FindByKeyword(QStringLiteral("KITTEN")), &pics.Items(1));

    // SetDefault reports whether the default changed, so repeating it gives false. An address not
    // yet listed adds a picture named Default at the end.
    EXPECT_TRUE(pics.SetDefault(QStringLiteral("http://u/x")));
    EXPECT_FALSE(pics.SetDefault(QStringLiteral("http://u/x")));
    EXPECT_EQ(pics.GetDefaultUrl(), QStringLiteral("http://u/x"));
    EXPECT_TRUE(pics.SetDefault(QStringLiteral("http://u/new/1")));
    EXPECT_EQ(pics.Count(), 4);
    EXPECT_EQ(pics.Items(3).Keywords, QStringList{QStringLiteral("Default")});
    // Deleting picture 0 shifts the indices but keeps the default address; an empty address clears
    // the default.
    pics.Delete(0);
    EXPECT_EQ(pics.GetDefaultUrl(), QStringLiteral("http://u/new/1"));
    EXPECT_TRUE(pics.SetDefault(QString()));
    EXPECT_EQ(pics.GetDefaultUrl(), QString());

    TJrnUserpic copy;
    // Assign returns true when it changed the copy and false for a second, identical assignment.
    EXPECT_TRUE(copy.Assign(pics.Items(0)));
    EXPECT_FALSE(copy.Assign(pics.Items(0)));
}
