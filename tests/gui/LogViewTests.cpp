#include "gui/LogView.h"

#include <gtest/gtest.h>

#include <thread>

TEST (LogView, ShowsMessagesInTheOrderTheyWereLogged)
{
    juce::TextEditor view;
    view.setMultiLine (true, true);
    view.setReadOnly (true);
    const LogView logView (view);

    // On the message thread a message is shown at once; the view continues the
    // line until a message ends it.
    printToLog ("devices:");
    printToLog (" one");
    printToLog ("\n");
    EXPECT_EQ (view.getText(), "devices: one\n");

    // Another thread's messages arrive through the message loop, before the
    // message thread's next one.
    std::thread worker ([]
                        {
                            printToLog ("from worker\n");
                            printToLog ("second\n"); });
    worker.join();
    printToLog ("after\n");
    EXPECT_EQ (view.getText(), "devices: one\nfrom worker\nsecond\nafter\n");
}

TEST (LogView, WorkerMessagesArriveWithoutTheMessageThreadLogging)
{
    juce::TextEditor view;
    view.setMultiLine (true, true);
    const LogView logView (view);

    std::thread worker ([]
                        { printToLog ("from worker\n"); });
    worker.join();
    EXPECT_EQ (view.getText(), "");

    for (int i = 0; i < 100 && view.getText().isEmpty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (view.getText(), "from worker\n");
}
