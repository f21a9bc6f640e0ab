// A fixture that shows and raises a new top-level window of type Frame before
// each test and destroys it afterwards; Base is the fixture it extends.
#ifndef TESTS_GUI_WINDOWTEST_H
#define TESTS_GUI_WINDOWTEST_H

#include "GuiTest.h"

#include <gtest/gtest.h>

#include <wx/weakref.h>

namespace guitest {

template <class Frame, class Base = testing::Test> class WindowTest : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        m_frame = new Frame;
        m_frame->Show();
        m_frame->Raise();
        Pump(300);
    }

    void TearDown() override
    {
        if (m_frame)
            m_frame->Destroy();
        Pump(100);
        EXPECT_FALSE(m_frame) << "the main window outlived the test";
        Base::TearDown();
    }

    // Empty once the window is gone, whoever closed it.
    wxWeakRef<Frame> m_frame;
};

}  // namespace guitest

#endif
