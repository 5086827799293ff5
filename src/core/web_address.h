#pragma once
// Every address Kelvora builds for the web service and its web app: a base, a path and query pairs.
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace WebAddress {
using Query = QList<std::pair<QString, QString>>;

// base + path with the pairs as its query, in their order (no "?" without pairs). Names and values are encoded so
// that none can end its pair or add another ("&", "=", "#", "+", "%" and spaces are escaped; ":" and "/" stay, so
// an address given as a value reads as one). Nothing unless the result is a valid URL with a scheme and a host.
[[nodiscard]] std::optional<QUrl> build(const QString &base, const QString &path, const Query &query = {});
} // namespace WebAddress
