// The real editor in a window, met as JUCE's accessibility clients meet it (the handlers JUCE makes
// for components on a screen, their children, values, states and actions) and as a keyboard
// user meets it (focus moved by Tab and Shift-Tab, keys acting where the focus is).
#include "HostEvents.h"
#include "MessagePump.h"
#include "NuvloxEditor.h"
#include "NuvloxProcessor.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

// After JUCE: Xlib's macros (None, Bool...) would clash with its names; its event type KeyPress
// does with juce::KeyPress below.
#include <X11/Xlib.h>
#undef KeyPress

namespace
{
// Without a window manager JUCE's window properties may name atoms nobody made; a host goes on.
int ignoreXError (::Display*, XErrorEvent*) { return 0; }

using K = HostEvents::Kind;

class EditorOnScreen : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static const VirtualDisplay display;
        ASSERT_TRUE (display.getError().empty()) << display.getError();
        XSetErrorHandler (ignoreXError);
    }

    void SetUp() override
    {
        vael.setValueNotifyingHost (0.25f);
        editor.reset (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (editor->getNumChildComponents(), 3);
        control = dynamic_cast<VaelControl*> (editor->getChildComponent (0));
        button = dynamic_cast<juce::TextButton*> (editor->getChildComponent (1));
        ASSERT_NE (control, nullptr);
        ASSERT_NE (button, nullptr);

        editor->setTopLeftPosition ({ 40, 40 });
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (MessagePump::runUntil ([this] { return editor->isShowing() && editor->getWindowHandle() != nullptr; }, 5000))
            << "the editor's window never appeared";

        log.emplace (processor);
    }

    void TearDown() override
    {
        log.reset();
        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    // The focus in the editor's window, as when the user clicks into the host's plug-in window:
    // JUCE hands it to the first element in the order.
    void focusTheWindow()
    {
        ASSERT_TRUE (MessagePump::runUntil ([this]
        {
            editor->grabKeyboardFocus();
            return editor->getPeer() != nullptr && editor->getPeer()->isFocused() && editor->hasKeyboardFocus (true);
        }, 5000)) << "the window never took the keyboard focus";
    }

    // A key as the window receives it from the system.
    bool press (int keyCode, int modifiers = 0)
    {
        return editor->getPeer()->handleKeyPress (juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0));
    }

    juce::AccessibilityHandler* accessible (juce::Component& c) const { return c.getAccessibilityHandler(); }

    std::vector<HostEvents::Event> heardFor (const juce::AudioProcessorParameter& p)
    {
        std::vector<HostEvents::Event> mine;
        for (const auto& e : log->take())
            if (e.index == p.getParameterIndex())
                mine.push_back (e);
        return mine;
    }

    NuvloxProcessor processor;
    juce::RangedAudioParameter& vael = *processor.parameters.getParameter ("vael");
    juce::RangedAudioParameter& wet = *processor.parameters.getParameter ("wet");
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    VaelControl* control = nullptr;
    juce::TextButton* button = nullptr;
    std::optional<HostEvents> log;
};

juce::MouseEvent mouseAt (VaelControl& control, float y)
{
    const juce::Point<float> position { 255.0f, y };
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &control, &control, now, position, now, 1, false };
}
} // namespace

