#pragma once
// Which history file a DAY argument names: "today", "yesterday" or a day (yyyy-MM-dd) in the history folder of
// --user, else of the signed-in account (the signed-out folder when nobody is); or the path of an existing file.
#include <QString>
#include <optional>
#include <variant>

struct HistoryTarget
{
    QString path;
    std::optional<QString> dayKey;   // the day the file is for, when the argument or the file name tells
};

// The target, or the usage error to report. user: --user's value, if given.
[[nodiscard]] std::variant<HistoryTarget, QString> resolveHistoryTarget(const QString &given,
                                                                       const std::optional<QString> &user);
// A day argument alone ("today", "yesterday", yyyy-MM-dd) as its day key; nullopt with the usage error.
[[nodiscard]] std::optional<QString> resolveDay(const QString &given, QString *error);
// The signed-in account's user id: the running Kelvora's, else the one this process can read; nullopt when
// nobody is signed in.
[[nodiscard]] std::optional<QString> signedInUserId();

inline constexpr const char *kDayHelp =
    "today, yesterday, a day as yyyy-MM-dd, or the path of a history file";
