#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The one log of the program: a file in the user's state folder and, in the
// main window, a read-only text view. Both ends are set up by MainComponent.
extern juce::FileLogger* file_logger;
extern juce::TextEditor* logging;

void printToLog (juce::String message);

// $XDG_STATE_HOME, or ~/.local/state when that is unset or not absolute.
juce::File getLogFolder();
// <log folder>/VireoAudioTrellis/log.txt
juce::File getLogFile();

// Opens (and trims) the log file with the header JUCE's FileLogger writes.
std::unique_ptr<juce::FileLogger> createLogFileWriter();

// Cuts a file larger than maxBytes to its last maxBytes, starting at the first
// line break in them, or at the first character start when there is none.
void trimLogFile (const juce::File& file, juce::int64 maxBytes);

// Why the log file cannot be written, for the user; empty when it can.
juce::String describeLogFileProblem();

// The three start-up lines: the log folder, the executable's folder, the version line.
void writeStartupLines();

// "Mmm dd yyyy" of the day this file was compiled.
juce::String getBuildDate();
