#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

// One replacement rule of the personal dictionary.
struct DictionaryEntry {
    Q_GADGET
    Q_PROPERTY(QString id READ idText FINAL)
    Q_PROPERTY(QString trigger MEMBER trigger FINAL)
    Q_PROPERTY(QString replacement MEMBER replacement FINAL)
    Q_PROPERTY(bool isEnabled MEMBER isEnabled FINAL)

public:
    QUuid id;
    QString trigger;
    QString replacement;
    bool isEnabled = true;

    // A rule with a new random id.
    static DictionaryEntry create(const QString &trigger, const QString &replacement, bool isEnabled = true);

    // The id as stored: 36 characters, upper-case hexadecimal with hyphens.
    QString idText() const;
    QJsonObject toJson() const;
    // All four members are required with their JSON types; anything else is no entry.
    static std::optional<DictionaryEntry> fromJson(const QJsonValue &value);
    static std::optional<QUuid> uuidFromText(const QString &text);

    bool operator==(const DictionaryEntry &) const = default;
};
Q_DECLARE_METATYPE(DictionaryEntry)
