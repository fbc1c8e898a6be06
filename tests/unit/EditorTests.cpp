// The editor as JUCE's plug-in client builds it: a real processor's createEditor, the
// children it holds, and what reaches the host through the two parameters.
#include "BinaryData.h"
#include "HostEvents.h"
#include "MessagePump.h"
#include "NuvloxEditor.h"
#include "NuvloxProcessor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace
{
// The editor's children in the order JUCE keeps them: the control, the button above
// it, and the tooltip window, which JUCE holds always on top of its siblings.
struct OpenEditor
{
    // The child pointers are filled only when the editor has exactly three children, and each cast
    // gives null when the child at that place is of another type. A changed count or order thus
    // shows up as complete() returning false.
    explicit OpenEditor (NuvloxProcessor& p)
        : editor (p.createEditorIfNeeded())
    {
        if (editor->getNumChildComponents() == 3)
        {
            control = dynamic_cast<VaelControl*> (editor->getChildComponent (0));
            button = dynamic_cast<juce::TextButton*> (editor->getChildComponent (1));
            tooltips = dynamic_cast<juce::TooltipWindow*> (editor->getChildComponent (2));
        }
    }

    // As a host's wrapper does: tell the processor before deleting its editor.
    ~OpenEditor()
    {
        // This body runs before the members are destroyed, so the editor is still alive for the
        // call. The processor then forgets it; otherwise createEditorIfNeeded would hand the next
        // OpenEditor on the same processor a pointer to a deleted editor.
        if (editor != nullptr)
            editor->processor.editorBeingDeleted (editor.get());
    }

    // A copy would report the same editor as deleted twice.
    OpenEditor (const OpenEditor&) = delete;
    OpenEditor& operator= (const OpenEditor&) = delete;

    // Tests assert this before they follow the child pointers, which stay null when the editor is
    // not built as expected.
    bool complete() const { return tooltips != nullptr && control != nullptr && button != nullptr; }

    // Owned here; the three pointers after it are borrowed from its child list and must not be
    // used once it is gone.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::TooltipWindow* tooltips = nullptr;
    VaelControl* control = nullptr;
    juce::TextButton* button = nullptr;
};

// The id must name an existing parameter: getParameter gives null for an unknown one, and the
// result is dereferenced at once.
juce::RangedAudioParameter& parameter (NuvloxProcessor& p, const char* id) { return *p.parameters.getParameter (id); }

// A processor with its editor open and a host listening to it.
class EditorInHost : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use the
    // child pointers without checking again.
    void SetUp() override { ASSERT_TRUE (open.complete()); }

    // Declaration order matters: the editor needs a living processor, and the log starts after the
    // editor is open, so nothing sent while opening appears in it. Destruction runs the other way:
    // log, editor, processor.
    NuvloxProcessor processor;
    OpenEditor open { processor };
    HostEvents log { processor };
    const int wetIndex = parameter (processor, "wet").getParameterIndex();
};

// Sends a bare value with no gesture begun or ended around it, which is how the log tells
// automation from a user's click. The value is normalised to 0..1.
void setFromHost (NuvloxProcessor& p, const char* id, float normalised)
{
    parameter (p, id).setValueNotifyingHost (normalised);
}

// Per channel within a few steps: JUCE's software renderer rounds when it blends.
::testing::AssertionResult coloursClose (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    // With the default tolerance of 3, channel values 100 and 103 match while 100 and 104 do not.
    const auto near = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };
    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
        && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
}
} // namespace

TEST (Editor, OpensAtFixedSizeWithChildrenInPlace)
{
    NuvloxProcessor processor;
    OpenEditor open (processor);
    ASSERT_TRUE (open.complete()) << "children must be: aperture control, button, tooltip window";

    EXPECT_EQ (open.editor->getBounds(), juce::Rectangle<int> (0, 0, 720, 480));
    EXPECT_FALSE (open.editor->isResizable());
    // Centred across the editor: 105 + 510 = 615 leaves 105 of the 720 on the right.
    EXPECT_EQ (open.control->getBounds(), juce::Rectangle<int> (105, 140, 510, 255));
    // As far from the right edge as from the top: 632 + 66 = 698 leaves 22 of the 720.
    EXPECT_EQ (open.button->getBounds(), juce::Rectangle<int> (632, 22, 66, 30));

    EXPECT_TRUE (open.control->isVisible());
    EXPECT_TRUE (open.button->isVisible());
    EXPECT_FALSE (open.tooltips->isVisible());
    EXPECT_EQ (open.tooltips->getParentComponent(), open.editor.get());
    EXPECT_EQ (open.button->getButtonText(), "WET");
    EXPECT_EQ (open.button->getName(), "WET");
    EXPECT_TRUE (open.button->getClickingTogglesState());
    EXPECT_EQ (processor.getActiveEditor(), open.editor.get());

    // A host that offers another size gets the fixed one back.
    open.editor->setSize (1000, 700);
    EXPECT_EQ (open.control->getBounds(), juce::Rectangle<int> (105, 140, 510, 255));
    EXPECT_EQ (open.button->getBounds(), juce::Rectangle<int> (632, 22, 66, 30));
}

