// The aperture control's input handling and refresh, driven with JUCE's own event values (MouseEvent, MouseWheelDetails, KeyPress)
// and judged by what a host would see: the gestures and values the processor reports.
#include "HostEvents.h"
#include "NuvloxProcessor.h"
#include "VaelControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
// One thing the host is told about vael.
struct HostEvent
{
    char kind; // 'b' gesture begin, 'v' value, 'e' gesture end
    // Begin and end events keep 0 here. sameLog compares the value of every event, so a gesture
    // event that arrived with another value would count as a mismatch.
    float value = 0.0f;
};

// Gives a log such as "b v0.500000 e " for failure messages. std::to_string writes six decimals,
// which suits the 1.0e-6 tolerance in sameLog; an empty log gives an empty string.
std::string describe (const std::vector<HostEvent>& log)
{
    std::string text;
    for (const auto& event : log)
        text += event.kind == 'v' ? "v" + std::to_string (event.value) + " " : std::string (1, event.kind) + " ";
    return text;
}

// Order and length count as much as the values: an extra or missing event fails even when the
// final value is right. The small tolerance absorbs float rounding in sums such as 0.3 + 0.01.
bool sameLog (const std::vector<HostEvent>& actual, const std::vector<HostEvent>& expected)
{
    if (actual.size() != expected.size())
        return false;

    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i].kind != expected[i].kind || std::abs (actual[i].value - expected[i].value) > 1.0e-6f)
            return false;

    return true;
}

// The member order matters. Members are destroyed from the bottom up, so the listener goes first,
// then the control, and the processor that owns the parameter goes last. A gesture closed by the
// control's destructor at that point is no longer heard, so a test of it has to reset the control
// itself while the rig is alive.
struct Rig
{
    NuvloxProcessor processor;
    juce::RangedAudioParameter& vael = *processor.parameters.getParameter ("vael");
    // Held by pointer so that the control can be built after the start value is set, and destroyed
    // by a test before the rest of the rig.
    std::unique_ptr<VaelControl> control;
    // Listens where the host listens: on the processor.
    std::optional<HostEvents> host;

    // The start value is written before the control exists, so the control has to pick it up by
    // itself, and before the listener is attached, so this write is not in the log.
    explicit Rig (float start)
    {
        vael.setValueNotifyingHost (start);
        control = std::make_unique<VaelControl> (vael);
        // Twice as wide as high. The mouse events use x = 255, the horizontal middle of this
        // width.
        control->setSize (510, 255);
        host.emplace (processor);
    }

    // What the host has been told about vael so far.
    const std::vector<HostEvent>& told()
    {
        // Indexed by the numeric value of HostEvents::Kind, so the letters must stay in the order
        // of that enum. A wrong order would turn values into gesture ends without any compile
        // error.
        const char kinds[] = { 'b', 'v', 'e' };
        // Events of other parameters are dropped here, so the expected logs speak of vael alone.
        for (const auto& e : host->take())
            if (e.index == vael.getParameterIndex())
                log.push_back ({ kinds[(int) e.kind], e.value });
        // The log grows over the life of the rig and is never cleared. That lets one assertion
        // call told() twice, once to compare and once to print, and see the same events both
        // times.
        return log;
    }

private:
    std::vector<HostEvent> log;
};

// The event gives its own position as the mouse-down position too, and says the mouse was not
// dragged. JUCE's distance from the drag start is therefore 0 in each event, and the control has
// to work out travel from the y of successive events.
juce::MouseEvent mouseEvent (VaelControl& control, float y, juce::ModifierKeys mods, int clicks = 1)
{
    const juce::Point<float> position { 255.0f, y };
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &control, &control, now, position, now, clicks, false };
}

juce::MouseWheelDetails wheelDetails (float deltaY, bool reversed)
{
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = deltaY;
    // JUCE sets this flag when the system's scroll direction is inverted ("natural" scrolling);
    // deltaY itself stays as passed.
    wheel.isReversed = reversed;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}

