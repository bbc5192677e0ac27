/*
 * Checks that the profile reader turns JSON text, raw bytes and files into a Result, and how
 * SoundProfileLoader applies that Result to a list and a combo box. The builder helpers put a
 * document together from profile and channel-config snippets, so that each table row changes one
 * thing. itemIds and configurationCounts reduce a Result to the fields the table compares. A
 * Result holds a failure text (empty or one of the reader's constants), the offered items with
 * their ids, the selected id, the profiles with their configurations, and replacesList. The tests
 * show that the first failure stops reading while keeping what was built before it, and that a
 * missing or too-short file leaves the previous list in place.
 */
#include "profiles/SonaworksProfileReader.h"
#include "gui/SoundProfileLoader.h"
#include "tests/support/gui/ScriptedDialogs.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

namespace
{
using Reader = SonaworksProfileReader;

juce::File examplesFolder()
{
    return juce::File (TRELLIS_SOURCE_DIR).getChildFile ("resources/examples");
}

juce::String profile (int id, const juce::String& rate)
{
    // The rate is spliced in raw, so a row can pass "192000.0" or a quoted number.
    return "{\"id\": " + juce::String (id) + ", \"sample_rate\": " + rate + ", \"dsp_type\": \"biquad\"}";
}

juce::String channelConfig (const juce::String& profileId, const juce::String& coefs = "[[1, 0, 0, 1, 0, 0]]")
{
    // The Left channel carries balance_gain 1.5 and the given coefs, by default one section with
    // b0 = a0 = 1; the Right channel has no sections.
    return "{\"profile_id\": " + profileId
        + ", \"channels\": [{\"type\": \"Left\", \"balance_gain\": 1.5, \"coefs\": " + coefs
        + "}, {\"type\": \"Right\", \"coefs\": []}]}";
}

juce::String document (const juce::StringArray& profiles, const juce::StringArray& configs)
{
    // Both arrays are always present, even when empty, except where a row removes one with
    // replace.
    return "{\"profile_configs\": [" + profiles.joinIntoString (", ") + "], \"channel_config\": ["
        + configs.joinIntoString (", ") + "]}";
}

std::vector<int> itemIds (const Reader::Result& r)
{
    std::vector<int> ids;
    // Ids in the order the items are offered.
    for (const auto& item : r.items)
        ids.push_back (item.itemId);
    return ids;
}

std::vector<int> configurationCounts (const Reader::Result& r)
{
    std::vector<int> counts;
    for (auto* p : r.profiles)
        counts.push_back (p->configurations.size());
    return counts;
}

// One table row: the text, the expected failure, the offered item ids, the selected id and each
// profile's configuration count.
struct TextCase
{
    const char* name;
    juce::String text;
    const char* failure; // empty: read whole
    std::vector<int> items;
    int selected;
    std::vector<int> configurations; // per profile
};
} // namespace

