#pragma once

// Decides whether a left-button release completes a click: the press must have been the first
// press of a click (the second press of a double-click never clicks) and the release must land
// inside the widget. Shared by the knob and the switch, which click by the same rule.
class TiInteractiveClick
{
public:
    void press() { m_state = State::Armed; }
    void secondPressOfDoubleClick() { m_state = State::Suppressed; }
    void cancel() { m_state = State::Idle; }
    bool isPressed() const { return m_state != State::Idle; }
    bool isArmed() const { return m_state == State::Armed; }

    // True when this release completes a click; the press is over either way.
    bool release(bool inside)
    {
        const bool clicked = m_state == State::Armed && inside;
        m_state = State::Idle;
        return clicked;
    }

private:
    enum class State { Idle, Armed, Suppressed };
    State m_state = State::Idle;
};