// One user input, as JUCE would deliver it to the control.
struct Input
{
    enum Kind { press, drag, release, doubleClick, wheel, key, hostSets, accessibleSet, accessibleType } kind;
    float amount = 0.0f; // y for mouse events, deltaY for the wheel, the value for hostSets
    bool shift = false;
    bool reversed = false;
    int keyCode = 0;
    // Filled in by key() alone. deliver dereferences it for key inputs, so a key input must be
    // built through that helper.
    std::optional<bool> keyUsed = {};
    double percent = 0.0;    // what a screen reader sets
    juce::String typed = {}; // what a screen reader types
};

// These helpers fill Input by position: kind, amount, shift, reversed, keyCode, keyUsed. Moving a
// field means changing them too, since several neighbours would still convert silently.
Input press (float y) { return { Input::press, y }; }
Input drag (float y, bool shift = false) { return { Input::drag, y, shift }; }
// The default of 0 is far from where the drags end, which shows that a release adds no travel:
// after drag (135), release() must not produce another value.
Input release (float y = 0.0f) { return { Input::release, y }; }
Input doubleClick() { return { Input::doubleClick, 100.0f }; }
Input wheel (float deltaY, bool shift = false, bool reversed = false) { return { Input::wheel, deltaY, shift, reversed }; }
// The flag used is the answer expected from keyPressed, not an input to the control.
Input key (int code, bool used, bool shift = false) { return { Input::key, 0.0f, shift, false, code, used }; }
Input hostSets (float value) { return { Input::hostSets, value }; }
// percent comes after fields that do not apply here, so it is set by name rather than by position.
Input accessibleSet (double percent) { Input i { Input::accessibleSet }; i.percent = percent; return i; }
Input accessibleType (const char* text) { Input i { Input::accessibleType }; i.typed = text; return i; }

// The control's value as JUCE's accessibility clients meet it (UI Automation's RangeValue, macOS'
// accessibility value), through the handler JUCE would ask the control for.
juce::AccessibilityValueInterface& accessibleValue (juce::AccessibilityHandler& handler)
{
    auto* value = handler.getValueInterface();
    EXPECT_NE (value, nullptr) << "the control has no value for screen readers";
    // The interface belongs to the handler, so callers must keep the handler alive as long as they
    // use this reference.
    return *value;
}

// Calls the control's handlers directly, on the calling thread and without a window or message
// loop. The effect of an input is therefore complete when this returns, and no timer tick slips in
// between two inputs.
void deliver (Rig& rig, const Input& input)
{
    auto& control = *rig.control;
    const juce::ModifierKeys button { juce::ModifierKeys::leftButtonModifier };
    const auto mods = input.shift ? button.withFlags (juce::ModifierKeys::shiftModifier) : button;

    switch (input.kind)
    {
        case Input::press:       control.mouseDown (mouseEvent (control, input.amount, mods)); break;
        case Input::drag:        control.mouseDrag (mouseEvent (control, input.amount, mods)); break;
        case Input::release:     control.mouseUp (mouseEvent (control, input.amount, {})); break;
        case Input::doubleClick: control.mouseDoubleClick (mouseEvent (control, input.amount, {}, 2)); break;
        case Input::wheel:
        {
            // The wheel reads the live modifier state, not the event's.
            const auto before = juce::ModifierKeys::currentModifiers;
            // Shift alone, without the mouse button that press and drag carry.
            juce::ModifierKeys::currentModifiers = input.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
            control.mouseWheelMove (mouseEvent (control, 100.0f, {}), wheelDetails (input.amount, input.reversed));
            // currentModifiers is a static shared by the whole program. Left at Shift, it would
            // leak into later inputs and tests.
            juce::ModifierKeys::currentModifiers = before;
            break;
        }
        case Input::key:
        {
            const juce::KeyPress keyPress (input.keyCode, juce::ModifierKeys (input.shift ? juce::ModifierKeys::shiftModifier : 0), 0);
            const auto used = control.keyPressed (keyPress);
            // keyPressed tells JUCE whether the key was consumed; with false, JUCE offers it to
            // other components. A wrong answer is reported but does not stop the rest of the
            // sequence.
            EXPECT_EQ (used, *input.keyUsed) << "key " << input.keyCode;
            break;
        }
        case Input::hostSets:
        {
            // Automation the host sends on its own: not part of what the control tells the host.
            rig.told();
            rig.vael.setValueNotifyingHost (input.amount);
            // Throws away the host's own change. The told() call above has already moved earlier
            // events into the log, so for press, hostSets (0.7f) the gesture begin is kept and
            // just the 0.7 is lost.
            rig.host->take();
            break;
        }
        case Input::accessibleSet:
        case Input::accessibleType:
        {
            // A new handler for each input, kept in a local so that it outlives the value
            // interface used below.
            const auto handler = control.createAccessibilityHandler();
            auto& value = accessibleValue (*handler);
            // Two ways in: a number goes through setValue, typed text through setValueAsString,
            // which has parsing of its own to test.
            if (input.kind == Input::accessibleSet)
                value.setValue (input.percent);
            else
                value.setValueAsString (input.typed);
            break;
        }
    }
}

