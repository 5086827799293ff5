#include "title_redaction.h"

#include "log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <array>

namespace {

struct Rule
{
    QRegularExpression pattern;
    QString replacement;
};

// Unicode properties so that \s also ends a URL at non-ASCII spaces (no-break space, ideographic space) that
// browsers put in titles; the explicit character classes are unaffected.
Rule rule(const QString &pattern, const QString &replacement)
{
    Rule r{QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption), replacement};
    r.pattern.optimize();
    return r;
}

// The names a secret goes by in `key=value` and `key: value`, also as the last part of a longer name
// (db_password, X-Auth-Token, github.token).
constexpr auto kSecretKeys =
    uR"((?:[a-z0-9]+[_.-])*(?:token|secret|password|passwd|pwd|api[_-]?key|access[_-]?token|refresh[_-]?token|)"
    uR"(auth|auth[_-]?token|session|session[_-]?id|sid|client[_-]?secret|private[_-]?key|credentials?))";

// The order matters: a URL holding an e-mail address or a token is masked whole before the later rules see it.
const std::array<Rule, 9> &rules()
{
    static const QString keyEquals =
        QStringLiteral(R"((?i)(?<![a-z0-9])(%1\s*=\s*)(?:"[^"]*"|'[^']*'|[^\s"'&;,=][^\s"'&;,]*))")
            .arg(QString::fromUtf16(kSecretKeys));
    // "Session: Planning" is a title, "password: hunter2" a secret: after a colon only a quoted value or a word of
    // six or more characters with both letters and digits is taken for one.
    static const QString keyColon =
        QStringLiteral(R"((?i)(?<![a-z0-9])(%1\s*:\s*)(?:"[^"]*"|'[^']*'|(?=[^\s"'&;,]*[a-z])(?=[^\s"'&;,]*[0-9]))"
                       R"([^\s"'&;,]{6,}))")
            .arg(QString::fromUtf16(kSecretKeys));
    static const std::array<Rule, 9> table{
        rule(QStringLiteral(R"(https?://[^\s]+)"), QStringLiteral("[URL]")),
        rule(QStringLiteral(R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})"), QStringLiteral("[EMAIL]")),
        rule(QStringLiteral(R"(eyJ[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]{20,})"), QStringLiteral("[REDACTED_JWT]")),
        rule(QStringLiteral(R"(sk[-_][A-Za-z0-9_-]{20,})"), QStringLiteral("[REDACTED_KEY]")),
        rule(keyEquals, QStringLiteral("\\1[REDACTED]")),
        rule(keyColon, QStringLiteral("\\1[REDACTED]")),
        rule(QStringLiteral(R"(/Users/[^/]+/)"), QStringLiteral("/Users/[REDACTED]/")),
        // Home folders on this system live under /home, where the rule above would let the user name through.
        rule(QStringLiteral(R"(/home/[^/]+/)"), QStringLiteral("/home/[REDACTED]/")),
        rule(QStringLiteral(R"([a-fA-F0-9]{40,})"), QStringLiteral("[TOKEN]")),
    };
    return table;
}

const QString kMasked = QStringLiteral("[REDACTED]");

} // namespace

QString redactSensitive(const QString &title)
{
    QString result = title;
    for (const Rule &r : rules())
        result.replace(r.pattern, r.replacement);
    return result;
}

// ---- A person's own rules

QString PrivacyRules::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kelvora/privacy.conf");
}

