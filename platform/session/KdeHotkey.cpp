/*
 * Has the desktop's global-shortcut service hold one key for one action and passes its press
 * signals to a callback. Create checks that the service is on the session bus and stores the
 * callback; Register then sets the key and connects the signal, and Unregister undoes both. The
 * receiver's registered flag ties them together: one combination at a time, and presses count only
 * while it is set.
 */
#include "platform/session/KdeHotkey.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QList>
#include <QObject>
#include <QStringList>

namespace session
{

namespace
{

constexpr const char* kService = "org.kde.kglobalaccel";
constexpr const char* kPath = "/kglobalaccel";
constexpr const char* kInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";
constexpr const char* kComponent = "vellumstamper";
constexpr const char* kAction = "round-trip";
// setShortcut's flags: set the keys given (SetPresent), not those saved
// from an earlier run (NoAutoloading).
constexpr uint32_t kSetPresent = 2;
constexpr uint32_t kNoAutoloading = 4;

// Component, action, and their names for people.
QStringList ActionId()
{
    return { kComponent, kAction, "Vellumstamper", "Stamp the picture in the focused application" };
}

} // namespace

// The low 13 bits are the virtual key, the three bits above them the modifiers. For 0x607B the key
// is 0x7B, 11 past 0x70, so Key_F1 + 11 is F12; the bits 0x2000 and 0x4000 then add Shift and
// Ctrl. Any other key gives 0, which Register refuses.
int QtKeyCode(uint16_t shortcut)
{
    const unsigned vk = shortcut & 0x1FFF;
    int key = 0;
    if (vk >= 0x70 && vk <= 0x87) // F1-F24
        key = Qt::Key_F1 + static_cast<int>(vk - 0x70);
    else if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        key = static_cast<int>(vk); // Qt's letter and digit keys are their characters
    else
        return 0;
    if (shortcut & 0x2000)
        key |= Qt::SHIFT;
    if (shortcut & 0x4000)
        key |= Qt::CTRL;
    if (shortcut & 0x8000)
        key |= Qt::ALT;
    return key;
}

namespace
{

// Hears the component's presses (D-Bus signals reach slots by name).
class PressReceiver : public QObject
{
    Q_OBJECT

public:
    std::function<void()> pressed;
    bool registered = false;

public slots:
    // Qt finds this slot by the text in SLOT(), so its name and parameter types must match those
    // strings in Register and Unregister; a mismatch compiles but fails at run time.
    void Pressed(const QString& component, const QString& action, qlonglong /*timestamp*/)
    {
        if (registered && component == QLatin1String(kComponent) && action == QLatin1String(kAction)
            && pressed)
            pressed();
    }
};

} // namespace

struct KdeHotkey::Parts {
    PressReceiver receiver;
    // Kept so that Unregister can disconnect with the same arguments that Register connected with.
    QString componentPath;
};

std::unique_ptr<KdeHotkey> KdeHotkey::Create(std::function<void()> pressed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr
        || !bus.interface()->isServiceRegistered(kService).value())
        return nullptr;
    auto parts = std::make_unique<Parts>();
    parts->receiver.pressed = std::move(pressed);
    return std::unique_ptr<KdeHotkey>(new KdeHotkey(std::move(parts)));
}

KdeHotkey::KdeHotkey(std::unique_ptr<Parts> parts)
    : parts_(std::move(parts))
{
}

KdeHotkey::~KdeHotkey()
{
    Unregister();
}

bool KdeHotkey::Register(uint16_t shortcut)
{
    const int key = QtKeyCode(shortcut);
    if (key == 0 || parts_->receiver.registered)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface accel(kService, kPath, kInterface, bus);
    // The action has to be known to the service before a key can be set on it.
    accel.call("doRegister", ActionId());
    const QDBusReply<QList<int>> set = accel.call(
        "setShortcut", ActionId(), QVariant::fromValue(QList<int> { key }), kSetPresent | kNoAutoloading);
    // The service gives back the keys it set: none when another action holds them.
    if (!set.isValid() || !set.value().contains(key)) {
        // doRegister has already added the action, so a refused key takes it out again.
        accel.call("unregister", QString(kComponent), QString(kAction));
        return false;
    }
    // Presses are signalled from the component's own object, whose path the service has to tell
    // us.
    const QDBusReply<QDBusObjectPath> component = accel.call("getComponent", QString(kComponent));
    if (!component.isValid())
        return false;
    parts_->componentPath = component.value().path();
    bus.connect(kService, parts_->componentPath, kComponentInterface, "globalShortcutPressed",
        &parts_->receiver, SLOT(Pressed(QString, QString, qlonglong)));
    // Set last: a failed return above leaves it false, so Register can be tried again.
    parts_->receiver.registered = true;
    return true;
}

bool KdeHotkey::Unregister()
{
    if (!parts_->receiver.registered)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(kService, parts_->componentPath, kComponentInterface, "globalShortcutPressed",
        &parts_->receiver, SLOT(Pressed(QString, QString, qlonglong)));
    QDBusInterface(kService, kPath, kInterface, bus)
        .call("unregister", QString(kComponent), QString(kAction));
    parts_->receiver.registered = false;
    return true;
}

} // namespace session

#include "KdeHotkey.moc"