struct InteractionCase
{
    const char* name;
    float start;
    std::vector<Input> inputs;
    std::vector<HostEvent> expected;
};

const HostEvent begin { 'b' }, end { 'e' };
HostEvent value (float v) { return { 'v', v }; }

void runCases (const std::vector<InteractionCase>& cases)
{
    for (const auto& c : cases)
    {
        // A new rig for each case, so no value, open gesture or log entry carries over from the
        // case before.
        Rig rig (c.start);
        for (const auto& input : c.inputs)
            deliver (rig, input);

        // The log is read while the control is still alive. A gesture that would be closed by its
        // destructor alone shows up here as a missing end.
        EXPECT_TRUE (sameLog (rig.told(), c.expected))
            << c.name << "\n  got:      " << describe (rig.told()) << "\n  expected: " << describe (c.expected);
    }
}
} // namespace

// y grows downward, so moving up raises the value. 260 px sweep the range: 130 / 260 = 0.5. With
// Shift it takes 1600 px: 130 / 1600 = 0.08125. In "steps add up", 26 px give 0.1 and the next 39
// px give 0.15 more, 0.25 in all.
TEST (VaelControlInput, MouseDragMapsTravelToValueInOneGesture)
{
    // Each step starts from the parameter's current, clamped value, not from the press. Past the
    // top, the excess travel is forgotten, so 26 px back down from 1.0 gives 0.9 at once. After
    // the host sets 0.7 mid-drag, 26 px up gives 0.8, where a base remembered from the press would
    // give 0.3.
    runCases ({
        { "130 px up from 0", 0.0f, { press (200), drag (70), release (70) }, { begin, value (0.5f), end } },
        { "130 px up with Shift", 0.0f, { press (200), drag (70, true), release (70) }, { begin, value (0.08125f), end } },
        { "steps add up", 0.0f, { press (200), drag (174), drag (135), release() }, { begin, value (0.1f), value (0.25f), end } },
        { "down closes", 0.5f, { press (100), drag (165), release() }, { begin, value (0.25f), end } },
        { "press without movement", 0.3f, { press (100), release (100) }, { begin, end } },
        { "release without press", 0.3f, { release (100) }, {} },
        { "past the top, then back down at once", 0.9f,
          { press (200), drag (100), drag (40), drag (66), release() },
          { begin, value (1.0f), value (1.0f), value (0.9f), end } },
        { "past the bottom holds 0", 0.1f, { press (0), drag (250), release() }, { begin, value (0.0f), end } },
        { "host change mid-drag is the base of the next step", 0.2f,
          { press (100), hostSets (0.7f), drag (74), release() },
          { begin, value (0.8f), end } },
    });
}

