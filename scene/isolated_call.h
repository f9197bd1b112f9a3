#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Runs work in a child process and hands back the bytes it returned. False, with the reason,
// when the child crashed, ran longer than timeoutMs or ended without an answer. Meant for
// readers of outside files that can crash or loop on damaged input: the window survives them.
// work runs in a copy of this process with one thread; it must not touch Qt objects of the
// application, and what it returns must be plain bytes. When no child can be made, work runs
// here.
bool runIsolated(const std::function<QByteArray()> &work, int timeoutMs, QByteArray *answer, QString *why);

// The reason given when the child ended without a well-formed answer.
QString isolatedNoAnswerText();
