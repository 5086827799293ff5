#pragma once
// Makes this program the desktop's handler of kelvora:// links, so the browser's sign-in callback reaches it.
// Browsers hand such links to xdg-open, which runs the desktop file that is the scheme's default handler.
#include <QString>

class SchemeRegistration
{
public:
    static constexpr const char *kDesktopId = "com.kelvora.Kelvora.desktop";
    static constexpr const char *kMimeType = "x-scheme-handler/kelvora";

    // applicationsFolder: where the user's own desktop files live ($XDG_DATA_HOME/applications).
    SchemeRegistration(QString applicationsFolder, QString program);

    enum class Outcome {
        alreadyDefault,   // the default handler is Kelvora and its desktop file runs this program
        registered,       // wrote the user's desktop file and made it the default
        foreignFileKept,  // a desktop file of that name exists that Kelvora did not write: left alone
        failed,
    };
    // Checks and, when needed, repairs the registration. Blocks on xdg-mime and update-desktop-database.
    Outcome ensure();
    [[nodiscard]] const QString &error() const { return m_error; }

    // The user-level desktop file for this program: menu launch and scheme in one, marked as Kelvora's own.
    [[nodiscard]] QByteArray desktopFile() const;
    [[nodiscard]] QString desktopFilePath() const;

    // ensure() for the command line beside this program and the user's folder, on a worker thread (the launch must
    // not wait for it).
    static void registerInBackground();

private:
    QString m_applications;
    QString m_program;
    QString m_error;
};