TEST (SonaworksProfileReader, ReadsTextAsTheTableSays)
{
    // Only 192 kHz profiles are offered, and the table always expects the last of them selected.
    // Ids must equal their positions counting from 1. A failure keeps what came before it: in
    // "profile_id 3 of 2" the config for profile 2 is attached and reading stops, so profile 1
    // keeps 0 configurations. A config whose coefs fail is not attached at all, as "coefs too
    // short" shows with a count of 1.
    const std::vector<TextCase> cases{
        { "other rate and 192 kHz", document ({ profile (1, "48000"), profile (2, "192000") }, { channelConfig ("1"), channelConfig ("2") }), "", { 2 }, 2, { 1, 1 } },
        { "no 192 kHz profile", document ({ profile (1, "48000"), profile (2, "96000") }, {}), "", {}, 0, { 0, 0 } },
        { "two 192 kHz, the second selected", document ({ profile (1, "192000"), profile (2, "192000") }, {}), "", { 1, 2 }, 2, { 0, 0 } },
        { "192000.0 as a real number", document ({ profile (1, "192000.0") }, {}), "", { 1 }, 1, { 0 } },
        { "numeric string id and rate", "{\"profile_configs\": [{\"id\": \"1\", \"sample_rate\": \"192000\"}]}", "", { 1 }, 1, { 0 } },
        { "extra members are ignored", "{\"x\": [1, {\"y\": 2}], " + document ({ profile (1, "192000") }, { channelConfig ("1") }).substring (1), "", { 1 }, 1, { 1 } },
        { "ids not counting from 1", document ({ profile (2, "48000"), profile (1, "192000") }, { channelConfig ("1") }), Reader::idNotPosition, {}, 0, {} },
        { "id repeated", document ({ profile (1, "192000"), profile (1, "192000") }, {}), Reader::idNotPosition, {}, 0, {} },
        { "id skipped", document ({ profile (1, "192000"), profile (3, "192000") }, {}), Reader::idNotPosition, {}, 0, {} },
        { "trailing garbage", document ({ profile (1, "192000") }, {}) + " x", Reader::parsingFailed, {}, 0, {} },
        { "second document", document ({ profile (1, "192000") }, {}) + "{}", Reader::parsingFailed, {}, 0, {} },
        { "white space around", " \n" + document ({ profile (1, "192000") }, {}) + "\r\n ", "", { 1 }, 1, { 0 } },
        { "id 0 first", document ({ profile (0, "192000"), profile (2, "192000") }, {}), Reader::idBelowOne, {}, 0, {} },
        { "id 0 after a profile", document ({ profile (1, "192000"), profile (0, "192000") }, { channelConfig ("1") }), Reader::idBelowOne, { 1 }, 1, { 0 } },
        { "missing id", "{\"profile_configs\": [{\"sample_rate\": 192000}]}", Reader::idBelowOne, {}, 0, {} },
        { "profile_id 3 of 2", document ({ profile (1, "192000"), profile (2, "192000") }, { channelConfig ("2"), channelConfig ("3"), channelConfig ("1") }), Reader::unknownProfileId, { 1, 2 }, 2, { 0, 1 } },
        { "profile_id 0", document ({ profile (1, "192000") }, { channelConfig ("0") }), Reader::unknownProfileId, { 1 }, 1, { 0 } },
        { "channel config without profiles", document ({}, { channelConfig ("1") }).replace ("\"profile_configs\": [], ", ""), Reader::unknownProfileId, {}, 0, {} },
        { "coefs too short", document ({ profile (1, "192000") }, { channelConfig ("1"), channelConfig ("1", "[[1, 2]]") }), Reader::invalidCoefficients, { 1 }, 1, { 1 } },
        { "coefs with a string", document ({ profile (1, "192000") }, { channelConfig ("1", "[[1, 0, 0, \"1\", 0, 0]]") }), Reader::invalidCoefficients, { 1 }, 1, { 0 } },
        { "coefs not an array", document ({ profile (1, "192000") }, { channelConfig ("1", "[7]") }), Reader::invalidCoefficients, { 1 }, 1, { 0 } },
        { "a0 of zero", document ({ profile (1, "192000") }, { channelConfig ("1", "[[1, 0, 0, 0, 0, 0]]") }), Reader::invalidCoefficients, { 1 }, 1, { 0 } },
        { "huge coefficient", document ({ profile (1, "192000") }, { channelConfig ("1", "[[1e300, 0, 0, 1, 0, 0]]") }), Reader::invalidCoefficients, { 1 }, 1, { 0 } },
        { "huge real id", document ({ profile (1, "192000") }, {}).replace ("\"id\": 1", "\"id\": 1e300"), Reader::idBelowOne, {}, 0, {} },
        { "id beyond 32 bits", document ({ profile (1, "192000") }, {}).replace ("\"id\": 1", "\"id\": 3000000000"), Reader::idBelowOne, {}, 0, {} },
        { "profile id beyond 32 bits", document ({ profile (1, "192000") }, { channelConfig ("4294967297") }), Reader::unknownProfileId, { 1 }, 1, { 0 } },
        { "integer wider than 64 bits", document ({ profile (1, "192000") }, {}).replace ("\"id\": 1", "\"id\": 18446744073709551617"), Reader::parsingFailed, {}, 0, {} },
        { "exponent wider than 32 bits", document ({ profile (1, "192000") }, {}).replace ("\"id\": 1", "\"id\": 1e4294967297"), Reader::parsingFailed, {}, 0, {} },
        { "point without integer part", document ({ profile (1, "192000") }, {}).replace ("\"id\": 1", "\"id\": -.0833767154426554650933"), Reader::parsingFailed, {}, 0, {} },
        { "minus without digits", document ({ profile (1, "192000") }, {}).replace ("\"id\": 1", "\"id\": - x"), Reader::parsingFailed, {}, 0, {} },
        { "minus at the end", "{\"id\": -", Reader::parsingFailed, {}, 0, {} },
        { "negative numbers are fine", document ({ profile (1, "192000") }, {}).replace ("\"dsp_type\"", "\"x\": [-1, - 2.5e-3], \"dsp_type\""), "", { 1 }, 1, { 0 } },
        { "long fraction is fine", document ({ profile (1, "192000") }, {}).replace ("\"id\": 1", "\"id\": 1.12345678901234567890123"), "", { 1 }, 1, { 0 } },
        { "huge exponent in a text id", document ({ profile (1, "192000") }, {}).replace ("\"id\": 1", "\"id\": \"1e4294967297\""), Reader::idBelowOne, {}, 0, {} },
        { "empty text", "", Reader::parsingFailed, {}, 0, {} },
        { "not JSON", "profile_configs: 1", Reader::parsingFailed, {}, 0, {} },
        { "top level not an object", "[1, 2]", Reader::parsingFailed, {}, 0, {} },
        { "members of the wrong type", "{\"profile_configs\": 5, \"channel_config\": {\"a\": 1}}", "", {}, 0, {} },
        { "profile entry not an object", "{\"profile_configs\": [7]}", Reader::idBelowOne, {}, 0, {} },
    };

    // Numbers that do not fit are refused and never wrapped: 1e300 and 3000000000 as ids give
    // idBelowOne, and 4294967297 as a profile_id gives unknownProfileId instead of matching
    // profile 1. Every text case sets replacesList, failed or not.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = Reader::readText (c.text);
        EXPECT_TRUE (r.replacesList);
        EXPECT_EQ (r.failure, juce::String (c.failure));
        EXPECT_EQ (itemIds (r), c.items);
        EXPECT_EQ (r.selectedItemId, c.selected);
        EXPECT_EQ (configurationCounts (r), c.configurations);
    }
}

