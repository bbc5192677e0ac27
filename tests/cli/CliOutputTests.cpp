/*
 * Unit tests for three output helpers of the command-line program: matching device operands
 * against found loudspeakers, writing the device listing as JSON and as one text line, and
 * printing progress either as plain lines or as bars redrawn in place. Serial ports here are
 * symbolic links in a temporary folder that point at pseudo-terminals. Progress output goes into a
 * std::ostringstream, so the tests can check its exact bytes, escape sequences included.
 */
#include "cli/CliDeviceResolver.h"
#include "cli/CliListing.h"
#include "cli/CliProgress.h"

#include "tests/support/PtyPair.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// Reports a test failure that shows the text when parsing fails, then returns whatever the parse
// left in value.
juce::var parseJson (const juce::String& text)
{
    juce::var value;
    EXPECT_TRUE (juce::JSON::parse (text, value).wasOk()) << text;
    return value;
}
} // namespace

TEST (CliDeviceResolver, PortsNamesAndAll)
{
    // Three loudspeakers as links to pseudo-terminals, two of them with the same name.
    TestFolder serial;
    // Three pseudo-terminals; link gives each slave path a port-like name in the folder and
    // returns the link's full path.
    const PtyPair a, b, c3;
    const auto link = [&] (const PtyPair& pty, const char* name)
    {
        const auto file = serial.getFile().getChildFile (name);
        // Passing true lets the link replace an existing file of the same name.
        EXPECT_TRUE (juce::File (juce::String (pty.getSlavePath())).createSymbolicLink (file, true));
        return file.getFullPathName();
    };
    const auto portA = link (a, "tty.usbmodemSIM1"), portB = link (b, "tty.usbmodemSIM2"), portC = link (c3, "tty.usbmodemSIM3");
    juce::Array<CliDeviceResolver::Found> found;
    found.add ({ portA, "Desk" });
    found.add ({ portB, "Desk" });
    found.add ({ portC, "Near" });

    struct Case
    {
        juce::StringArray operands;
        juce::StringArray ports;
        int status;
        juce::String error;
    };
    // Each case gives the operands, the expected ports in order, the exit status and the error
    // text. Ports come out in the order the operands first name them, and each port appears once:
    // "Near all portC" gives C from Near, then A and B from all, and the repeated portC adds
    // nothing.
    const Case cases[] = {
        { { "all" }, { portA, portB, portC }, 0, {} },
        { { "Near" }, { portC }, 0, {} },
        { { portB }, { portB }, 0, {} },
        { { juce::String (a.getSlavePath()) }, { portA }, 0, {} }, // the link's target is the same loudspeaker
        { { "Near", "all", portC }, { portC, portA, portB }, 0, {} },
        { { "Desk" }, {}, 2, "'Desk' names 2 loudspeakers: " + portA + " and " + portB + "; give the port instead" },
        { { "Near", "Far" }, {}, 2, "no loudspeaker is named 'Far' (found: 'Desk', 'Desk', 'Near')" },
        { { "/dev/ttyACM99" }, {}, 2, "no loudspeaker port /dev/ttyACM99" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.operands.joinIntoString (" "));
        const auto result = CliDeviceResolver::resolve (c.operands, found);
        EXPECT_EQ (result.ports, c.ports);
        EXPECT_EQ (result.exitStatus, c.status);
        EXPECT_EQ (result.error, c.error);
    }

    // With nothing found, even "all" fails, with status 1 rather than status 2.
    const auto none = CliDeviceResolver::resolve ({ "all" }, {});
    EXPECT_EQ (none.exitStatus, 1);
    EXPECT_EQ (none.error, "no loudspeaker was found");

    // Names are asked for only when an operand is neither a port nor "all".
    const juce::StringArray ports{ portA, portB, portC };
    // The slave path counts as a port because one of the listed ports links to it, as in the
    // fourth case.
    EXPECT_FALSE (CliDeviceResolver::needsNames ({ portA, "all", juce::String (c3.getSlavePath()) }, ports));
    EXPECT_TRUE (CliDeviceResolver::needsNames ({ portA, "Near" }, ports));
}

