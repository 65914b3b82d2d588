/*
 * Reads the block devices from UDisks2 in one synchronous D-Bus call, and listens for label
 * changes in its signals. The reader walks the nested reply by hand, from object path to interface
 * to properties, and keeps only what the Block interface says. The watch's signal carries no data:
 * it says that some label changed, not which.
 */
#include "host/udisks_blocks.h"

#include <sys/sysmacros.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaType>

namespace ombrel {

namespace {

const QString kUdisksService = QStringLiteral("org.freedesktop.UDisks2");
const QString kUdisksBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kUdisksTimeoutMs = 5000;

// A property of the wanted type, else none: a reply of another type is read as if it were absent.
template <typename T>
std::optional<T> blockProperty(const QVariantMap& properties, const char* name) {
  const auto it = properties.constFind(QLatin1String(name));
  // The types are compared exactly, because value<T>() alone would convert, for example a number
  // to text.
  if (it == properties.constEnd() || it->metaType() != QMetaType::fromType<T>()) return std::nullopt;
  return it->value<T>();
}

std::optional<host::BlockHints> blockHintsOf(const QVariantMap& properties) {
  // The device number is the one property a block cannot do without; the others fall back to empty
  // or false.
  const auto device = blockProperty<qulonglong>(properties, "DeviceNumber");
  if (!device) return std::nullopt;
  host::BlockHints hints;
  // The system's macros split the packed number: 0x801 gives major 8 and minor 1.
  hints.major = static_cast<uint32_t>(::major(static_cast<dev_t>(*device)));
  hints.minor = static_cast<uint32_t>(::minor(static_cast<dev_t>(*device)));
  hints.label = blockProperty<QString>(properties, "IdLabel").value_or(QString()).toStdString();
  hints.uuid = blockProperty<QString>(properties, "IdUUID").value_or(QString()).toStdString();
  hints.hidden = blockProperty<bool>(properties, "HintSystem").value_or(false) ||
                 blockProperty<bool>(properties, "HintIgnore").value_or(false);
  return hints;
}

}  // namespace

std::optional<std::vector<host::BlockHints>> readUdisksBlocks(QDBusConnection system) {
  if (!system.isConnected()) return std::nullopt;
  const QDBusMessage call = QDBusMessage::createMethodCall(
      kUdisksService, QStringLiteral("/org/freedesktop/UDisks2"),
      QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
  // Waits without running an event loop. After five seconds the reply is an error message, which
  // the type check below turns into none.
  const QDBusMessage reply = system.call(call, QDBus::Block, kUdisksTimeoutMs);
  // The shape is checked before anything is read from it: the reader takes only what the signature says.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{oa{sa{sv}}}") ||
      reply.arguments().size() != 1)
    return std::nullopt;
  // Qt hands over the nested map as a forward-only cursor, so every begin needs its end and values
  // must be taken in order.
  const auto objects = reply.arguments().constFirst().value<QDBusArgument>();
  std::vector<host::BlockHints> blocks;
  objects.beginMap();
  while (!objects.atEnd()) {
    objects.beginMapEntry();
    QDBusObjectPath path;
    objects >> path;
    objects.beginMap();
    while (!objects.atEnd()) {
      objects.beginMapEntry();
      QString interfaceName;
      QVariantMap properties;
      // Both values are taken and the entry closed before the interface is judged; skipping
      // earlier would leave the cursor inside the entry.
      objects >> interfaceName >> properties;
      objects.endMapEntry();
      if (interfaceName != kUdisksBlock) continue;
      if (auto hints = blockHintsOf(properties)) blocks.push_back(std::move(*hints));
    }
    objects.endMap();
    objects.endMapEntry();
  }
  objects.endMap();
  return blocks;
}

UdisksLabelWatch::UdisksLabelWatch(QDBusConnection system, QObject* parent)
    : QObject(parent), bus_(std::move(system)) {
  if (!bus_.isConnected()) return;
  // Only the service's own owner is heard: another client cannot fake a rename.
  connected_ =
      bus_.connect(kUdisksService, QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                   SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

UdisksLabelWatch::~UdisksLabelWatch() {
  if (connected_)
    bus_.disconnect(kUdisksService, QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                    this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void UdisksLabelWatch::propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                         const QStringList& invalidated) {
  if (interfaceName != kUdisksBlock) return;
  // The signal gives a changed property with its new value, or by name alone when invalidated.
  // Either counts as a new label.
  if (changed.contains(QStringLiteral("IdLabel")) || invalidated.contains(QStringLiteral("IdLabel")))
    Q_EMIT relabelled();
}

}  // namespace ombrel