TEST (SonaworksProfileReader, ConvertsMembers)
{
    // The coefs order is b0, b1, b2, a0, a1, a2; the second section's a0 of 4 shows that a0 is
    // stored as given.
    const auto r = Reader::readText (document ({ profile (1, "48000"), profile (2, "192000") },
                                               { channelConfig ("2", "[[0.5, 0.25, 0.125, 1.0, -0.5, 0.25], [2, 0, 0, 4, 0, 0]]") }));
    ASSERT_TRUE (r.failure.isEmpty());
    ASSERT_EQ (r.profiles.size(), 2);
    // items[0] is profile 2, because profile 1 at 48 kHz is not offered.
    EXPECT_EQ (r.items[0].text, "2 (192kHz)");
    EXPECT_EQ (r.profiles[1]->id, 2);
    EXPECT_EQ (r.profiles[1]->sample_rate, 192000);
    EXPECT_EQ (r.profiles[1]->dsp_type, "biquad");

    const auto& channels = r.profiles[1]->configurations[0]->channels;
    ASSERT_EQ (channels.size(), 2);
    EXPECT_EQ (channels[0]->type, "Left");
    EXPECT_FLOAT_EQ (channels[0]->balance_gain, 1.5f);
    EXPECT_EQ (channels[1]->biquads.size(), 0);

    const auto& b = *channels[0]->biquads[0];
    // The values are exact binary fractions, so exact float equality holds after conversion.
    EXPECT_EQ (b.b0, 0.5f);
    EXPECT_EQ (b.b1, 0.25f);
    EXPECT_EQ (b.b2, 0.125f);
    EXPECT_EQ (b.a0, 1.0f);
    EXPECT_EQ (b.a1, -0.5f);
    EXPECT_EQ (b.a2, 0.25f);
    EXPECT_EQ (channels[0]->biquads[1]->a0, 4.0f);
}

