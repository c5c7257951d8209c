/*
 * Checks the plug-in's editor window from the outside: its text, fonts, colours, painted pixels,
 * layout, read-only behaviour and effect on the process locale. Every test makes its own
 * processor, gets an editor from createEditor and queries or draws it off screen. The expected
 * strings, sizes and colours are written out here, so a change to the window's look or wording has
 * to be made here too. The locale test alters the environment of the whole process and undoes that
 * at its end.
 */
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace
{
    const char* const expectedTitle = "Tallyhoard 1.0 - Shared Parameter Storage";

    // Each entry ended by a comma is one line of the help text; neighbouring literals without a
    // comma join into one long line. That makes eleven lines, four of them blank.
    const char* const expectedHelpLines[] {
        "The VST that does nothing... so your scripts can do more.",
        "",
        "Tallyhoard provides 2,048 named parameters that REAPER scripts and extensions can read and write "
        "without sharing the same gmem space. Originally made for Dialwarden, it can also support other "
        "scripts and works well with ReaLearn.",
        "",
        "RECOMMENDED SETUP",
        "Place Tallyhoard first in REAPER's Monitoring FX chain, not on the Master track. Monitoring FX "
        "remain accessible across projects. Dialwarden may automate this placement in a future update.",
        "",
        "CUSTOM PARAMETER NAMES",
        "Edit TallyhoardConfig.csv (tab- or comma-separated ID and name) to name your parameters. On Windows "
        "the CSV lives beside the actual VST3 binary in Contents/x86_64-win. On macOS it is inside the bundle "
        "under Contents/Resources. Reload the plug-in after editing the CSV.",
        "",
        "To view and control the parameters, use REAPER's generic FX interface (UI button).",
    };

    // The editor's two children, found the way the framework sees them.
    struct Window
    {
        // The editor is made from the processor and has to go before it does. Members are
        // destroyed in reverse order, so processor must stay declared first.
        TallyhoardAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };

        // Children are taken by index, so the order in which the editor adds them matters: title
        // first, then help box. A child of another type makes the cast throw std::bad_cast.
        juce::Label& title() const      { return dynamic_cast<juce::Label&> (*editor->getChildComponent (0)); }
        juce::TextEditor& help() const  { return dynamic_cast<juce::TextEditor&> (*editor->getChildComponent (1)); }
    };

    // JUCE's deprecated constructor picks the legacy metrics that the font test asks for, so the
    // reference fonts are made with it and the warning is silenced here alone.
    juce::Font fontMadeTheLegacyWay (float height, int styleFlags)
    {
        JUCE_BEGIN_IGNORE_DEPRECATION_WARNINGS
        return juce::Font (height, styleFlags);
        JUCE_END_IGNORE_DEPRECATION_WARNINGS
    }
}

TEST (Editor, ShowsTheTitleAndTheHelpText)
{
    Window window;
    ASSERT_NE (dynamic_cast<TallyhoardAudioProcessorEditor*> (window.editor.get()), nullptr);
    ASSERT_EQ (window.editor->getNumChildComponents(), 2);

    EXPECT_EQ (window.title().getText(), expectedTitle);

    juce::StringArray lines;
    for (auto* line : expectedHelpLines)
        lines.add (line);
    const auto text = window.help().getText();
    EXPECT_EQ (text, lines.joinIntoString ("\n"));
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_FALSE (text.endsWithChar ('\n'));
    for (auto c : text)
        EXPECT_LT ((int) c, 128) << "the help text is plain ASCII";
}

