/*
 * Keeps one text secret per service/account pair in the desktop's Secret Service through
 * libsecret's blocking calls, without unlocking any keyring or prompting. Each public call builds
 * a Session on the stack, holding the service proxy and the lookup attributes; Error and Items
 * free whatever libsecret hands back, however the call leaves. read uses the first match, store
 * first makes sure the default keyring is unlocked, and clear deletes every match only when none
 * is locked. Failures come back as readable text, and an empty string means success. The
 * constructor turns the service's collection and registration signals into mayHaveChanged, so
 * callers read again.
 */
#include "libsecret_store.h"

#include <QDBusServiceWatcher>

#include <libsecret/secret.h>

#include <optional>

namespace {

constexpr auto kServiceName = "org.freedesktop.secrets";
constexpr auto kLabel = "Kelvora session token";

// Built once by a static lambda and returned by address, so the schema outlives every call that
// uses it. SecretSchema{} zeroes the unused attribute slots, and the zeroed slot ends the list.
// The two names must match those passed to secret_attributes_build below.
const SecretSchema *tokenSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.kelvora.Token";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

QString unavailable(const QString &detail)
{
    return QStringLiteral("The Secret Service (%1) cannot be reached on the session bus: %2")
        .arg(QLatin1String(kServiceName), detail);
}

QString lockedReason()
{
    return QStringLiteral("The keyring holding the Kelvora session is locked; once it is unlocked (for example by "
                          "signing in to the desktop again), Kelvora signs in by itself");
}

// Owns what libsecret hands over, whichever way a function leaves.
struct Error
{
    // Passed by address as libsecret's GError** out-parameter, which is filled in only on failure;
    // the destructor frees it.
    GError *error = nullptr;
    ~Error()
    {
        if (error)
            g_error_free(error);
    }
    // A failure that set no error, as defaultKeyringLocked allows, still gets a text.
    [[nodiscard]] QString message() const { return QString::fromUtf8(error ? error->message : "unknown error"); }
};

// Per-call state. When fetching the service fails, failure is set and attributes stays null, so
// callers check failure before touching either pointer. Copies are deleted because the destructor
// drops one reference per pointer.
struct Session
{
    SecretService *service = nullptr;
    GHashTable *attributes = nullptr;
    QString failure;   // set when the service could not be reached

    Session(const QString &serviceAttr, const QString &account)
    {
        Error e;
        service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
        if (!service) {
            failure = unavailable(e.message());
            return;
        }
        // The trailing nullptr ends the variadic name/value list. The toUtf8 temporaries live
        // until the end of the full expression, so their pointers stay valid for the call.
        attributes = secret_attributes_build(tokenSchema(), "service", serviceAttr.toUtf8().constData(), "account",
                                             account.toUtf8().constData(), nullptr);
    }
    ~Session()
    {
        if (attributes)
            g_hash_table_unref(attributes);
        if (service)
            g_object_unref(service);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
};

// Whether the keyring new items go to is locked; nullopt with why when that cannot be told.
std::optional<bool> defaultKeyringLocked(SecretService *service, QString *why)
{
    Error e;
    // A null result with no error means no collection stands behind the default alias. That case
    // gets its own message rather than the bus-failure one.
    SecretCollection *collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e.error);
    if (!collection) {
        *why = e.error ? unavailable(e.message())
                       : QStringLiteral("The Secret Service has no default keyring to keep the session in");
        return std::nullopt;
    }
    const bool locked = secret_collection_get_locked(collection);
    // The lookup handed over a reference; it is dropped once the lock state has been copied.
    g_object_unref(collection);
    return locked;
}

QString lockedWithoutSession()
{
    return QStringLiteral("The keyring is locked: unlock it (for example by signing in to the desktop again) to sign "
                          "in to Kelvora");
}

struct Items
{
    // g_list_free_full drops each item's reference and frees the list; a null list (no match) is a
    // no-op.
    GList *list = nullptr;
    ~Items() { g_list_free_full(list, g_object_unref); }
};

// Finds the items without unlocking anything or loading secrets; "" or why not.
QString search(Session &session, SecretSearchFlags flags, Items &items)
{
    Error e;
    // read passes SECRET_SEARCH_NONE, which returns at most one match; clear passes
    // SECRET_SEARCH_ALL to get every match. Neither asks libsecret to unlock items or load
    // secrets. An empty list with no error simply means nothing matched.
    items.list = secret_service_search_sync(session.service, tokenSchema(), session.attributes, flags, nullptr, &e.error);
    return e.error ? unavailable(e.message()) : QString();
}

} // namespace

