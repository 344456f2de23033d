#pragma once
// Password hashing: PBKDF2 with HMAC-SHA-256 (RFC 8018), random salts from
// the operating system, and a comparison of digests whose time does not
// depend on where they differ.
#include <QByteArray>
#include <QtGlobal>

namespace platform::crypto {

// `length` bytes derived from `password` and `salt` in `iterations` rounds
// (at least 1). Throws std::invalid_argument for 0 rounds or a length below 1.
QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, quint32 iterations, int length);

// `count` bytes of the operating system's random source.
QByteArray randomBytes(int count);

// True when both have the same size and bytes; the time taken depends on the
// size only.
bool equalInConstantTime(const QByteArray& a, const QByteArray& b);

} // namespace platform::crypto
