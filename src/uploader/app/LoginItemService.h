#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace uploader {

// Whether the program starts when the user logs in. requiresApproval: registered, but the
// system waits for the user to allow it in its settings (no Linux desktop asks for that).
enum class LoginItemStatus { notRegistered, enabled, requiresApproval };

// Registers the program to start at login. Main thread only.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    // Registers the program when enabled is true and unregisters it otherwise; the error's text
    // when that failed, nothing on success.
    virtual std::optional<QString> setEnabled(bool enabled) = 0;
};

// The login item as the window and the menu change it.
std::optional<QString> setLaunchAtLogin(LoginItemService& service, bool enabled);

// The login item as a desktop entry in the XDG autostart folder, starting this very binary.
// Enabled while the entry exists and the desktop is not told to skip it (Hidden=true or
// X-GNOME-Autostart-enabled=false, as session settings write when the user turns it off).
class XdgAutostartLoginItem final : public LoginItemService {
public:
    static inline const QString fileName = QStringLiteral("vantrel-uploader.desktop");

    // program: the absolute path written to Exec; folder: the autostart folder.
    explicit XdgAutostartLoginItem(QString program = currentProgram(),
                                   QString folder = standardFolder());

    // The running binary, never a path made from environment text.
    static QString currentProgram();
    // $XDG_CONFIG_HOME/autostart (~/.config/autostart).
    static QString standardFolder();
    // An Exec value that runs program with no arguments: quoted and escaped by the Desktop
    // Entry rules, so spaces, quotes, "$", "%" and backslashes in the path stay literal.
    static QString execValue(const QString& program);
    // The whole entry for program.
    static QByteArray entryText(const QString& program);

    QString filePath() const;

    LoginItemStatus status() const override;
    std::optional<QString> setEnabled(bool enabled) override;

private:
    QString m_program;
    QString m_folder;
};

} // namespace uploader