// A full unit of deltaY is worth 0.12, or 0.02 with Shift: 0.5 moves 0.2 to 0.26 or to 0.21. The
// reversed flag flips the sign, giving 0.14 and 0.19. While a drag is held the wheel is ignored
// altogether, so its notch is not applied later either.
TEST (VaelControlInput, WheelActsOnlyBetweenDrags)
{
    runCases ({
        { "during a drag: nothing", 0.2f, { press (100), wheel (0.5f), release() }, { begin, end } },
        { "after the release", 0.2f, { press (100), release(), wheel (0.5f) }, { begin, end, begin, value (0.26f), end } },
        { "with Shift", 0.2f, { wheel (0.5f, true) }, { begin, value (0.21f), end } },
        { "reversed", 0.2f, { wheel (0.5f, false, true) }, { begin, value (0.14f), end } },
        { "reversed with Shift", 0.2f, { wheel (0.5f, true, true) }, { begin, value (0.19f), end } },
        { "clamped at the top", 0.95f, { wheel (1.0f) }, { begin, value (1.0f), end } },
        { "zero delta still a gesture", 0.4f, { wheel (0.0f) }, { begin, value (0.4f), end } },
    });
}

// Shift makes drags and the wheel finer but leaves the key step at 0.01. Results are clamped, so
// 0.005 - 0.01 writes 0, and a key at the limit still counts as used and still reports a gesture.
TEST (VaelControlInput, ArrowKeysStepByOneHundredthWhateverTheModifiers)
{
    using juce::KeyPress;
    // In the last case the key moves 0.3 to 0.31 inside the drag's gesture, and the following 26
    // px start from there: 0.31 + 0.1 = 0.41. One begin and one end enclose both values.
    runCases ({
        { "up", 0.3f, { key (KeyPress::upKey, true) }, { begin, value (0.31f), end } },
        { "right", 0.3f, { key (KeyPress::rightKey, true) }, { begin, value (0.31f), end } },
        { "down", 0.3f, { key (KeyPress::downKey, true) }, { begin, value (0.29f), end } },
        { "left", 0.3f, { key (KeyPress::leftKey, true) }, { begin, value (0.29f), end } },
        { "Shift with up", 0.3f, { key (KeyPress::upKey, true, true) }, { begin, value (0.31f), end } },
        { "Shift with left", 0.3f, { key (KeyPress::leftKey, true, true) }, { begin, value (0.29f), end } },
        { "up at the top writes 1 again", 1.0f, { key (KeyPress::upKey, true) }, { begin, value (1.0f), end } },
        { "left at 0.005 writes 0", 0.005f, { key (KeyPress::leftKey, true) }, { begin, value (0.0f), end } },
        { "each repeat is its own gesture", 0.5f, { key (KeyPress::upKey, true), key (KeyPress::upKey, true) },
          { begin, value (0.51f), end, begin, value (0.52f), end } },
        { "other keys travel on", 0.3f,
          { key ('a', false), key (KeyPress::spaceKey, false), key (KeyPress::pageUpKey, false),
            key (KeyPress::homeKey, false), key (KeyPress::returnKey, false), key ('a', false, true) },
          {} },
        // Gestures on one parameter never nest: a key press while the mouse holds one joins it.
        { "key during a drag joins its gesture", 0.3f,
          { press (100), key (KeyPress::upKey, true), drag (74), release() },
          { begin, value (0.31f), value (0.41f), end } },
    });
}

TEST (VaelControlInput, DoubleClickResetsToHalfInAGestureOfItsOwn)
{
    // JUCE calls mouseDoubleClick after the second mouseUp, so normally no gesture is open by
    // then. If one is, it must end before the reset begins its own, and the later release must add
    // nothing. The wheel case shows that the drag state is cleared as well: 0.5 + 0.06 = 0.56
    // without any release.
    runCases ({
        { "as JUCE sends it", 0.2f,
          { press (100), release (100), press (100), release (100), doubleClick() },
          { begin, end, begin, end, begin, value (0.5f), end } },
        { "closes a press gesture still open first", 0.9f,
          { press (100), doubleClick(), release (100) },
          { begin, end, begin, value (0.5f), end } },
        { "then a wheel acts again", 0.9f,
          { press (100), doubleClick(), wheel (0.5f) },
          { begin, end, begin, value (0.5f), end, begin, value (0.56f), end } },
    });
}

