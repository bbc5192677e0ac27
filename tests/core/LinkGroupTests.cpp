/*
 * Drives a LinkGroup through scripted join and leave steps and checks the order it ends with, its
 * master and its followers. Each step is a string whose first character picks join or leave and
 * whose rest is the port, paired with the answer that call should give. The expected members list
 * the master first, so every accessor can be checked against that one list. A separate test checks
 * copiersOf, which gives the rows that copy a row's change.
 */
#include "device/LinkGroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One step on a group: "+a" links port a, "-a" unlinks it (or a is unplugged).
struct Step
{
    std::string action;
    bool becameMaster = false;  // for "+": join's answer
    std::string handedOverTo{}; // for "-": leave's answer
};

struct LinkGroupCase
{
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> members; // master first
};

std::vector<std::string> toStrings (const juce::StringArray& array)
{
    std::vector<std::string> result;
    for (const auto& s : array)
        result.push_back (s.toStdString());
    return result;
}

// Join answers whether the port is master after the call, so linking the master again answers true
// again. Leave answers the port that took over, and is empty when a follower or an unknown port
// left or the group emptied.
const LinkGroupCase linkGroupCases[] = {
    { "FirstLinkedIsMaster", { { "+a", true }, { "+b" }, { "+c" } }, { "a", "b", "c" } },
    { "LinkingTwiceKeepsThePlace", { { "+a", true }, { "+b" }, { "+a", true }, { "+b" } }, { "a", "b" } },
    { "MasterLeavingHandsOverToTheNextLinked", { { "+a", true }, { "+b" }, { "+c" }, { "-a", false, "b" } }, { "b", "c" } },
    { "FollowerLeavingKeepsTheMaster", { { "+a", true }, { "+b" }, { "+c" }, { "-b" } }, { "a", "c" } },
    { "RelinkedRowJoinsAtTheEnd", { { "+a", true }, { "+b" }, { "+c" }, { "-a", false, "b" }, { "+a" } }, { "b", "c", "a" } },
    { "LastLeavingEmptiesTheGroup", { { "+a", true }, { "-a" } }, {} },
    { "JoiningAnEmptiedGroupMakesMaster", { { "+a", true }, { "-a" }, { "+b", true } }, { "b" } },
    { "LeavingWithoutBeingLinkedChangesNothing", { { "+a", true }, { "-z" } }, { "a" } },
    { "SuccessiveHandOvers", { { "+a", true }, { "+b" }, { "+c" }, { "-a", false, "b" }, { "-b", false, "c" } }, { "c" } },
};

std::string caseName (const ::testing::TestParamInfo<LinkGroupCase>& param)
{
    return param.param.name;
}

class LinkGroupSteps : public ::testing::TestWithParam<LinkGroupCase>
{
};
} // namespace

TEST_P (LinkGroupSteps, GivesMasterAndFollowersInLinkOrder)
{
    LinkGroup group;
    for (const auto& step : GetParam().steps)
    {
        SCOPED_TRACE (step.action);
        // substr (1) drops the sign, and the sign picks the call.
        const juce::String port (step.action.substr (1));
        if (step.action[0] == '+')
            EXPECT_EQ (group.join (port), step.becameMaster);
        else
            EXPECT_EQ (group.leave (port).toStdString(), step.handedOverTo);
    }

    const auto& expected = GetParam().members;
    EXPECT_EQ (toStrings (group.getMembers()), expected);
    EXPECT_EQ (group.isEmpty(), expected.empty());
    EXPECT_EQ (group.master().toStdString(), expected.empty() ? std::string() : expected.front());
    // The followers are everything after the master; an empty expectation gives the empty range
    // end..end rather than begin () + 1, which would lie past the end.
    const std::vector<std::string> followers (expected.empty() ? expected.end() : expected.begin() + 1, expected.end());
    EXPECT_EQ (toStrings (group.followers()), followers);
    for (const auto& member : expected)
    {
        EXPECT_TRUE (group.contains (member)) << member;
        EXPECT_EQ (group.isMaster (member), member == expected.front()) << member;
    }
}

INSTANTIATE_TEST_SUITE_P (LinkGroup, LinkGroupSteps, ::testing::ValuesIn (linkGroupCases), caseName);

TEST (LinkGroup, OnlyTheMastersChangesAreCopied)
{
    LinkGroup group;
    group.join ("a");
    group.join ("b");
    group.join ("c");

    // The master's change is copied by every follower, in link order.
    EXPECT_EQ (toStrings (group.copiersOf ("a")), (std::vector<std::string>{ "b", "c" }));
    // A follower's own change stays with it; an unlinked row's too.
    EXPECT_TRUE (group.copiersOf ("b").isEmpty());
    EXPECT_TRUE (group.copiersOf ("z").isEmpty());

    group.leave ("a");
    EXPECT_EQ (toStrings (group.copiersOf ("b")), (std::vector<std::string>{ "c" }));
    EXPECT_TRUE (group.copiersOf ("a").isEmpty());
}