TEST (CliListing, JsonHasExactlyTheDocumentedKeysAndTheLineEverything)
{
    // Fields in order: port, name, firmware, compatible, slot names and current slot. The current
    // slot is zero-based here: 1 is written as 2 in JSON and in the line, -1 becomes "factory",
    // and nullopt becomes void.
    CliListing::Entry compatible{ "/dev/ttyACM0", "Desk \"L\"", "1.4.2", true, { "Near", "", "Far field", "Desk" }, 1 };
    CliListing::Entry incompatible{ "/dev/ttyACM1", "Incompatible device", "0.9.0", false, {}, std::nullopt };
    CliListing::Entry atFactory = compatible;
    atFactory.currentSlot = -1;

    const auto list = parseJson (juce::JSON::toString (CliListing::toJson (juce::Array<CliListing::Entry>{ compatible, incompatible, atFactory })));
    ASSERT_EQ (list.size(), 3);
    const auto& first = list[0];
    auto* properties = first.getDynamicObject();
    ASSERT_NE (properties, nullptr);
    juce::StringArray keys;
    for (const auto& property : properties->getProperties())
        keys.add (property.name.toString());
    // The keys are compared as an ordered list, so their order in the output is part of what is
    // checked.
    EXPECT_EQ (keys, juce::StringArray ({ "port", "name", "firmware", "compatible", "slots", "current" }));
    EXPECT_EQ (first["name"].toString(), "Desk \"L\"");
    EXPECT_EQ (first["slots"].size(), 4);
    EXPECT_EQ (first["slots"][2].toString(), "Far field");
    EXPECT_EQ ((int) first["current"], 2);
    EXPECT_FALSE ((bool) list[1]["compatible"]);
    // An incompatible entry with no slot names still has four slots in the JSON.
    EXPECT_EQ (list[1]["slots"].size(), 4);
    EXPECT_TRUE (list[1]["current"].isVoid());
    EXPECT_EQ (list[2]["current"].toString(), "factory");

    // The name, the firmware and each slot name are quoted with their inner quotes escaped, and
    // fields are separated by two spaces.
    EXPECT_EQ (CliListing::toLine (compatible), "/dev/ttyACM0  \"Desk \\\"L\\\"\"  firmware \"1.4.2\"  slots \"Near\" \"\" \"Far field\" \"Desk\"  current 2");
    // For an incompatible device the line ends with this phrase in place of the slots and the
    // current slot.
    EXPECT_EQ (CliListing::toLine (incompatible), "/dev/ttyACM1  \"Incompatible device\"  firmware \"0.9.0\"  incompatible firmware");
    EXPECT_TRUE (CliListing::toLine (atFactory).endsWith ("current factory"));
}

TEST (CliProgress, PlainLinesPerTenthAndBarsInPlaceOnATerminal)
{
    std::ostringstream plain;
    {
        // false means the stream is not a terminal, so only plain lines are written.
        CliProgress progress (plain, false);
        // Twenty-one updates step from 0 to 1 by 0.05, and a line is printed only at each new
        // tenth, which gives 11 lines. The store line and the message bring the total to 13.
        for (int section = 0; section <= 20; ++section)
            progress.update ("Desk", "upload", section / 20.0);
        progress.update ("Desk", "store", 0.0);
        progress.printLine ("Desk: done");
    }
    const auto lines = juce::StringArray::fromLines (juce::String (plain.str()).trimEnd());
    ASSERT_EQ (lines.size(), 13) << plain.str();
    EXPECT_EQ (lines[0], "Desk: upload 0%");
    EXPECT_EQ (lines[1], "Desk: upload 10%");
    EXPECT_EQ (lines[10], "Desk: upload 100%");
    EXPECT_EQ (lines[11], "Desk: store 0%");
    EXPECT_EQ (lines[12], "Desk: done");
    EXPECT_EQ (plain.str().find ('\r'), std::string::npos);

    std::ostringstream terminal;
    {
        // A terminal 60 columns wide. Each redraw starts with a carriage return and
        // erase-to-end-of-line, and holds one bar for each device.
        CliProgress progress (terminal, true, 60);
        progress.update ("Desk", "upload", 0.5);
        progress.update ("Near", "upload", 0.25);
        progress.printLine ("Far: Uploading failed");
    }
    const auto text = juce::String (terminal.str());
    EXPECT_TRUE (text.startsWith ("\r\x1b[K")) << text;
    EXPECT_TRUE (text.contains ("Desk upload [")) << text;
    EXPECT_TRUE (text.contains ("] 50%  Near upload [")) << text;
    // The message replaces the bars on their line, and the bars come back below it.
    EXPECT_TRUE (text.contains ("25%\r\x1b[KFar: Uploading failed\n\r\x1b[K")) << text;
    // After the scope has closed, the output ends with the bars line and a newline.
    EXPECT_TRUE (text.endsWith ("25%\n")) << text;
    for (const auto& line : juce::StringArray::fromTokens (text, "\r\n", ""))
        EXPECT_LE (line.length(), 60 + 3) << line;
}
