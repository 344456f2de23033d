#pragma once
// Hands a mail with attachments to the desktop's mail program: the command
// (default "xdg-email") is started directly, never through a shell, as
//   <command> --utf8 --subject <subject> [--body <body>] --attach <file>... <recipient>
// and the user sends the mail in the mail program's own window.
#include <QString>
#include <QStringList>

namespace platform::shell {

struct MailRequest {
    QString Command = QStringLiteral("xdg-email");
    QString Recipient;
    QString Subject;
    QString Body;
    QStringList Attachments;
};

// The arguments of the command for the request.
QStringList mailArguments(const MailRequest& request);

// Starts the command and waits (up to 60 s) for it to hand the mail over.
// std::runtime_error when it cannot be started, fails or does not end.
void sendMail(const MailRequest& request);

} // namespace platform::shell
