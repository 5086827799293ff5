#pragma once
// Masks what must never reach the history files in a window title: web addresses, e-mail addresses, tokens, API
// keys, `key=value` secrets and home-folder names; and a person's own rules on top (PrivacyRules), applied where
// titles are read (PrivateTitles), so nothing unmasked is ever written, shown or sent.
#include "window_system.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <memory>

// The replacements run in a fixed order, each on the result of the one before.
[[nodiscard]] QString redactSensitive(const QString &title);

// The rules of ~/.config/Kelvora/privacy.conf, one a line ('#' starts a comment):
//   mask = REGULAR EXPRESSION    every match in a window title becomes [REDACTED]
//   hide-titles = APPLICATION    that application's titles are never stored (its name or id, any case)
// A file that cannot be read or holds an invalid rule keeps every title out until it is mended: a rule the person
// relies on never silently stops working.
struct PrivacyRules
{
    QList<QRegularExpression> masks;
    QStringList hiddenApps;   // lower case
    QString error;            // "" when the rules hold; otherwise what is wrong, with the line

    [[nodiscard]] static QString defaultPath();
    [[nodiscard]] static PrivacyRules parse(const QByteArray &text);
    // No file: no rules.
    [[nodiscard]] static PrivacyRules load(const QString &path);

    [[nodiscard]] bool hidesTitlesOf(const QString &appName, const QString &appId) const;
    // The title as Kelvora may keep it from these rules (the built-in masking comes on top).
    [[nodiscard]] QString apply(const QString &appName, const QString &appId, const QString &title) const;
    // For `kelvora capture --json` and `kelvora doctor`: the file, its masks and hidden applications, and the error.
    [[nodiscard]] QJsonObject describe(const QString &path) const;
};

// A window system whose titles come out with the person's privacy rules applied, read again whenever the file
// changes. It owns the window system it reads from and passes everything else through.
class PrivateTitles final : public WindowSystem
{
    Q_OBJECT
public:
    explicit PrivateTitles(std::unique_ptr<WindowSystem> inner, QString rulesPath = PrivacyRules::defaultPath(),
                           QObject *parent = nullptr);
    ~PrivateTitles() override;

    bool isTrusted(bool prompt) override { return m_inner->isTrusted(prompt); }
    QString untrustedReason() const override { return m_inner->untrustedReason(); }
    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<QString> focusedWindowTitle(qint64 processIdentifier) override;
    QString backendName() const override { return m_inner->backendName(); }
    bool reportsWindowChanges() const override { return m_inner->reportsWindowChanges(); }

    // The rules in force (read again first when the file changed).
    [[nodiscard]] const PrivacyRules &rules();
    [[nodiscard]] const QString &rulesPath() const { return m_path; }

private:
    std::unique_ptr<WindowSystem> m_inner;
    QString m_path;
    PrivacyRules m_rules;
    QDateTime m_readModified;
    qint64 m_readSize = -1;
    bool m_read = false;
    FrontmostApplication m_front;   // the last frontmost application, whose titles are asked for next
};
