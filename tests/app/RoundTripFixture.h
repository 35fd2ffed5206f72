// What the hotkey round-trip tests share: the program with the stamp options
// of the tests, the stamp they must give worked out by hand, the other
// application a person works in (the project's peer program or KolourPaint),
// and the ways a person presses the hotkey.
#pragma once

#include "AppFixture.h"
#include "KolourPaint.h"

#include "x11/X11TestSupport.h"

#include <QImage>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class RoundTripTest : public AppTest
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// The panel is larger than the watermark: its outer size places the watermark.
inline constexpr int kPanelWidth = 100;
inline constexpr int kPanelHeight = 50;

// The stamp worked out by hand for the settings of the round-trip tests:
// position "Bottom right" with margin 3, transparency "Auto select color",
// merge value 4, "Vertical cross".
QImage ExpectedStamp(const QImage& picture, const QImage& watermark);

// The application the person works in.
class OtherApplication
{
public:
    virtual ~OtherApplication() = default;
    // Shows the picture file with the whole picture selected and has the
    // keyboard focus.
    virtual ::testing::AssertionResult Open(const std::string& file) = 0;
    // Waits until it has taken a paste; the picture it holds then (null when
    // no paste came).
    virtual QImage Pasted() = 0;
};

// KolourPaint as the other application (the tests skip where it is missing).
std::unique_ptr<OtherApplication> MakeKolourPaint(
    const testing_support::TempDir& dir, x11test::OtherClient& person);

enum class AppKind { Peer, KolourPaint };

std::string NameOf(AppKind which);
void PrintTo(AppKind which, std::ostream* out);

// The ways a person presses the hotkey.
inline const x11test::PressStyle kPressStyles[] = {
    { "Held100ms", 100, false, 40 },
    { "Held400ms", 400, false, 40 },
    { "CtrlReleasedFirst", 100, true, 40 },
    { "Burst", 0, false, 0 },
};

// The round trip with a hand-made watermark in a 100 x 50 panel.
class HotkeyRoundTripTest : public RoundTripTest
{
protected:
    void SetUp() override;

    std::unique_ptr<OtherApplication> Make(AppKind which);

    // Registers the hotkey from the options window ("Set HOTKEY"), expecting
    // the message that names `registered`.
    void RegisterHotkey(const std::string& registered = "Ctrl+F12");

    // Opens a 321 x 241 picture in the application, registers the hotkey
    // from the options window, presses it as the steps say and checks what
    // the application pasted against the stamp worked out by hand.
    void RoundTrip(AppKind which, const std::vector<x11test::KeyStep>& press, const std::string& registered);
    // The picture as a PNG file in the test's folder; its name.
    std::string SaveSource(const QImage& source);
    // Presses the hotkey in an application that holds `source` selected and
    // has the focus, then checks its paste and the keys it got.
    void PressAndCheck(
        OtherApplication& application, const QImage& source, const std::vector<x11test::KeyStep>& press);

    x11test::OtherClient person;
    QImage watermark;
};