// A host left with a begin and no end would regard the parameter as still being touched. A control
// destroyed in the middle of a drag therefore has to send the end itself.
TEST (VaelControlInput, DestructionDuringADragClosesTheGesture)
{
    Rig rig (0.0f);
    deliver (rig, press (200));
    deliver (rig, drag (170));
    // Destroys the control alone; the processor and the listener live on, so the closing event can
    // still be recorded. The drag before it covered 200 - 170 = 30 px, hence 30 / 260.
    rig.control.reset();

    EXPECT_TRUE (sameLog (rig.told(), { begin, value (30.0f / 260.0f), end })) << describe (rig.told());

    // The counterpart: without an open gesture, destruction must stay silent, because an unmatched
    // end would be as wrong as a missing one.
    Rig idle (0.4f);
    idle.control.reset();
    EXPECT_TRUE (idle.told().empty()) << describe (idle.told());
}

TEST (VaelControlRefresh, FreshControlShowsTheCurrentValueBeforeTheFirstTick)
{
    Rig rig (0.37f);
    // Compared with what the parameter returns rather than with 0.37, so the check is exact
    // whatever rounding the parameter applies. No timerCallback has run, so the constructor must
    // have read the value.
    EXPECT_EQ (rig.control->getDisplayedValue(), rig.vael.getValue());
    EXPECT_EQ (rig.control->getTooltip(), "VAEL 37.0%");
}

TEST (VaelControlRefresh, TooltipReadsOutEveryTickWithOneDecimal)
{
    struct { float value; const char* text; } cases[] = {
        { 0.0f, "VAEL 0.0%" }, { 0.5f, "VAEL 50.0%" }, { 1.0f, "VAEL 100.0%" },
        { 0.12345f, "VAEL 12.3%" }, { 0.0004f, "VAEL 0.0%" }, { 0.999f, "VAEL 99.9%" },
    };

    // Starts at a value that is not in the table, so the tooltip has to change for the first row
    // too.
    Rig rig (0.8f);
    for (const auto& c : cases)
    {
        rig.vael.setValueNotifyingHost (c.value);
        // Called by hand in place of the running timer, which keeps the test independent of real
        // time.
        rig.control->timerCallback();
        EXPECT_EQ (rig.control->getTooltip(), c.text) << c.value;
    }
}

// The distance is measured from the value last painted, not from the previous tick. Measured tick
// to tick, a drift of 0.00004 would never pass the 0.0001 threshold and the picture would fall
// behind for good.
TEST (VaelControlRefresh, SlowDriftRepaintsOnceItAddsUpPastTheThreshold)
{
    Rig rig (0.5f);
    const auto painted = rig.control->getDisplayedValue();

    // 0.00004 per tick: the first two ticks stay below the threshold, the third passes it.
    float v = painted;
    // After two ticks the drift is 0.00008, still under 0.0001; the third brings it to 0.00012.
    for (int tick = 1; tick <= 2; ++tick)
    {
        v += 0.00004f;
        rig.vael.setValueNotifyingHost (v);
        rig.control->timerCallback();
        EXPECT_EQ (rig.control->getDisplayedValue(), painted) << "tick " << tick;
    }

    v += 0.00004f;
    rig.vael.setValueNotifyingHost (v);
    rig.control->timerCallback();
    EXPECT_EQ (rig.control->getDisplayedValue(), rig.vael.getValue());

    // The tooltip follows every tick, repainted or not.
    Rig tip (0.50046f);
    const auto tipPainted = tip.control->getDisplayedValue();
    EXPECT_EQ (tip.control->getTooltip(), "VAEL 50.0%");
    // A change of 0.00008 is too small to repaint, yet it crosses a rounding edge of the text:
    // 50.046 reads as 50.0 and 50.054 as 50.1.
    tip.vael.setValueNotifyingHost (0.50054f);
    tip.control->timerCallback();
    EXPECT_EQ (tip.control->getDisplayedValue(), tipPainted);
    EXPECT_EQ (tip.control->getTooltip(), "VAEL 50.1%");
}