// A locked or missing keyring is retried through three triggers. Both collection signals go to
// onCollectionChanged, and the bus name being registered (the service starting, or starting again)
// goes straight to mayHaveChanged. The watcher is parented to this object.
LibsecretStore::LibsecretStore(QDBusConnection bus, QObject *parent) : SecretStore(parent)
{
    const QString name = QLatin1String(kServiceName);
    const QString path = QStringLiteral("/org/freedesktop/secrets");
    const QString interface = QStringLiteral("org.freedesktop.Secret.Service");
    // Unlocking a collection announces CollectionChanged; a keyring created later announces CollectionCreated.
    bus.connect(name, path, interface, QStringLiteral("CollectionChanged"), this, SLOT(onCollectionChanged()));
    bus.connect(name, path, interface, QStringLiteral("CollectionCreated"), this, SLOT(onCollectionChanged()));
    auto *watcher = new QDBusServiceWatcher(name, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &SecretStore::mayHaveChanged);
}

// The signals' arguments are not needed; the slot only forwards the news.
void LibsecretStore::onCollectionChanged() { Q_EMIT mayHaveChanged(); }

SecretRead LibsecretStore::read(const QString &service, const QString &account)
{
    Session session(service, account);
    if (!session.failure.isEmpty())
        return {SecretRead::State::unavailable, {}, session.failure};
    Items items;
    if (QString failure = search(session, SECRET_SEARCH_NONE, items); !failure.isEmpty())
        return {SecretRead::State::unavailable, {}, failure};
    // No match: the answer depends on the default keyring, where store would put the item. When
    // its lock state cannot be told, value_or(false) reports missing and drops the reason left in
    // why.
    if (!items.list) {
        // A locked keyring is no place to sign in to: say so rather than offer a sign-in that cannot be kept.
        QString why;
        if (defaultKeyringLocked(session.service, &why).value_or(false))
            return {SecretRead::State::locked, {}, lockedWithoutSession()};
        return {SecretRead::State::missing, {}, {}};
    }
    // Only the first match is used. Its lock state is checked before loading, so a locked item is
    // reported as locked rather than passed to secret_item_load_secret_sync.
    auto *item = static_cast<SecretItem *>(items.list->data);
    if (secret_item_get_locked(item))
        return {SecretRead::State::locked, {}, lockedReason()};
    Error e;
    if (!secret_item_load_secret_sync(item, nullptr, &e.error))
        return {SecretRead::State::unavailable, {}, unavailable(e.message())};
    SecretValue *value = secret_item_get_secret(item);
    if (!value)   // locked again between the two calls
        return {SecretRead::State::locked, {}, lockedReason()};
    const gchar *text = secret_value_get_text(value);   // null unless valid UTF-8
    // A stored value that is not valid text reads as missing rather than as an error.
    SecretRead result = text ? SecretRead{SecretRead::State::found, QString::fromUtf8(text), {}}
                             : SecretRead{SecretRead::State::missing, {}, {}};
    // QString::fromUtf8 has already copied the text, so the value's reference can go.
    secret_value_unref(value);
    return result;
}

QString LibsecretStore::store(const QString &service, const QString &account, const QString &value)
{
    Session session(service, account);
    if (!session.failure.isEmpty())
        return session.failure;
    // Storing into a locked keyring would ask for its password in a dialog; a background process must not.
    QString why;
    // Unlike read, a lock state that cannot be told stops the write and returns the reason.
    const std::optional<bool> locked = defaultKeyringLocked(session.service, &why);
    if (!locked)
        return why;
    if (*locked)
        return lockedReason();
    const QByteArray text = value.toUtf8();
    SecretValue *secret = secret_value_new(text.constData(), text.size(), "text/plain");
    Error e;
    // An item in the collection with the same attributes is updated in place rather than
    // duplicated.
    const bool stored = secret_service_store_sync(session.service, tokenSchema(), session.attributes,
                                                  SECRET_COLLECTION_DEFAULT, kLabel, secret, nullptr, &e.error);
    secret_value_unref(secret);
    return stored ? QString() : unavailable(e.message());
}

QString LibsecretStore::clear(const QString &service, const QString &account)
{
    Session session(service, account);
    if (!session.failure.isEmpty())
        return session.failure;
    Items items;
    // SECRET_SEARCH_ALL returns every matching item across the collections, not just the first.
    if (QString failure = search(session, SECRET_SEARCH_ALL, items); !failure.isEmpty())
        return failure;
    // All or nothing: a locked item cannot be deleted without a prompt, so none is touched.
    for (GList *it = items.list; it; it = it->next)
        if (secret_item_get_locked(static_cast<SecretItem *>(it->data)))
            return lockedReason();
    // When a deletion fails part way, the earlier items stay deleted and the error is returned at
    // once.
    for (GList *it = items.list; it; it = it->next) {
        Error e;
        if (!secret_item_delete_sync(static_cast<SecretItem *>(it->data), nullptr, &e.error))
            return unavailable(e.message());
    }
    // Empty: nothing matched, or every match was deleted.
    return {};
}
