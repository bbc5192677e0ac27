#pragma once

#include <juce_core/juce_core.h>

// What a trellis-cli command line asks for. Parsing prints nothing: a usage
// error is kept as one line for the caller, which prints it with a pointer to
// the subcommand's help and ends with status 2.
//
// Options may stand anywhere after the subcommand, as "--slot 2" or
// "--slot=2"; "--" ends the options, so a name may start with a dash.
struct CliArguments
{
    enum class Command
    {
        none,
        list,
        info,
        switchSlot,
        store,
        rename,
        renameSlot,
        format,
        mute,
        unmute,
        zizozor,
        upload,
        measurement,
        firmware,
        profiles,
        doctor,
        setup
    };

    // Slot indices as the loudspeaker counts them: the factory setting, then slots 1 to 4 as 0 to 3.
    static constexpr int factorySlot = -1;

    // `arguments` without the program name.
    static CliArguments parse (const juce::StringArray& arguments);

    // The subcommand's name on the command line ("switch"), or empty for none.
    static juce::String nameOf (Command command);
    static Command commandNamed (const juce::String& name);
    // Every subcommand, in the order the help lists them.
    static juce::Array<Command> allCommands();

    Command command = Command::none;
    bool wantsHelp = false;    // --help, -h or "help": for `command`, or the whole program when none
    bool wantsVersion = false; // --version
    juce::String usageError;   // one line; empty when the command line is usable

    juce::StringArray devices;
    int slotIndex = 0; // factorySlot, or 0 to 3 for slots 1 to 4
    juce::String name; // a loudspeaker's or a slot's new name
    juce::String file; // the sound profile file or the firmware package, as given
    bool on = false;   // zizozor and measurement
    bool json = false;
    bool yes = false;
    bool response = false;
    int profileId = 0; // 1-based position in the file, as the chooser counts
    juce::String channel;
    juce::String serial;
    int points = 200;
    juce::String udevRuleFile;
    juce::String setupAction; // setup: "save", "diff" or "apply"
};
