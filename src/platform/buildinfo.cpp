/*
 * Reads the build-information JSON resources into variant maps. mainInfo and identityServiceInfo
 * read their resource only on the first call and return that cached map afterwards. A resource
 * that cannot be opened, or whose top level is not a JSON object, gives an empty map.
 */
#include "buildinfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace BuildInfo
{
QVariantMap read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? document.object().toVariantMap() : QVariantMap {};
}

QVariantMap mainInfo()
{
    static const QVariantMap info = read(QString::fromLatin1(infoResource));
    return info;
}

QVariantMap identityServiceInfo()
{
    static const QVariantMap info = read(QString::fromLatin1(identityServiceResource));
    return info;
}

QString shortVersion(const QVariantMap &info)
{
    const QVariant value = info.value(u"CFBundleShortVersionString"_qs);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
}