TEST (VaelControlRefresh, AStepOfExactlyTheThresholdIsNotDrawnAndOneUlpMoreIs)
{
    // Must match the control's own repaint threshold. Starting from 0 makes the distance equal to
    // the value itself, so no subtraction error blurs the boundary.
    constexpr float threshold = 0.0001f;
    Rig rig (0.0f);
    ASSERT_EQ (rig.control->getDisplayedValue(), 0.0f);

    // Returns what the parameter really holds after the write. The assertions on it make sure that
    // conversion through the parameter's range has not shifted a value that is meant to lie
    // exactly on the boundary.
    auto stored = [&] (float candidate) { rig.vael.setValueNotifyingHost (candidate); return rig.vael.getValue(); };

    ASSERT_EQ (stored (threshold), threshold);
    rig.control->timerCallback();
    EXPECT_EQ (rig.control->getDisplayedValue(), 0.0f);

    // The smallest float above the threshold. It is drawn while the threshold itself is not, so
    // the comparison must be a strict "greater than".
    const auto beyond = stored (std::nextafter (threshold, 1.0f));
    ASSERT_GT (beyond, threshold);
    rig.control->timerCallback();
    EXPECT_EQ (rig.control->getDisplayedValue(), beyond);

    // Downward alike: the test is on the distance.
    stored (beyond - 0.00005f);
    rig.control->timerCallback();
    EXPECT_EQ (rig.control->getDisplayedValue(), beyond);

    // Falls from just above the threshold to 0, again a distance just over 0.0001, so this one is
    // drawn where the half-sized step before it was not.
    stored (0.0f);
    rig.control->timerCallback();
    EXPECT_EQ (rig.control->getDisplayedValue(), 0.0f);
}

TEST (VaelControlSetup, AccessibleTextsCursorAndFocus)
{
    Rig rig (0.0f);
    EXPECT_EQ (rig.control->getTitle(), "VAEL");
    EXPECT_EQ (rig.control->getDescription(), "Drag up to open; double-click resets to 50 percent");
    EXPECT_TRUE (rig.control->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    EXPECT_TRUE (rig.control->getWantsKeyboardFocus());
    EXPECT_TRUE (rig.control->isTimerRunning());
    // In milliseconds, so about 60 ticks a second.
    EXPECT_EQ (rig.control->getTimerInterval(), 16);
}

TEST (VaelControlAccessibility, ASliderTitledVaelWithItsDescriptionRangeAndStep)
{
    Rig rig (0.3f);
    const auto handler = rig.control->createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (handler->getTitle(), "VAEL");
    EXPECT_EQ (handler->getDescription(), "Drag up to open; double-click resets to 50 percent");
    EXPECT_FALSE (handler->getCurrentState().isIgnored());
    EXPECT_TRUE (handler->getCurrentState().isFocusable());

    auto& value = accessibleValue (*handler);
    EXPECT_FALSE (value.isReadOnly());
    // Accessibility clients work in percent, 0 to 100, while the parameter runs from 0 to 1.
    const auto range = value.getRange();
    ASSERT_TRUE (range.isValid());
    EXPECT_EQ (range.getMinimumValue(), 0.0);
    EXPECT_EQ (range.getMaximumValue(), 100.0);

    // The step a screen reader takes is the one an arrow key takes.
    const auto before = value.getCurrentValue();
    EXPECT_NEAR (before, 30.0, 1.0e-4);
    deliver (rig, key (juce::KeyPress::upKey, true));
    // The key moves the value from 30 to 31, and the same handler sees it without a timer tick in
    // between, so it reads the live value. The tolerance is wider here than in the next check
    // because the difference comes from float values scaled by 100.
    EXPECT_NEAR (range.getInterval(), value.getCurrentValue() - before, 1.0e-4);
    EXPECT_NEAR (range.getInterval(), 1.0, 1.0e-6);
}

TEST (VaelControlAccessibility, ValueReadsAsTheTooltipWritesIt)
{
    struct { float value; const char* text; } cases[] = {
        { 0.0f, "0.0 %" }, { 0.5f, "50.0 %" }, { 0.7f, "70.0 %" }, { 1.0f, "100.0 %" },
        { 0.12345f, "12.3 %" }, { 0.0004f, "0.0 %" }, { 0.999f, "99.9 %" }, { 0.77777f, "77.8 %" },
    };

    Rig rig (0.0f);
    // Made once, before the values change, so each row also shows that an existing handler does
    // not hold on to an old value.
    const auto handler = rig.control->createAccessibilityHandler();
    auto& value = accessibleValue (*handler);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        rig.vael.setValueNotifyingHost (c.value);
        // Brings the tooltip up to date before the two texts are compared.
        rig.control->timerCallback();
        EXPECT_EQ (value.getCurrentValueAsString(), c.text);
        // The number stays unrounded although the text is rounded: 0.12345 reads as "12.3 %" but
        // is reported as about 12.345.
        EXPECT_NEAR (value.getCurrentValue(), 100.0 * rig.vael.getValue(), 1.0e-4);
        // The same number as the tooltip's, unit and all.
        EXPECT_EQ ("VAEL " + value.getCurrentValueAsString().removeCharacters (" "), rig.control->getTooltip());
    }
}

