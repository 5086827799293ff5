/*
 * Joins base and path into a strict-mode URL and percent-encodes each query name and value before
 * setting the query, keeping only the listed punctuation unescaped. Any result that is invalid or
 * lacks a scheme or host is refused.
 */
#include "web_address.h"

#include <QUrlQuery>

std::optional<QUrl> WebAddress::build(const QString &base, const QString &path, const Query &query)
{
    QUrl url(base + path, QUrl::StrictMode);
    if (!query.isEmpty()) {
        // QUrlQuery leaves "+" alone, which servers read as a space: hand it every pair already encoded.
        static const QByteArray keep = ":/?@!$'()*,;";
        QList<std::pair<QString, QString>> encoded;
        encoded.reserve(query.size());
        for (const auto &[name, value] : query)
            encoded.append({QString::fromLatin1(QUrl::toPercentEncoding(name, keep)),
                            QString::fromLatin1(QUrl::toPercentEncoding(value, keep))});
        QUrlQuery items;
        items.setQueryItems(encoded);
        url.setQuery(items);
    }
    // Checked after the query is set, so a bad base or path fails here.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}