TEST (SonaworksProfileReader, WrongMemberTypesGiveNothingInsteadOfCrashing)
{
    // A sample_rate given as an array reads as 0, and channels given as 7 gives no channels. The
    // entry 3 still becomes a channel, and coefs of 7 give no biquads. The profile_id {} fails
    // after the first two configs were attached.
    const auto r = Reader::readText (
        "{\"profile_configs\": [{\"id\": 1, \"sample_rate\": [192000]}], \"channel_config\": ["
        "{\"profile_id\": 1, \"channels\": 7}, {\"profile_id\": 1, \"channels\": [3, {\"coefs\": 7, \"type\": [1]}]},"
        "{\"profile_id\": {}, \"channels\": []}]}");
    EXPECT_EQ (r.failure, juce::String (Reader::unknownProfileId));
    ASSERT_EQ (r.profiles.size(), 1);
    EXPECT_EQ (r.profiles[0]->sample_rate, 0);
    ASSERT_EQ (r.profiles[0]->configurations.size(), 2);
    EXPECT_EQ (r.profiles[0]->configurations[0]->channels.size(), 0);
    EXPECT_EQ (r.profiles[0]->configurations[1]->channels.size(), 2);
    EXPECT_EQ (r.profiles[0]->configurations[1]->channels[1]->biquads.size(), 0);
}

TEST (SonaworksProfileReader, RefusesDeepNestingAndOversizedText)
{
    // About 100 KB of brackets overflows the parser's stack when it gets them.
    EXPECT_EQ (Reader::readText (juce::String::repeatedString ("[", 100000)).failure, juce::String (Reader::parsingFailed));
    // 21 nested objects already fail, so the depth limit lies below that.
    EXPECT_EQ (Reader::readText ("{\"a\":" + juce::String::repeatedString ("{\"a\":", 20) + "1" + juce::String::repeatedString ("}", 21)).failure,
               juce::String (Reader::parsingFailed));

    // Brackets inside strings do not count.
    const auto bracketsInText = Reader::readText ("{\"x\": \"" + juce::String::repeatedString ("[{\\\"", 50) + "\", \"profile_configs\": []}");
    EXPECT_TRUE (bracketsInText.failure.isEmpty());

    // The string alone is maxTextBytes long, so the whole text is over the limit by its
    // surrounding characters.
    const auto big = "{\"x\": \"" + juce::String::repeatedString ("a", Reader::maxTextBytes) + "\"}";
    EXPECT_EQ (Reader::readText (big).failure, juce::String (Reader::parsingFailed));
}

TEST (SonaworksProfileReader, BytesThatAreNotStrictUtf8AreAParseFailure)
{
    // An overlong NUL followed by enough text used to overrun the heap while
    // the text was copied.
    const auto valid = document ({ profile (1, "192000") }, {}).toStdString();
    // Strict UTF-8 refuses overlong forms such as C0 80, encoded surrogates such as ED B0 80, and
    // a sequence cut short at the end.
    const std::vector<std::pair<const char*, std::string>> cases{
        { "overlong NUL before 64 KiB", "\xc0\x80" + std::string (65536, 'A') },
        { "overlong NUL inside a string", valid.substr (0, 2) + "\xc0\x80" + valid.substr (2) },
        { "surrogate in a string", valid.substr (0, 2) + "\xed\xb0\x80" + valid.substr (2) },
        { "truncated sequence at the end", valid + "\xe2\x82" },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        // Each case must fail whole: a parse failure, no profiles, and the list replaced.
        const auto r = Reader::readBytes (bytes.data(), bytes.size());
        EXPECT_TRUE (r.replacesList);
        EXPECT_EQ (r.failure, juce::String (Reader::parsingFailed));
        EXPECT_EQ (r.profiles.size(), 0);
    }

    // Text after a zero byte is not part of the file, and a byte order mark is fine.
    const auto cut = "\xef\xbb\xbf" + valid + std::string (1, '\0') + "\xc0\x80 junk";
    const auto r = Reader::readBytes (cut.data(), cut.size());
    EXPECT_TRUE (r.failure.isEmpty()) << r.failure;
    EXPECT_EQ (itemIds (r), std::vector<int>{ 1 });
}