// Percent are divided by 100 and clamped, so 150 writes 1.0 and -5 writes 0, each in a full
// gesture. NaN and the infinities are not clamped but ignored, without even an empty gesture.
TEST (VaelControlAccessibility, ASetValueIsOneGestureAsAKeyPressIs)
{
    // Typed text may have spaces around it and an optional percent sign, but the rest must be a
    // number as a whole: "12 dB" and "1.2.3" are refused rather than read as 12 or 1.2. "1e400" is
    // too large for a double and is refused like an infinity, whereas "-3" is a valid number and
    // is clamped to 0.
    runCases ({
        { "an arrow key, for comparison", 0.3f, { key (juce::KeyPress::upKey, true) }, { begin, value (0.31f), end } },
        { "the same value set by a screen reader", 0.3f, { accessibleSet (31.0) }, { begin, value (0.31f), end } },
        { "70 percent", 0.0f, { accessibleSet (70.0) }, { begin, value (0.7f), end } },
        { "the same value again is still a gesture", 0.7f, { accessibleSet (70.0) }, { begin, value (0.7f), end } },
        { "above the range holds 100", 0.5f, { accessibleSet (150.0) }, { begin, value (1.0f), end } },
        { "below the range holds 0", 0.5f, { accessibleSet (-5.0) }, { begin, value (0.0f), end } },
        { "not a number changes nothing", 0.5f,
          { accessibleSet (std::nan ("")), accessibleSet (HUGE_VAL), accessibleSet (-HUGE_VAL) }, {} },
        { "during a drag it joins the drag's gesture", 0.3f,
          { press (100), accessibleSet (60.0), drag (74), release() },
          { begin, value (0.6f), value (0.7f), end } },
        { "typed as a number", 0.0f, { accessibleType ("25") }, { begin, value (0.25f), end } },
        { "typed with the unit", 0.0f, { accessibleType (" 12.5 % ") }, { begin, value (0.125f), end } },
        { "typed with the unit close up", 0.0f, { accessibleType ("12.5%") }, { begin, value (0.125f), end } },
        { "typed out of range", 0.5f, { accessibleType ("-3") }, { begin, value (0.0f), end } },
        { "typed text that is no number changes nothing", 0.5f,
          { accessibleType ("abc"), accessibleType (""), accessibleType ("%"), accessibleType ("1.2.3"),
            accessibleType ("-"), accessibleType ("12 dB"), accessibleType ("nan"), accessibleType ("1e400") },
          {} },
    });
}