TEST (Editor, ButtonShowsTheStateWetHadWhenOpened)
{
    const struct
    {
        bool wet;
        juce::uint32 face;
    } cases[] = { { false, 0xffd9cfb8 }, { true, 0xffdf985e } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wet ? "wet on" : "wet off");
        NuvloxProcessor processor;
        // Set before the editor exists, and no message loop runs afterwards, so the button must
        // pick the state up while it is being built.
        setFromHost (processor, "wet", c.wet ? 1.0f : 0.0f);
        OpenEditor open (processor);
        ASSERT_TRUE (open.complete());

        EXPECT_EQ (open.button->getToggleState(), c.wet);
        EXPECT_EQ (open.button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xffd9cfb8));
        EXPECT_EQ (open.button->findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffdf985e));
        EXPECT_EQ (open.button->findColour (juce::TextButton::textColourOffId), juce::Colours::black);
        EXPECT_EQ (open.button->findColour (juce::TextButton::textColourOnId), juce::Colours::black);

        // As drawn by the default look: the face in the state's colour (which that look mutes
        // slightly), and dark text where the default would be light.
        const auto image = open.button->createComponentSnapshot (open.button->getLocalBounds());
        EXPECT_TRUE (coloursClose (image.getPixelAt (6, 15), juce::Colour (c.face).withMultipliedSaturation (0.9f)));

        // The darkest pixel counts, not an average: smoothed letter edges blend with the face, and
        // only the inside of a stroke comes near black.
        float darkest = 1.0f;
        for (int y = 5; y < 25; ++y)
            for (int x = 15; x < 51; ++x)
                darkest = std::min (darkest, image.getPixelAt (x, y).getPerceivedBrightness());
        EXPECT_LT (darkest, 0.2f) << "no black text on the face";
    }
}

TEST_F (EditorInHost, ClickWritesWetInOneGesturePerClick)
{
    using K = HostEvents::Kind;
    for (const bool expectedOn : { true, false })
    {
        SCOPED_TRACE (expectedOn ? "click to on" : "click to off");
        // triggerClick posts the click instead of performing it, hence the wait for the toggle
        // state before anything is checked.
        open.button->triggerClick();
        ASSERT_TRUE (MessagePump::runUntil ([&] { return open.button->getToggleState() == expectedOn; }));

        const std::vector<HostEvents::Event> expected { { K::begin, wetIndex, 0.0f },
                                                     { K::value, wetIndex, expectedOn ? 1.0f : 0.0f },
                                                     { K::end, wetIndex, 0.0f } };
        // take() empties the log, so the second click is compared with its own three events alone.
        // Matching the whole list also rules out an extra write echoed back by the parameter's
        // change.
        EXPECT_EQ (log.take(), expected);
        EXPECT_EQ (parameter (processor, "wet").getValue(), expectedOn ? 1.0f : 0.0f);
        EXPECT_EQ (processor.parameters.getRawParameterValue ("wet")->load(), expectedOn ? 1.0f : 0.0f);
    }
}

TEST_F (EditorInHost, HostAutomationFlipsButtonWithoutWriteBack)
{
    using K = HostEvents::Kind;

    // From the message thread the attachment follows at once.
    setFromHost (processor, "wet", 1.0f);
    EXPECT_TRUE (open.button->getToggleState());
    // Gives a late write from the button time to arrive; without it the check below could pass
    // before an echo was sent.
    MessagePump::runFor (50);
    EXPECT_EQ (log.take(), (std::vector<HostEvents::Event> { { K::value, wetIndex, 1.0f } }));

    // From another thread it follows once the message loop has run.
    std::thread automation ([&] { setFromHost (processor, "wet", 0.0f); });
    // Joined before the loop runs, so the parameter already holds its new value and only the
    // button's update is still to be waited for.
    automation.join();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return ! open.button->getToggleState(); }));
    MessagePump::runFor (50);
    EXPECT_EQ (log.take(), (std::vector<HostEvents::Event> { { K::value, wetIndex, 0.0f } }));
    EXPECT_EQ (parameter (processor, "wet").getValue(), 0.0f);
}

