// A browser sign-in against the stand-in, with the browser played by the test: the sign-in page opened with the
// pending nonce, the form posted, and the 302's kelvora:// address handed to the callback handler.
#include "api_client.h"
#include "auth_manager.h"
#include "config.h"
#include "fake_alert_presenter.h"
#include "fake_notifier.h"
#include "fake_secret_store.h"
#include "fake_url_opener.h"
#include "service_fixture.h"
#include "url_scheme_handler.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

class TestBrowserSignInHttp : public QObject
{
    Q_OBJECT
    ServiceTest::DevService m_service;

    // Posts the sign-in page's form as a browser would and returns where the 302 sends the browser.
    QString submitForm(const QUrl &page, const QString &email, const QString &action = {})
    {
        // The page's own query holds the nonce and redirect that the handler put there, and
        // copying both into the form ties this post to the sign-in that is pending.
        const QUrlQuery pageQuery(page);
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("email"), email);
        form.addQueryItem(QStringLiteral("nonce"), pageQuery.queryItemValue(QStringLiteral("nonce")));
        form.addQueryItem(QStringLiteral("redirect"), pageQuery.queryItemValue(QStringLiteral("redirect")));
        // The action field is sent only when one is asked for, so the default post is a plain
        // sign-in; the cancel test passes "logout" to take the other branch.
        if (!action.isEmpty())
            form.addQueryItem(QStringLiteral("action"), action);
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_service.apiBase() + QStringLiteral("/desktop-auth")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        // Manual redirects keep Qt from following the 302, so its Location header, a custom-scheme
        // address that no HTTP request could follow, can still be read from the reply.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = network.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The reply may already be finished by now, and then its finished signal has already been
        // sent; without this check the loop would wait for a signal that never comes.
        if (!reply->isFinished())
            loop.exec();
        reply->deleteLater();
        // Any other status gives an empty string, including the 0 that toInt yields when there is
        // no status at all; the caller's startsWith check then fails and prints that empty text.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 302)
            return {};
        return QString::fromUtf8(reply->rawHeader("Location"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        qputenv("KELVORA_WEB_APP_HOST", m_service.apiBase().toUtf8());   // one port serves the web app too
        Config::reloadDeployment();
    }

    void signInThroughTheBrowser()
    {
        FakeSecretStore secrets;
        AuthManager auth(secrets);
        APIClient api(&auth);
        // Unlike the cancel test, this one passes an API client; the display name checked further
        // down arrives through it.
        auth.start(&api, nullptr);
        FakeNotifier notifier;
        FakeAlertPresenter alerts;
        FakeUrlOpener browser;
        URLSchemeHandler handler(auth, &notifier, &alerts, &browser);

        // The handler returns the page it opened. The check below proves the page was handed to
        // the fake browser exactly once, and the test then plays the browser itself.
        const std::optional<QUrl> page = handler.startSignIn();
        QVERIFY(page);
        QCOMPARE(browser.opened(), QList<QUrl>{*page});
        const QString callback = submitForm(*page, QStringLiteral("grace@example.org"));
        QVERIFY2(callback.startsWith(QStringLiteral("kelvora://auth?token=")), qPrintable(callback));

        m_service.mark();
        handler.processURL(callback);
        // Polled, because the login may finish only after events have run.
        QTRY_VERIFY(auth.isLoggedIn());
        QCOMPARE(auth.userEmail(), QStringLiteral("grace@example.org"));
        QVERIFY(!auth.userId().isEmpty());
        QCOMPARE(notifier.shown().size(), 1);
        QTRY_COMPARE(auth.displayName(), QStringLiteral("Grace"));   // the profile, fetched with the new session
        // Running pending events lets any alert queued during the profile fetch appear before the
        // empty check.
        QCoreApplication::processEvents();
        QCOMPARE(alerts.shown(), QStringList());

        // The browser delivers it again: nothing more happens.
        handler.processURL(callback);
        // Events run before the checks, so an alert or notice that arrives late from the repeated
        // delivery would still be caught.
        QCoreApplication::processEvents();
        QCOMPARE(alerts.shown(), QStringList());
        QCOMPARE(notifier.shown().size(), 1);
    }

    void webAppCancelsThePendingSignIn()
    {
        FakeSecretStore secrets;
        AuthManager auth(secrets);
        // No API client is passed here, because the cancel path checked here needs none.
        auth.start(nullptr, nullptr);
        FakeUrlOpener browser;
        URLSchemeHandler handler(auth, nullptr, nullptr, &browser);
        // value_or keeps the test going if no page comes back: the empty URL yields an empty nonce
        // and redirect, and the prefix check below then fails and shows what was returned.
        const QString callback = submitForm(handler.startSignIn().value_or(QUrl()), QStringLiteral("g@example.org"),
                                            QStringLiteral("logout"));
        QVERIFY2(callback.startsWith(QStringLiteral("kelvora://logout?nonce=")), qPrintable(callback));
        // The spy is created after the form is posted, so it counts only what processing the
        // callback announces.
        QSignalSpy announced(&auth, &AuthState::authStateChanged);
        handler.processURL(callback);
        QCOMPARE(announced.size(), 1);
        // The second argument of authStateChanged carries the reason as a string.
        QCOMPARE(announced.at(0).at(1).toString(), QStringLiteral("sessionInvalidated"));
        QCOMPARE(handler.pendingNonce(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestBrowserSignInHttp)
#include "tst_browser_sign_in_http.moc"
