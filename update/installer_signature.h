#pragma once

#include <QString>

#include <atomic>

// Answers whether a downloaded installer carries a valid Authenticode signature whose chain ends in
// a CA the system trusts. The check runs `osslsigncode verify` as a child process (never the file
// itself) and blocks the calling thread: a pool thread only.
//
// Anything short of a clean pass is a rejection: a missing program, a crash, a non-zero status, no
// answer within 60 s (newer versions may fetch revocation lists) or `abortFlag` or `cancelFlag`
// (either may be null) becoming true; both end the check within a fraction of a second.
bool verifyInstallerSignature(const QString &path, const std::atomic_bool *abortFlag = nullptr,
                              const std::atomic_bool *cancelFlag = nullptr);

// Test seams. Each applies to checks started after the call.
namespace signaturetest {
// Trust anchors for the signer and the timestamp authority; empty restores the system bundle.
void setCaFile(const QString &path);
// Program run for the check; empty restores "osslsigncode".
void setProgram(const QString &program);
} // namespace signaturetest
