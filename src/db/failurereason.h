#pragma once

#include <QString>

#include <exception>

// Why an operation failed, as a box shows it below its catalogue message.
// Our own failures already say it in Russian and pass as they are; for an
// error of the server or the client library a sentence of ours names the
// cases an administrator meets (login refused, server out of reach, no such
// account, name taken, no rights, file or data in use), and the server's own
// text follows as the server gave it. A connection lost while a server is
// held to have stopped answering (ServerWatch) gives that verdict alone.
QString FailureReason(const std::exception &error);

// `message`, and below it `reason` when there is one.
QString WithReason(const QString &message, const QString &reason);