TEST (Editor, TooltipsComeFromTheControlOnly)
{
    NuvloxProcessor processor;
    setFromHost (processor, "vael", 0.5f);
    OpenEditor open (processor);
    ASSERT_TRUE (open.complete());

    EXPECT_EQ (open.control->getTooltip(), "VAEL 50.0%");
    EXPECT_TRUE (open.button->getTooltip().isEmpty());
    // JUCE's tooltip window asks the component under the mouse for a tip only if it is a
    // TooltipClient.
    EXPECT_EQ (dynamic_cast<juce::TooltipClient*> (open.editor.get()), nullptr) << "the editor itself shows no tip";
}

TEST (Editor, OpeningAndClosingLeavesParametersAndHostAlone)
{
    NuvloxProcessor processor;
    setFromHost (processor, "vael", 0.3f);
    setFromHost (processor, "wet", 1.0f);
    // Created after the two writes above, so the log must stay empty to the end.
    HostEvents log (processor);

    for (int i = 0; i < 60; ++i)
    {
        OpenEditor open (processor);
        ASSERT_TRUE (open.complete());
        EXPECT_TRUE (open.button->getToggleState());
        // Six of the 60 rounds run the loop; the others close the editor at once, with whatever it
        // had posted or started still pending.
        if (i % 10 == 0)
            MessagePump::runFor (40); // let the control's timer and the attachment run
    }

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    // Compared with a tolerance because 0.3 may be rounded on its way through the parameter's
    // range; wet's 1.0 below is compared exactly.
    EXPECT_FLOAT_EQ (parameter (processor, "vael").getValue(), 0.3f);
    EXPECT_EQ (parameter (processor, "wet").getValue(), 1.0f);
    EXPECT_TRUE (log.take().empty()) << "an editor that only opens and closes must not talk to the host";
}

TEST (Editor, ManyEditorsOfManyProcessorsStayApart)
{
    constexpr int count = 6;
    // Declared before the editors and so destroyed after them: each editor's destructor still
    // calls its processor.
    std::vector<std::unique_ptr<NuvloxProcessor>> processors;
    std::vector<std::unique_ptr<OpenEditor>> editors;
    for (int i = 0; i < count; ++i)
    {
        processors.push_back (std::make_unique<NuvloxProcessor>());
        editors.push_back (std::make_unique<OpenEditor> (*processors.back()));
        ASSERT_TRUE (editors.back()->complete());
    }

    // All open editors share one decoded background: the cache, this copy and one per editor.
    const auto background = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    EXPECT_EQ (background.getReferenceCount(), 2 + count);

    // Two editors are switched on by different routes, automation for 2 and a click for 4, so that
    // a mix-up in either would show in the four left off.
    std::thread automation ([&] { setFromHost (*processors[2], "wet", 1.0f); });
    automation.join();
    editors[4]->button->triggerClick();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return editors[2]->button->getToggleState() && editors[4]->button->getToggleState(); }));
    MessagePump::runFor (50);

    for (int i = 0; i < count; ++i)
    {
        const bool on = i == 2 || i == 4;
        EXPECT_EQ (editors[(size_t) i]->button->getToggleState(), on) << "editor " << i;
        EXPECT_EQ (parameter (*processors[(size_t) i], "wet").getValue(), on ? 1.0f : 0.0f) << "processor " << i;
    }

    // Closing some leaves the others working.
    for (int i = 0; i < count; i += 2)
        editors[(size_t) i].reset();
    // Editor 3 survives the loop above, which closes 0, 2 and 4. This write comes from the message
    // thread, so its button follows without running the loop.
    setFromHost (*processors[3], "wet", 1.0f);
    EXPECT_TRUE (editors[3]->button->getToggleState());

    // Three editors remain, so the count falls from 8 to 5.
    EXPECT_EQ (background.getReferenceCount(), 2 + count / 2) << "a closed editor still holds its picture";
}