TEST_F (EditorOnScreen, ScreenReadersFindTheSliderThenTheToggle)
{
    auto* panel = accessible (*editor);
    ASSERT_NE (panel, nullptr);

    // In the order a screen reader walks them; the hidden tooltip window is not among them.
    const auto children = panel->getChildren();
    ASSERT_EQ (children.size(), 2u);
    EXPECT_EQ (&children[0]->getComponent(), control);
    EXPECT_EQ (&children[1]->getComponent(), button);

    const auto* slider = children[0];
    EXPECT_EQ (slider->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (slider->getTitle(), "VAEL");
    EXPECT_EQ (slider->getDescription(), "Drag up to open; double-click resets to 50 percent");
    ASSERT_NE (slider->getValueInterface(), nullptr);
    EXPECT_EQ (slider->getValueInterface()->getCurrentValueAsString(), "25.0 %");
    EXPECT_EQ (slider->getParent(), panel);

    // JUCE's form of a toggling button: a button that is checkable and says whether it is on.
    const auto* toggle = children[1];
    EXPECT_EQ (toggle->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (toggle->getTitle(), "WET");
    EXPECT_TRUE (toggle->getCurrentState().isCheckable());
    EXPECT_FALSE (toggle->getCurrentState().isChecked());
    EXPECT_TRUE (toggle->getActions().contains (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (toggle->getActions().contains (juce::AccessibilityActionType::press));
}

TEST_F (EditorOnScreen, WetsToggleStateFollowsTheParameterAndItsToggleIsOneGesture)
{
    auto* toggle = accessible (*button);
    ASSERT_NE (toggle, nullptr);

    // Automation from another thread reaches the state once the message loop has run.
    std::thread automation ([this] { wet.setValueNotifyingHost (1.0f); });
    automation.join();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return toggle->getCurrentState().isChecked(); }));
    ASSERT_NE (toggle->getValueInterface(), nullptr);
    EXPECT_EQ (toggle->getValueInterface()->getCurrentValueAsString(), "On");
    log->take();

    // A screen reader's toggle writes wet off in one gesture.
    ASSERT_TRUE (toggle->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (MessagePump::runUntil ([this] { return std::equal_to<float>{} (wet.getValue(), 0.0f); }));
    MessagePump::runFor (50);
    const auto index = wet.getParameterIndex();
    EXPECT_EQ (heardFor (wet), (std::vector<HostEvents::Event> { { K::begin, index, 0.0f }, { K::value, index, 0.0f }, { K::end, index, 0.0f } }));
    EXPECT_FALSE (toggle->getCurrentState().isChecked());

    // And its press likewise, back on.
    ASSERT_TRUE (toggle->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (MessagePump::runUntil ([this] { return std::equal_to<float>{} (wet.getValue(), 1.0f); }));
    MessagePump::runFor (50);
    EXPECT_EQ (heardFor (wet), (std::vector<HostEvents::Event> { { K::begin, index, 0.0f }, { K::value, index, 1.0f }, { K::end, index, 0.0f } }));
}

TEST_F (EditorOnScreen, AValueSetByAScreenReaderReachesTheParameterAndTheHostAsOneGesture)
{
    auto* slider = accessible (*control);
    ASSERT_NE (slider, nullptr);
    ASSERT_NE (slider->getValueInterface(), nullptr);

    slider->getValueInterface()->setValue (70.0);
    EXPECT_FLOAT_EQ (vael.getValue(), 0.7f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("vael")->load(), 70.0f);
    const auto index = vael.getParameterIndex();
    EXPECT_EQ (heardFor (vael), (std::vector<HostEvents::Event> { { K::begin, index, 0.0f }, { K::value, index, vael.getValue() }, { K::end, index, 0.0f } }));

    // Typed, the same road.
    slider->getValueInterface()->setValueAsString ("12.5 %");
    EXPECT_FLOAT_EQ (vael.getValue(), 0.125f);
    EXPECT_EQ (heardFor (vael), (std::vector<HostEvents::Event> { { K::begin, index, 0.0f }, { K::value, index, vael.getValue() }, { K::end, index, 0.0f } }));

    // The new value reaches the screen by the usual road: the next tick paints it.
    EXPECT_TRUE (MessagePump::runUntil ([this] { return std::equal_to<float>{} (control->getDisplayedValue(), vael.getValue()); }));
    EXPECT_EQ (slider->getValueInterface()->getCurrentValueAsString(), "12.5 %");
}

TEST_F (EditorOnScreen, ScreenReadersHearOfEveryChangeOnTheMessageThread)
{
    auto* slider = accessible (*control);
    ASSERT_NE (slider, nullptr);
    auto& value = *slider->getValueInterface();

    // Nothing moves, nothing is said.
    MessagePump::runFor (100);
    auto notices = control->getValueNoticeCount();
    MessagePump::runFor (200);
    EXPECT_EQ (control->getValueNoticeCount(), notices);

    const auto heardNewValue = [&]
    {
        const auto heard = MessagePump::runUntil ([&] { return control->getValueNoticeCount() > notices; });
        notices = control->getValueNoticeCount();
        return heard;
    };

    // A drag: each step is heard as the loop delivers it.
    control->mouseDown (mouseAt (*control, 200.0f));
    for (const auto y : { 174.0f, 148.0f })
    {
        control->mouseDrag (mouseAt (*control, y));
        EXPECT_TRUE (heardNewValue()) << "drag to " << y;
    }
    control->mouseUp (mouseAt (*control, 148.0f));
    EXPECT_EQ (value.getCurrentValueAsString(), "45.0 %");

    // Automation from the host's own thread: the notice waits for the message thread.
    std::thread automation ([this] { vael.setValueNotifyingHost (0.8f); });
    automation.join();
    EXPECT_EQ (control->getValueNoticeCount(), notices) << "told from the automation thread";
    EXPECT_TRUE (heardNewValue());
    EXPECT_EQ (value.getCurrentValueAsString(), "80.0 %");

    // A preset (a restored state) likewise.
    vael.setValueNotifyingHost (0.3f);
    juce::MemoryBlock preset;
    processor.getStateInformation (preset);
    vael.setValueNotifyingHost (0.9f);
    EXPECT_TRUE (heardNewValue());
    processor.setStateInformation (preset.getData(), (int) preset.getSize());
    EXPECT_TRUE (heardNewValue());
    EXPECT_EQ (value.getCurrentValueAsString(), "30.0 %");

    // A drift too small to change what is read is not announced.
    vael.setValueNotifyingHost (vael.getValue() + 0.0002f);
    MessagePump::runFor (200);
    EXPECT_EQ (control->getValueNoticeCount(), notices);
}

TEST_F (EditorOnScreen, TabGoesVaelThenWetAndShiftTabBack)
{
    // Accessibility clients and the keyboard walk the same order.
    const auto order = editor->createKeyboardFocusTraverser()->getAllComponents (editor.get());
    EXPECT_EQ (order, (std::vector<juce::Component*> { control, button }));

    focusTheWindow();
    EXPECT_TRUE (control->hasKeyboardFocus (false)) << "the first in the order takes the window's focus";

    const struct { int modifiers; juce::Component* lands; } steps[] = {
        { 0, button }, { 0, control }, { juce::ModifierKeys::shiftModifier, button },
        { juce::ModifierKeys::shiftModifier, control },
    };
    for (const auto& step : steps)
    {
        EXPECT_TRUE (press (juce::KeyPress::tabKey, step.modifiers));
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), step.lands)
            << (step.modifiers != 0 ? "Shift-Tab" : "Tab") << " to " << step.lands->getName();
        EXPECT_TRUE (accessible (*step.lands)->hasFocus (false));
    }
}

TEST_F (EditorOnScreen, KeysActWhereTheFocusIsAndTheFocusShowsWhereTheKeyboardBroughtIt)
{
    focusTheWindow();
    MessagePump::runFor (50);
    // The window's activation (a click into the host's window, say) draws nothing.
    EXPECT_FALSE (control->isShowingFocus());

    // VAEL by Tab: the loop round the eye, and the arrows step it.
    press (juce::KeyPress::tabKey);
    press (juce::KeyPress::tabKey);
    ASSERT_TRUE (control->hasKeyboardFocus (false));
    EXPECT_TRUE (control->isShowingFocus());
    log->take();
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    const auto vaelIndex = vael.getParameterIndex();
    EXPECT_EQ (heardFor (vael), (std::vector<HostEvents::Event> { { K::begin, vaelIndex, 0.0f }, { K::value, vaelIndex, vael.getValue() }, { K::end, vaelIndex, 0.0f } }));
    EXPECT_FLOAT_EQ (vael.getValue(), 0.26f);

    // A mouse press takes the loop away; the next key brings it back.
    control->mouseDown (mouseAt (*control, 100.0f));
    control->mouseUp (mouseAt (*control, 100.0f));
    EXPECT_FALSE (control->isShowingFocus());
    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_TRUE (control->isShowingFocus());
    EXPECT_FLOAT_EQ (vael.getValue(), 0.25f);
    log->take();

    // WET by Tab: its loop instead, and Return flips it in one gesture.
    press (juce::KeyPress::tabKey);
    ASSERT_TRUE (button->hasKeyboardFocus (false));
    EXPECT_FALSE (control->isShowingFocus());
    auto* panel = dynamic_cast<NuvloxEditor*> (editor.get());
    EXPECT_TRUE (MessagePump::runUntil ([panel] { return panel->isShowingWetFocus(); }));
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_TRUE (MessagePump::runUntil ([this] { return std::equal_to<float>{} (wet.getValue(), 1.0f); }));
    MessagePump::runFor (50);
    const auto wetIndex = wet.getParameterIndex();
    EXPECT_EQ (heardFor (wet), (std::vector<HostEvents::Event> { { K::begin, wetIndex, 0.0f }, { K::value, wetIndex, 1.0f }, { K::end, wetIndex, 0.0f } }));
    EXPECT_FLOAT_EQ (vael.getValue(), 0.25f) << "an arrow reached VAEL while WET had the focus";

    // Arrows on WET are not VAEL's; a click on WET would leave the focus where it is.
    EXPECT_FALSE (button->getMouseClickGrabsKeyboardFocus());
    press (juce::KeyPress::upKey);
    EXPECT_FLOAT_EQ (vael.getValue(), 0.25f);
    press (juce::KeyPress::tabKey);
    ASSERT_TRUE (control->hasKeyboardFocus (false));
    EXPECT_TRUE (MessagePump::runUntil ([panel] { return ! panel->isShowingWetFocus(); }));
}