TEST (SonaworksProfileReader, ReadsTheExampleFile)
{
    const auto r = Reader::readFile (examplesFolder().getChildFile ("example-profiles.json").getFullPathName());
    ASSERT_TRUE (r.failure.isEmpty()) << r.failure;
    ASSERT_EQ (r.profiles.size(), 3);
    EXPECT_EQ (r.profiles[0]->sample_rate, 48000);
    EXPECT_EQ (itemIds (r), (std::vector<int>{ 2, 3 }));
    EXPECT_EQ (r.selectedItemId, 3);

    for (auto* p : r.profiles)
    {
        ASSERT_EQ (p->configurations.size(), 1);
        ASSERT_EQ (p->configurations[0]->channels.size(), 2);
        EXPECT_EQ (p->configurations[0]->channels[0]->type, "Left");
        EXPECT_EQ (p->configurations[0]->channels[1]->type, "Right");
        EXPECT_GT (p->configurations[0]->channels[0]->biquads.size(), 2);
    }
}

TEST (SonaworksProfileReader, FilesThatCannotBeReadKeepThePreviousList)
{
    const TestFolder testFolder;
    const auto& folder = testFolder.getFile();

    // Uppercase ".BIN" is not taken for a container: the bytes are parsed as JSON, fail, and the
    // list is replaced, unlike "short.bin", which is reported unreadable and keeps the list.
    const auto capitals = folder.getChildFile ("profile.BIN");
    ASSERT_TRUE (examplesFolder().getChildFile ("example-profiles.bin").copyFileTo (capitals));
    const auto empty = folder.getChildFile ("empty.json");
    ASSERT_TRUE (empty.create());
    const auto tooShortContainer = folder.getChildFile ("short.bin");
    ASSERT_TRUE (tooShortContainer.replaceWithText ("0123456789"));

    struct FileCase
    {
        juce::String path;
        const char* failure;
        bool replacesList;
    };
    // An empty path, a missing file, a folder and a relative path all report fileMissing and keep
    // the list.
    const std::vector<FileCase> cases{
        { "", Reader::fileMissing, false },
        { folder.getChildFile ("missing.json").getFullPathName(), Reader::fileMissing, false },
        { folder.getFullPathName(), Reader::fileMissing, false },
        { "relative.json", Reader::fileMissing, false },
        { tooShortContainer.getFullPathName(), Reader::unreadableFile, false },
        { capitals.getFullPathName(), Reader::parsingFailed, true },
        { empty.getFullPathName(), Reader::parsingFailed, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto r = Reader::readFile (c.path);
        EXPECT_EQ (r.failure, juce::String (c.failure));
        EXPECT_EQ (r.replacesList, c.replacesList);
    }
}

TEST (SoundProfileLoader, FillsTheBoxAndShowsTheReadersWarning)
{
    ScriptedDialogs dialogs;
    juce::OwnedArray<SonaworksProfile> list;
    juce::ComboBox box;

    // Profile 0 after profiles 1 and 2 makes the reader keep both and report idBelowOne; apply
    // fills the box and shows the failure as a warning.
    auto partial = Reader::readText (document ({ profile (1, "192000"), profile (2, "192000"), profile (0, "192000") }, {}));
    SoundProfileLoader::apply (partial, list, box);
    EXPECT_EQ (list.size(), 2);
    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (1), "2 (192kHz)");
    EXPECT_EQ (box.getSelectedId(), 2);
    ASSERT_EQ (dialogs.getMessages().size(), 1u);
    EXPECT_EQ (dialogs.getMessages()[0].icon, Dialogs::Icon::warning);
    EXPECT_TRUE (dialogs.hasMessage ("Opening Sound Profile", Reader::idBelowOne));

    // A missing file shows a message but leaves both the list and the box as they were.
    SoundProfileLoader::load ("/no/such/file.json", list, box);
    EXPECT_EQ (list.size(), 2);
    EXPECT_EQ (box.getNumItems(), 2);
    EXPECT_TRUE (dialogs.hasMessage ("Opening Sound Profile", Reader::fileMissing));

    auto broken = Reader::readText ("{");
    // A parse failure replaces the list, so apply empties list and box, and the dialogs now hold
    // three messages.
    SoundProfileLoader::apply (broken, list, box);
    EXPECT_EQ (list.size(), 0);
    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_EQ (dialogs.getMessages().size(), 3u);
}