PrivacyRules PrivacyRules::parse(const QByteArray &text)
{
    PrivacyRules rules;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const auto fail = [&](const QString &why) {
            PrivacyRules failed;
            failed.error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return failed;
        };
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return fail(QStringLiteral("expected \"mask = PATTERN\" or \"hide-titles = APPLICATION\""));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (value.isEmpty())
            return fail(QStringLiteral("\"%1\" needs a value").arg(key));
        if (key == u"mask") {
            QRegularExpression pattern(value, QRegularExpression::UseUnicodePropertiesOption);
            if (!pattern.isValid())
                return fail(QStringLiteral("invalid pattern \"%1\": %2 at character %3")
                                .arg(value, pattern.errorString())
                                .arg(pattern.patternErrorOffset() + 1));
            if (pattern.match(QString()).hasMatch())
                return fail(QStringLiteral("the pattern \"%1\" also matches nothing at all").arg(value));
            rules.masks.append(pattern);
        } else if (key == u"hide-titles") {
            rules.hiddenApps.append(value.toLower());
        } else {
            return fail(QStringLiteral("unknown rule \"%1\" (known: mask, hide-titles)").arg(key));
        }
    }
    return rules;
}

PrivacyRules PrivacyRules::load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        PrivacyRules failed;
        failed.error = QStringLiteral("cannot be read: %1").arg(file.errorString());
        return failed;
    }
    return parse(file.readAll());
}

bool PrivacyRules::hidesTitlesOf(const QString &appName, const QString &appId) const
{
    return hiddenApps.contains(appName.toLower()) || (!appId.isEmpty() && hiddenApps.contains(appId.toLower()));
}

QString PrivacyRules::apply(const QString &appName, const QString &appId, const QString &title) const
{
    if (!error.isEmpty() || hidesTitlesOf(appName, appId))
        return {};
    QString result = title;
    for (const QRegularExpression &mask : masks)
        result.replace(mask, kMasked);
    return result;
}

QJsonObject PrivacyRules::describe(const QString &path) const
{
    QJsonArray patterns;
    for (const QRegularExpression &mask : masks)
        patterns.append(mask.pattern());
    QJsonObject o{{QStringLiteral("file"), path},
                  {QStringLiteral("masks"), patterns},
                  {QStringLiteral("hiddenApps"), QJsonArray::fromStringList(hiddenApps)}};
    if (!error.isEmpty())
        o.insert(QStringLiteral("error"), error);
    return o;
}

// ---- Titles read through the rules

PrivateTitles::PrivateTitles(std::unique_ptr<WindowSystem> inner, QString rulesPath, QObject *parent)
    : WindowSystem(parent), m_inner(std::move(inner)), m_path(std::move(rulesPath))
{
    connect(m_inner.get(), &WindowSystem::applicationActivated, this, &WindowSystem::applicationActivated);
    connect(m_inner.get(), &WindowSystem::focusedWindowChanged, this, &WindowSystem::focusedWindowChanged);
}

PrivateTitles::~PrivateTitles() = default;

const PrivacyRules &PrivateTitles::rules()
{
    const QFileInfo file(m_path);
    const QDateTime modified = file.exists() ? file.lastModified() : QDateTime();
    const qint64 size = file.exists() ? file.size() : -1;
    if (m_read && modified == m_readModified && size == m_readSize)
        return m_rules;
    m_read = true;
    m_readModified = modified;
    m_readSize = size;
    m_rules = PrivacyRules::load(m_path);
    if (!m_rules.error.isEmpty())
        qCWarning(lcCore, "[Kelvora] %s %s: no window title is kept until it is mended", qUtf8Printable(m_path),
                  qUtf8Printable(m_rules.error));
    return m_rules;
}

std::optional<FrontmostApplication> PrivateTitles::frontmostApplication()
{
    std::optional<FrontmostApplication> app = m_inner->frontmostApplication();
    m_front = app.value_or(FrontmostApplication{});
    return app;
}

std::optional<QString> PrivateTitles::focusedWindowTitle(qint64 processIdentifier)
{
    std::optional<QString> title = m_inner->focusedWindowTitle(processIdentifier);
    if (!title)
        return title;
    const PrivacyRules &in = rules();
    // A title asked for without its application just before is judged without it: no hidden application matches.
    const bool known = processIdentifier == m_front.processIdentifier;
    return in.apply(known ? m_front.localizedName.value_or(QString()) : QString(),
                    known ? m_front.bundleIdentifier.value_or(QString()) : QString(), *title);
}