TEST (Editor, FontsAndColoursAreTheFixedOnes)
{
    Window window;
    auto& title = window.title();
    auto& help = window.help();

    EXPECT_EQ (title.getFont(), fontMadeTheLegacyWay (21.0f, juce::Font::bold));
    EXPECT_EQ (title.getFont().getTypefaceStyle(), "Bold");
    EXPECT_EQ (title.getFont().getMetricsKind(), juce::TypefaceMetricsKind::legacy);
    EXPECT_EQ (help.getFont(), fontMadeTheLegacyWay (15.0f, juce::Font::plain));
    EXPECT_EQ (help.getFont().getTypefaceStyle(), "Regular");
    EXPECT_EQ (help.getFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

    EXPECT_EQ (title.findColour (juce::Label::textColourId), juce::Colour (0xff000000));
    EXPECT_EQ (title.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_FALSE (title.isEditable());
    EXPECT_EQ (help.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (help.findColour (juce::TextEditor::textColourId), juce::Colour (0xff000000));
    EXPECT_EQ (help.findColour (juce::TextEditor::outlineColourId), juce::Colour (0xffd3d3d3));
}

TEST (Editor, PaintsWhiteBehindItsChildren)
{
    Window window;
    // At scale 1 an image pixel is a component coordinate. The title covers x 16 to 624 and y 12
    // to 44, the help box the same x and y 56 to 409. So the four margin points lie above and left
    // of both, right of both, below the box, and in the gap between the two.
    const auto image = window.editor->createComponentSnapshot (window.editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 640);
    ASSERT_EQ (image.getHeight(), 425);

    // Margins (outside both children) come from the editor's own paint.
    for (auto point : { juce::Point<int> (2, 2), juce::Point<int> (637, 200),
                        juce::Point<int> (320, 420), juce::Point<int> (320, 50) })
        EXPECT_EQ (image.getPixelAt (point.x, point.y), juce::Colour (0xffffffff)) << point.toString();

    // The text box's outline is drawn in light grey at its edge.
    EXPECT_EQ (image.getPixelAt (16, 200), juce::Colour (0xffd3d3d3));
}

TEST (Editor, LayoutFollowsTheSize)
{
    Window window;
    auto& editor = *window.editor;
    EXPECT_EQ (editor.getWidth(), 640);
    EXPECT_EQ (editor.getHeight(), 425);
    EXPECT_FALSE (editor.isResizable());

    // The margins are fixed and the rest follows the size: 800 x 600 gives a width of 800 - 32 =
    // 768 and a help height of 600 - 56 - 16 = 528. At 20 x 50 both would be negative and are held
    // at 0. The last row repeats the first to show that a tiny size leaves nothing behind.
    struct { int width, height; juce::Rectangle<int> title, help; } cases[] {
        { 640, 425, { 16, 12, 608, 32 }, { 16, 56, 608, 353 } },
        { 800, 600, { 16, 12, 768, 32 }, { 16, 56, 768, 528 } },
        { 20,  50,  { 16, 12, 0, 32 },   { 16, 56, 0, 0 } },
        { 640, 425, { 16, 12, 608, 32 }, { 16, 56, 608, 353 } },
    };
    for (auto& c : cases)
    {
        editor.setSize (c.width, c.height);
        EXPECT_EQ (window.title().getBounds(), c.title) << c.width << " x " << c.height;
        EXPECT_EQ (window.help().getBounds(), c.help) << c.width << " x " << c.height;
    }
}

TEST (Editor, HelpTextIsReadOnlyAndScrollable)
{
    Window window;
    auto& help = window.help();
    EXPECT_TRUE (help.isMultiLine());
    EXPECT_LE (help.getTextWidth(), help.getWidth()) << "long lines wrap at the box";
    // Unwrapped, the text would be eleven lines high, so a greater height shows that wrapping took
    // place.
    EXPECT_GT (help.getTextHeight(), 11 * help.getFont().getHeight()) << "the long lines take several lines each";
    EXPECT_TRUE (help.isReadOnly());
    EXPECT_TRUE (help.areScrollbarsShown());
    EXPECT_TRUE (window.title().isVisible());
    EXPECT_TRUE (help.isVisible());

    const auto before = help.getText();
    // With a selection in place, delete, backspace, cut and paste each have something to remove or
    // replace; with the caret at the start, backspace would prove nothing.
    help.setHighlightedRegion ({ 0, 10 });
    help.keyPressed (juce::KeyPress ('x'));
    help.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    help.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    juce::SystemClipboard::copyTextToClipboard ("pasted");
    help.paste();
    help.cut();
    EXPECT_EQ (help.getText(), before);
    EXPECT_FALSE (help.isTextInputActive()) << "no typing or input-method text reaches it";
}

TEST (Editor, ReopeningGivesAnIdenticalWindow)
{
    TallyhoardAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    const auto firstImage = first->createComponentSnapshot (first->getLocalBounds());
    // The first window is closed before the second opens while the processor lives on, so anything
    // it kept from the first would show in the second.
    first.reset();

    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    const auto secondImage = second->createComponentSnapshot (second->getLocalBounds());

    ASSERT_EQ (firstImage.getBounds(), secondImage.getBounds());
    for (int y = 0; y < firstImage.getHeight(); ++y)
        for (int x = 0; x < firstImage.getWidth(); ++x)
            ASSERT_EQ (firstImage.getPixelAt (x, y), secondImage.getPixelAt (x, y)) << x << ", " << y;
}

TEST (Editor, PaintingLeavesTheHostsLocaleAlone)
{
    // A host that runs in the "C" locale while its environment names another one. Text
    // layout asks for the user's language, which comes from the environment's locale.
    ASSERT_STREQ (std::setlocale (LC_ALL, nullptr), "C");
    ::setenv ("LOCPATH", TALLYHOARD_TEST_LOCALES, 1);
    ::setenv ("LC_ALL", "de_DE.UTF-8", 1);

    // An empty name makes newlocale read the environment, and it builds a locale without
    // installing it. If de_DE were missing, a stray setlocale call would fail and leave "C" in
    // force, and the checks below would pass without testing anything.
    const auto environmentLocale = ::newlocale (LC_ALL_MASK, "", (locale_t) nullptr);
    ASSERT_NE (environmentLocale, (locale_t) nullptr) << "the test locale de_DE.UTF-8 is missing";
    ::freelocale (environmentLocale);

    Window window;
    const auto image = window.editor->createComponentSnapshot (window.editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), 640);

    EXPECT_STREQ (std::setlocale (LC_ALL, nullptr), "C");
    char number[16];
    // Under a German numeric locale this would print "0,5", which is how a changed locale would
    // harm a host.
    std::snprintf (number, sizeof (number), "%.1f", 0.5);
    EXPECT_STREQ (number, "0.5");

    // The language was still found, without changing the locale.
    EXPECT_EQ (juce::SystemStats::getUserLanguage(), "de");

    ::unsetenv ("LC_ALL");
    ::unsetenv ("LOCPATH");
}
